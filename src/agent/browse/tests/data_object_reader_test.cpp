#include "agent/browse/data_object_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "agent/browse/tests/live_browse_fixture.h"

namespace browse_live_test {

TEST(DataObjectReader, PageFormFillsPagesUntilTheObjectsEnd) {
  NumberedReader reader(25);
  std::vector<size_t> sizes;
  std::vector<std::string> all;
  for (int call = 0; call < 3; ++call) {
    std::vector<agentdata__ObjectEntryInfo> page;
    EXPECT_TRUE(reader.getNextItem(page, 10));
    sizes.push_back(page.size());
    for (const std::string& name : Names(page)) all.push_back(name);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{10, 10, 5}));
  EXPECT_EQ(all, Numbers(1, 25));
  std::vector<agentdata__ObjectEntryInfo> after;
  EXPECT_FALSE(reader.getNextItem(after, 10));
  EXPECT_TRUE(after.empty());
}

// An object that cannot be read ends the page with what was read before it,
// half-read objects left out.
TEST(DataObjectReader, AFailingObjectLeavesOnlyTheObjectsBeforeIt) {
  class FailingReader : public NumberedReader {
   public:
    FailingReader() : NumberedReader(10) {}
    bool getNextItem(agentdata__ObjectEntryInfo& entry) override {
      if (++calls_ == 3) {
        entry.spec.name = "half";
        throw vorm::PelmarException(-451);
      }
      return NumberedReader::getNextItem(entry);
    }
    using DataObjectReader::getNextItem;

   private:
    int calls_ = 0;
  } reader;
  std::vector<agentdata__ObjectEntryInfo> page;
  EXPECT_EQ(CodeOf([&] { reader.getNextItem(page, 10); }), -451);
  EXPECT_EQ(Names(page), Numbers(1, 2));
  // The largest page size a console may send takes no room up front.
  std::vector<agentdata__ObjectEntryInfo> huge;
  EXPECT_TRUE(reader.getNextItem(huge, std::numeric_limits<uint64_t>::max()));
  EXPECT_EQ(Names(huge), Numbers(3, 10));
}

TEST(DataObjectReader, BaseAnswersNoLiveObjectsAndTheBackslash) {
  NumberedReader reader(1);
  std::vector<agentdata__BrowseLiveObject> objects;
  std::string rootId;
  EXPECT_FALSE(reader.getLiveObjects(objects, rootId));
  EXPECT_EQ(reader.getSeparator(), "\\");
}

TEST(DataObjectReader, LocationPartsAreTheVolumeThenEachComponent) {
  struct Case {
    const char* location;
    std::vector<std::string> names;
    std::vector<std::string> shown;
  } cases[] = {
      {"C:\\Data\\Reports\\", {"C", "Data", "Reports"}, {"C:", "Data", "Reports"}},
      // Without the separator the model reads the last name as a file's.
      {"C:\\Data\\Reports", {"C", "Data"}, {"C:", "Data"}},
      {"C:\\", {"C"}, {"C:"}},
  };
  NumberedReader reader(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    std::vector<agentdata__ObjectSpec> parts(3);  // replaced, not appended to
    reader.getLocationParts(c.location, parts);
    std::vector<std::string> names;
    std::vector<std::string> shown;
    for (const agentdata__ObjectSpec& part : parts) {
      names.push_back(part.name);
      shown.push_back(part.displayName);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(DataObjectReader, ParseDecimalReadsAsAStreamDoes) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"", true, 0},
      {"  42abc", true, 42},
      {"-17", true, -17},
      {"abc", false, 99},
      {"   ", false, 99},
      {"2147483648", false, 99},
      {"+2147483647", true, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t value = 99;
    EXPECT_EQ(vorm::parseDecimalInt32(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
  uint64_t big = 0;
  EXPECT_TRUE(vorm::parseDecimalUInt64("18446744073709551615", big));
  EXPECT_EQ(big, std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(vorm::parseDecimalUInt64("18446744073709551616", big));
  EXPECT_TRUE(vorm::parseDecimalUInt64("", big));
  EXPECT_EQ(big, 0u);
}

}  // namespace browse_live_test
