#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ovccl/path_utils.h"
#include "ovccl/testing/log_name_cases.h"
#include "platform/testing/temp_folder.h"

namespace ovccl {
namespace {

TEST(NameInsideFolder, RelativeNamesStayInsideAndEscapesAreRefused) {
  platform::testing::TempFolder root;
  const std::string logs = ovccl_test::PlantLogFolder(root);
  for (const ovccl_test::LogNameCase& c : ovccl_test::LogNameCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isNameInsideFolder(logs, c.name), c.inside);
    // A trailing separator on the folder changes nothing.
    EXPECT_EQ(isNameInsideFolder(logs + "/", c.name), c.inside);
  }
}

// The folder itself may be reached through a link: only what lies below it
// counts, after both are resolved.
TEST(NameInsideFolder, FolderReachedThroughALink) {
  platform::testing::TempFolder root;
  const std::string logs = ovccl_test::PlantLogFolder(root);
  std::filesystem::create_directory_symlink(logs, root / "alias");
  EXPECT_TRUE(isNameInsideFolder(root / "alias", "sub\\a.XLOG"));
  EXPECT_FALSE(isNameInsideFolder(root / "alias", "outside\\secret"));
  // A folder that does not exist yet still bounds its names.
  EXPECT_TRUE(isNameInsideFolder(root / "none", "a.XLOG"));
  EXPECT_FALSE(isNameInsideFolder(root / "none", "..\\a.XLOG"));
}

}  // namespace
}  // namespace ovccl
