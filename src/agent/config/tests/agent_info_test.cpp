#include "agent/config/agent_info.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/status_of.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"
#include "formats/task_data.h"

namespace vorm::agent_info_test {

class AgentInfoTest : public csl::testing::TempFolderTest {
 protected:
  std::string folder() const { return dir_.string() + "/"; }
  // Task-data files name their format first and end their lines in CR LF.
  void WriteGlobal(const std::string& text) const {
    std::string lines = "WyvCVersion = 860\r\n";
    for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::ofstream(path("Global.wyvc"), std::ios::binary) << lines;
  }
};

using vorm::config_testing::StatusOf;

TEST_F(AgentInfoTest, SetLimitLowersAndRaisesUpToTheMaximumOnly) {
  AgentInfo info(folder());
  struct Step {
    uint32_t requested;
    uint32_t accepted;
    int result;
  } steps[] = {{9, 8, 21}, {6, 6, 0}, {8, 8, 0}, {9, 8, 21}};
  for (const Step& step : steps) {
    uint32_t accepted = 0;
    EXPECT_EQ(info.setLimit(AgentInfo::kApiVorm, step.requested, &accepted), step.result)
        << step.requested;
    EXPECT_EQ(accepted, step.accepted) << step.requested;
  }
  EXPECT_EQ(StatusOf([&] { info.setLimit(AgentInfo::kApiUnknown, 8, nullptr); }), -19);
  EXPECT_EQ(StatusOf([&] { info.setLimit(2, 8, nullptr); }), -20);
  EXPECT_EQ(info.getCurrentLimits(), (std::map<int, uint32_t>{{0, 8}, {1, 8}}));
  EXPECT_EQ(info.setLimit(AgentInfo::kApiVorn, 7, nullptr), 0);
  EXPECT_EQ(info.getCurrentLimits(), (std::map<int, uint32_t>{{0, 8}, {1, 7}}));
  EXPECT_EQ(info.getMaximumLimits(), (std::map<int, uint32_t>{{0, 8}, {1, 8}}));
}

TEST_F(AgentInfoTest, AgentTypeFromGlobalConfiguration) {
  enum Failure { kNone, kOutOfRange, kUnreadable };
  struct Case {
    const char* file;
    int type;
    Failure failsOnce;
  } cases[] = {
      {"AgentType = 4\n", 4, kNone},
      {"AgentType = 12\n", 1, kOutOfRange},
      {"AgentType = 0\n", 1, kOutOfRange},
      // The task-data reader refuses a number with a letter: the whole file
      // is unreadable.
      {"AgentType = 3x\n", 1, kUnreadable},
      {"Description = no type\n", 1, kNone},
  };
  for (const Case& c : cases) {
    WriteGlobal(c.file);
    AgentInfo info(folder());
    if (c.failsOnce == kUnreadable) {
      EXPECT_EQ(StatusOf([&] { info.getAgentType(); }), -15);
    }
    if (c.failsOnce == kOutOfRange) {
      try {
        info.getAgentType();
        ADD_FAILURE() << c.file;
      } catch (const VI18NError& e) {
        ASSERT_NE(e.GetMessage(), nullptr);
        EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kAgentTypeInvalid) << c.file;
      }
    }
    EXPECT_EQ(info.getAgentType(), c.type) << c.file;
    // Read once: a later change of the file is not seen.
    WriteGlobal("AgentType = 9\n");
    EXPECT_EQ(info.getAgentType(), c.type) << c.file;
  }
}

TEST_F(AgentInfoTest, TaskDataLoadingStatuses) {
  AgentInfo info(folder());
  EXPECT_EQ(StatusOf([&] { info.loadTaskData(path("Missing.wyvc")); }), -602);
  EXPECT_EQ(StatusOf([&] { info.loadGlobalConfiguration(); }), -15);
  // A missing configuration counts as type 1 only after the error passed.
  EXPECT_EQ(StatusOf([&] { info.getAgentType(); }), -15);
  EXPECT_EQ(info.getAgentType(), 1);
  WriteGlobal("Description = Nightly\nType = 1\n");
  EXPECT_TRUE(info.loadGlobalConfiguration());
}

TEST_F(AgentInfoTest, PathsStayInTheConfigurationFolder) {
  AgentInfo info(folder());
  EXPECT_EQ(info.getGlobalConfigPath(), folder() + "Global.wyvc");
  EXPECT_EQ(info.getScheduleConfigPath(), folder() + "Schedule.cfg");
  EXPECT_EQ(info.getScheduleRunPath(), folder() + "Schedule.ran");
  EXPECT_EQ(AgentInfo("conf").getGlobalConfigPath(), "conf/Global.wyvc");
  EXPECT_EQ(info.getJobFilePath("Nightly"), folder() + "Nightly.wyvc");
  EXPECT_EQ(info.getJobFolder("Nightly"), folder() + "Nightly");
  EXPECT_EQ(info.getJobFolder("Nightly:7f3c"), folder() + "Nightly");
  EXPECT_EQ(info.getJobFolder("C:\\Agent\\Data\\Nightly:7f3c"), folder() + "Nightly");

  struct Case {
    std::string job;
    std::string name;  // jobNameFromPath
    bool accepted;     // by checkJobName, so by the path builders
  } cases[] = {
      {"Nightly", "Nightly", true},
      {"Nightly:task-1", "Nightly", true},
      {"/srv/agent/Nightly:task-1", "Nightly", true},
      {"a:b:c", "a:b", false},
      {"..", "..", false},
      {"x/..", "..", false},
      {"Jobs\\", "", false},
      {":id", "", false},
      {"*", "*", false},
      {"job?", "job?", false},
      {"GLOBAL", "GLOBAL", false},
      {"Global:1", "Global", false},
      {"tab\tjob", "tab\tjob", false},
      {std::string(513, 'n'), std::string(513, 'n'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jobNameFromPath(c.job), c.name) << c.job;
    EXPECT_EQ(StatusOf([&] { info.getJobFolder(c.job); }), c.accepted ? 0 : -602) << c.job;
  }
  // The job file takes the name as given: an id is no file name.
  EXPECT_EQ(StatusOf([&] { info.getJobFilePath("Nightly:task-1"); }), -602);
  EXPECT_EQ(StatusOf([&] { info.getJobFilePath("../Nightly"); }), -602);
}

TEST_F(AgentInfoTest, VersionAndOutputsThatAreNull) {
  AgentInfo info(folder());
  EXPECT_EQ(info.getVersionText(), "8.60");
  info.getVersion(nullptr, nullptr, nullptr, nullptr);
  int16_t major = -1;
  std::string text;
  info.getVersion(&major, nullptr, nullptr, &text);
  // Without kit files beside the program the built-in version is used.
  EXPECT_EQ(major, 8);
  EXPECT_EQ(text, "8.60.8791");
}

std::set<std::string> AddressesFromIp() {
  std::set<std::string> addresses;
  FILE* pipe = popen("ip -4 -o addr show", "r");
  if (pipe == nullptr) return addresses;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe) != nullptr) {
    std::istringstream fields(line.data());
    std::string word;
    while (fields >> word) {
      if (word != "inet") continue;
      fields >> word;
      addresses.insert(word.substr(0, word.find('/')));
      break;
    }
  }
  pclose(pipe);
  return addresses;
}

TEST(AgentAddresses, InternalAddressesAreThoseTheSystemLists) {
  std::set<std::string> addresses{"stale"};
  GetInternalIpAddresses(addresses);
  EXPECT_EQ(addresses, AddressesFromIp());
  EXPECT_EQ(addresses.count("127.0.0.1"), 1u);
}

TEST_F(AgentInfoTest, WithoutTheClusterPluginTheListenersBindToLoopbackAndTheEmptyAddress) {
  AgentInfo info(folder());
  bool registered = true;
  bool available = false;
  EXPECT_TRUE(info.isClusterPluginAvailable(&registered, &available));
  EXPECT_FALSE(registered);
  EXPECT_FALSE(available);
  std::set<std::string> addresses{"10.0.0.1"};
  GetBindingAddresses(info, addresses);
  EXPECT_EQ(std::vector<std::string>(addresses.begin(), addresses.end()),
            (std::vector<std::string>{"", "127.0.0.1"}));
}

TEST_F(AgentInfoTest, EightThreadsAskingFirstSeeOneAnswer) {
  WriteGlobal("AgentType = 6\n");
  AgentInfo info(folder());
  constexpr int kThreads = 8;
  std::vector<int> types(kThreads);
  std::vector<ComputerInfo*> records(kThreads);
  std::vector<std::string> versions(kThreads);
  std::vector<std::string> directories(kThreads);
  std::vector<std::string> fullVersions(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      types[i] = info.getAgentType();
      records[i] = info.getComputerInfo(nullptr);
      versions[i] = info.getVersionText();
      directories[i] = info.getAgentDirectory();
      info.getVersion(nullptr, nullptr, nullptr, &fullVersions[i]);
      uint32_t accepted = 0;
      info.setLimit(AgentInfo::kApiVorn, 7, &accepted);
      bool registered = false;
      bool available = false;
      info.isClusterPluginAvailable(&registered, &available);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(types[i], 6);
    EXPECT_EQ(records[i], records[0]);
    EXPECT_EQ(versions[i], "8.60");
    EXPECT_EQ(directories[i], directories[0]);
    EXPECT_EQ(fullVersions[i], "8.60.8791");
  }
  EXPECT_FALSE(directories[0].empty());
  ASSERT_NE(records[0], nullptr);
  EXPECT_EQ(records[0]->m_clientVersion, "8.60.8791");
  EXPECT_EQ(records[0]->m_os, "Windows (64 bit)");
  EXPECT_FALSE(records[0]->m_hostName.empty());
  EXPECT_LE(records[0]->m_hostName.size(), 79u);
  EXPECT_EQ(records[0]->m_hostNameAlias, records[0]->m_hostName);
  EXPECT_TRUE(records[0]->m_networkAddress.empty());
  EXPECT_EQ(info.getCurrentLimits().at(AgentInfo::kApiVorn), 7u);
}

TEST(AgentFlags, ConsoleApiFlagIsSetOnceForTheProcess) {
  setConsoleApiVersion6Accepted();
  EXPECT_TRUE(consoleApiVersion6Accepted());
  // The default profile is Windows Server 2016 (code 16).
  EXPECT_TRUE(osVersionCodeAbove4());
  EXPECT_TRUE(osVersionCodeAbove8());
}

}  // namespace vorm::agent_info_test
