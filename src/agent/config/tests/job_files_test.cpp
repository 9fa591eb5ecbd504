#include "agent/config/job_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "agent/config/agent_info.h"
#include "agent/config/testing/global_file.h"
#include "csl/testing/temp_folder_test.h"

namespace vorm::job_files_test {

class JobFilesTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string());
  }
  std::unique_ptr<AgentInfo> info_;
};

TEST_F(JobFilesTest, JobFileExistsByNameJobIdOrPath) {
  std::ofstream(path("Nightly.wyvc")) << "TASK_ID = 12\n";
  struct Case {
    const char* text;
    bool exists;
  } cases[] = {
      {"Nightly", true},
      {"Nightly:12", true},
      {"C:\\jobs\\Nightly:12", true},
      {"Weekly", false},
      {"Nightly.wyvc", false},
      {"..", false},
      {"Night*", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(jobFileExists(c.text, *info_), c.exists) << c.text;
}

TEST_F(JobFilesTest, DestinationsBelongToTheVaultOfTheirSlot) {
  config_testing::WriteGlobalFile(path("Global.wyvc"),
                                  "Server2 {\n  COMPUTER_ID = C-2\n}\nServer3 {\n  Name = x\n}\n");
  struct Case {
    const char* destination;
    const char* computerId;
    bool matches;
  } cases[] = {
      {"D:\\backups", "C-2", true}, {"", "", true},          {"Server2:", "C-2", true},
      {"Server2:", "c-2", false},   {"Server2:", "", false}, {"Server3:", "", false},
      {"Server9:", "C-2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(destinationMatchesVault(c.destination, c.computerId, *info_), c.matches)
        << c.destination << " / " << c.computerId;
}

}  // namespace vorm::job_files_test
