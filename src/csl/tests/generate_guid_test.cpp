#include "csl/generate_guid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/testing/temp_folder.h"

namespace {

// The registry form, checked by an independent parser: Python's uuid.
TEST(GenerateGuid, TenThousandDistinctGuidsInRegistryForm) {
  platform::testing::TempFolder temp;
  const std::string list = temp / "guids.txt";
  std::set<std::string> seen;
  {
    std::ofstream out(list);
    for (int i = 0; i < 10000; ++i) {
      const std::string guid = csl::GenerateGuid();
      ASSERT_EQ(guid.size(), 38u) << guid;
      ASSERT_TRUE(seen.insert(guid).second) << guid;
      out << guid << "\n";
    }
  }
  const std::string script = temp / "check.py";
  {
    std::ofstream out(script);
    out << "import sys, uuid\n"
           "lines = open(sys.argv[1]).read().split('\\n')[:-1]\n"
           "assert len(lines) == 10000, len(lines)\n"
           "ids = set()\n"
           "for line in lines:\n"
           "    u = uuid.UUID(line)\n"
           "    assert line == '{' + str(u).upper() + '}', line\n"
           "    assert u.version == 4 and u.variant == uuid.RFC_4122, line\n"
           "    ids.add(u)\n"
           "assert len(ids) == 10000\n";
  }
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + list).c_str()), 0);
}

}  // namespace
