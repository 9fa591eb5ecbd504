#include "agent/browse/exchange_helper.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/testing/status_of.h"
#include "csl/ov_trace.h"
#include "csl/testing/recording_logger.h"
#include "formats/interprocess_mutex.h"
#include "formats/task_data.h"
#include "jobsupport/process_index.h"
#include "platform/library_loader.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/exchange_libraries.h"
#include "plugins/host/testing/test_plugin_script.h"
#include "soapH.h"

namespace browse_exchange_test {

namespace fs = std::filesystem;
using vorm::config_testing::StatusOf;

constexpr char kPassword[] = "pa55-w0rd-7731";

// The agent: its folder under the test's own, and a global configuration
// whose Exchange MAPI slot is slot 3.
class ExchangeAgent : public vorm::AgentInfo {
 public:
  explicit ExchangeAgent(const std::string& folder)
      : vorm::AgentInfo(folder + "/Configuration/"), folder_(folder) {}
  std::string getAgentDirectory() const override { return folder_; }
  std::unique_ptr<VTaskData> loadTaskData(const std::string&) const override {
    return loadGlobalConfiguration();
  }
  std::unique_ptr<VTaskData> loadGlobalConfiguration() const override {
    auto data = std::make_unique<VTaskData>();
    data->SetValue(13111, "EXCH");
    data->SetValue(13113, "EXCHMAPI");
    data->SetValue(13143, "mapiuser");
    data->SetEncryptedValueCString(13153, kPassword);
    data->SetValue(13163, "CORP");
    data->SetValue(13173, "Outlook");
    return data;
  }

 private:
  std::string folder_;
};

std::string Made(const std::string& folder) {
  fs::create_directories(folder);
  return folder;
}

// The fake MAPI library bound as the process's Exchange MAPI library, and
// the scripted Exchange plug-in that names one server.
class ExchangeMapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setExchangeLibraryFolder(BROWSE_FAKE_MAPI_FOLDER);
    helper_ = std::make_unique<vorm::ExchangeHelper>();
    const std::optional<PLUGIN_INFO_OLD> record = findExchangeLibrary(kExchangeMapiLibrary);
    ASSERT_TRUE(record && record->status == 0) << (record ? record->error : "no record");
    script_ = reinterpret_cast<decltype(script_)>(
        platform::GetProcAddress(record->handle, "fake_mapi_script"));
    given_ = reinterpret_cast<decltype(given_)>(
        platform::GetProcAddress(record->handle, "fake_mapi_given"));
    liveObjects_ = reinterpret_cast<decltype(liveObjects_)>(
        platform::GetProcAddress(record->handle, "fake_mapi_live_objects"));
    ASSERT_TRUE(script_ && given_ && liveObjects_);
  }
  void TearDown() override {
    helper_.reset();
    setExchangeLibraryFolder("");
  }

  platform::testing::TempFolder folder_;
  ExchangeAgent info_{folder_.path()};
  const std::string scriptFolder_ = Made(folder_.path() + "/plugin");
  plugins_host_testing::TestPluginScript plugin_{scriptFolder_, {"item EXSRV1||0"}};
  plugins_host_testing::ScopedPluginHost host_;
  std::unique_ptr<vorm::ExchangeHelper> helper_;
  void (*script_)(int fails, int passed, int success, const char* version) = nullptr;
  const char* (*given_)() = nullptr;
  int (*liveObjects_)() = nullptr;
};

agentdata__Credentials Credentials(const std::string& user, const std::string& password,
                                   const std::string& domain, const std::string& profile) {
  agentdata__Credentials credentials;
  credentials.username = user;
  credentials.password = password;
  credentials.domain = domain;
  credentials.profile = profile;
  return credentials;
}

TEST_F(ExchangeMapiTest, PermissionsNameEachCheckAndNeedAllFive) {
  const std::vector<std::string> checks = {"VERSION", "SERVER", "CREDENTIALS", "PROFILE",
                                           "PRIVILEGES"};
  const struct {
    int passed;
    int32_t status;
  } cases[] = {{4, 10005}, {5, 0}, {0, 10005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passed);
    script_(0, c.passed, 1, "");
    std::vector<agentdata__Pair> permissions;
    EXPECT_EQ(
        helper_->testPermissions(info_, Credentials("joe", "pw", "CORP", "Outlook"), permissions),
        c.status);
    ASSERT_EQ(permissions.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i) {
      EXPECT_EQ(permissions[i].field, checks[i]);
      EXPECT_EQ(permissions[i].value, static_cast<int>(i) < c.passed ? "true" : "false");
      EXPECT_TRUE(permissions[i].localizeField && permissions[i].localizeValue);
    }
    // The server comes from the plug-in's browse; the rest from the request.
    EXPECT_STREQ(given_(), "EXSRV1|Outlook|joe|CORP|pw");
    EXPECT_EQ(liveObjects_(), 0);
  }
}

TEST_F(ExchangeMapiTest, PermissionTestWithoutAMapiObjectFails) {
  script_(1, 5, 1, "");
  std::vector<agentdata__Pair> permissions;
  EXPECT_EQ(StatusOf([&] {
              helper_->testPermissions(info_, Credentials("joe", "pw", "", "Outlook"), permissions);
            }),
            -10004);
  EXPECT_TRUE(permissions.empty());
}

TEST_F(ExchangeMapiTest, StoredCredentialsDecideMapiAvailability) {
  const struct {
    int fails;
    int passed;
    int success;
    int32_t available;
  } cases[] = {{0, 5, 1, 1}, {0, 4, 1, 0}, {0, 5, 0, 0}, {1, 5, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fails << c.passed << c.success);
    script_(c.fails, c.passed, c.success, "");
    EXPECT_EQ(helper_->isMAPIAvailable(info_), c.available);
    EXPECT_EQ(liveObjects_(), 0);
  }
  // Slot 3 of the global configuration: keys 13143, 13153, 13163, 13173.
  script_(0, 5, 1, "");
  helper_->isMAPIAvailable(info_);
  EXPECT_EQ(std::string(given_()), std::string("EXSRV1|Outlook|mapiuser|CORP|") + kPassword);
}

TEST_F(ExchangeMapiTest, VersionIsTheMajorNumberOfTheLibrarysText) {
  const std::pair<const char*, int32_t> cases[] = {
      {"14.2.247.5", 14}, {"15.0.1497.2", 15}, {"6.5.7638.1", -1}, {"", -1}};
  for (const auto& [text, version] : cases) {
    script_(0, 5, 1, text);
    EXPECT_EQ(helper_->getExchangeVersion(), version) << text;
  }
}

// The verification tool: a script in the tool's place that writes the
// arguments it was given, one a line, beside itself.
class VerificationToolTest : public ExchangeMapiTest {
 protected:
  void SetUp() override {
    ExchangeMapiTest::SetUp();
    fs::create_directories(folder_.path() + "/bin32");
    std::ofstream(tool_) << "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                            "mv \"$0.part\" \"$0.args\"\n";
    fs::permissions(tool_, fs::perms::owner_all);
    index_.Configure({indexName_, indexName_ + "-mutex", -1});
    index_.initialize();
    passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    user_ = self->pw_name;
  }
  void TearDown() override {
    shm_unlink(indexName_.c_str());
    shm_unlink(csl::InterprocessMutex::SharedObjectName(indexName_ + "-mutex").c_str());
    ExchangeMapiTest::TearDown();
  }

  // The arguments the tool recorded, once it has ended.
  std::vector<std::string> ArgumentsOf(int32_t pid) {
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
      pollfd ended{descriptor, POLLIN, 0};
      while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
      }
      close(descriptor);
    }
    std::ifstream in(tool_ + ".args");
    std::vector<std::string> arguments;
    for (std::string line; std::getline(in, line);) arguments.push_back(line);
    return arguments;
  }

  int32_t Run(int32_t verifyType, const agentdata__Credentials& credentials) {
    int32_t processId = 0;
    EXPECT_EQ(helper_->runVerificationTool(info_, verifyType, credentials, processId, &index_), 0);
    return processId;
  }

  const std::string tool_ = folder_.path() + "/bin32/Vexmore.exe";
  const std::string indexName_ = "/ostravel-browse-mapi-" + std::to_string(getpid());
  csl::ProcessManager index_;
  std::string user_;
};

TEST_F(VerificationToolTest, ArgumentsFollowTheToolsOrder) {
  const struct {
    int32_t verifyType;
    std::string password;
    std::string domain;
    std::vector<std::string> tail;  // after /s, /u and /r
  } cases[] = {
      {1, "", "", {"/i"}},
      {2, "pw x", "", {"/p", "pw x", "/a", "/i"}},
      {1, "", "CORP", {"/d", "CORP", "/i"}},
      {2, "pw", "CORP", {"/p", "pw", "/d", "CORP", "/a", "/i"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.verifyType) + c.password + c.domain);
    fs::remove(tool_ + ".args");
    const int32_t pid = Run(c.verifyType, Credentials(user_, c.password, c.domain, "Out look"));
    std::vector<std::string> expected = {"/s", "EXSRV1", "/u", user_, "/r", "Out look"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(ArgumentsOf(pid), expected);

    std::unique_ptr<csl::ProcessEntry> entry = index_.findProcess(static_cast<uint32_t>(pid));
    ASSERT_TRUE(entry);
    csl::PROCESS_INFO record{};
    ASSERT_TRUE(entry->get(record));
    EXPECT_EQ(record.operation, 19u);
    EXPECT_STREQ(record.taskName, "vexMore");
    EXPECT_EQ(record.state, csl::kProcessLaunch);
  }
}

// Values that would change the tool's arguments are refused before anything
// starts; a missing user or profile even earlier.
TEST_F(VerificationToolTest, RefusedValuesStartNothing) {
  const struct {
    std::string user;
    std::string domain;
    std::string profile;
    int status;
  } cases[] = {
      {"jo\"e", "", "Outlook", -6},
      {"joe", "CO\rRP", "Outlook", -6},
      {"joe", "", "Out\nlook", -6},
      {"joe", std::string("CO\0RP", 5), "Outlook", -6},
      {"joe", "", "Outlook\" /x \"", -6},
      {"", "", "Outlook", -252},
      {"joe", "", "", -252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + "|" + c.domain + "|" + c.profile);
    int32_t processId = 0;
    EXPECT_EQ(StatusOf([&] {
                helper_->runVerificationTool(
                    info_, 1, Credentials(c.user, "pw", c.domain, c.profile), processId, &index_);
              }),
              c.status);
    EXPECT_EQ(processId, 0);
  }
  std::vector<std::unique_ptr<csl::ProcessEntry>> entries;
  ASSERT_TRUE(index_.getProcessList(entries, false));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(fs::exists(tool_ + ".args"));
}

TEST_F(VerificationToolTest, AToolThatDoesNotStartFails) {
  fs::remove(tool_);
  int32_t processId = 0;
  EXPECT_EQ(StatusOf([&] {
              helper_->runVerificationTool(info_, 1, Credentials(user_, "pw", "", "Outlook"),
                                           processId, &index_);
            }),
            -508);
}

// Collects every trace record written while it is installed.
class TraceRecorder : public csl::TraceWriter {
 public:
  TraceRecorder() : previous_(csl::traceWriter) {
    csl::traceWriter = this;
    for (const csl::TraceFlagRecord* r = csl::traceCategoryTable; r->name != nullptr; ++r) {
      saved_.push_back(*r->flag);
      *r->flag = true;
    }
  }
  ~TraceRecorder() override {
    size_t i = 0;
    for (const csl::TraceFlagRecord* r = csl::traceCategoryTable; r->name != nullptr; ++r)
      *r->flag = saved_[i++];
    csl::traceWriter = previous_;
  }
  void Write(const char* text) override { written << text; }

  std::ostringstream written;

 private:
  csl::TraceWriter* previous_;
  std::vector<bool> saved_;
};

TEST_F(VerificationToolTest, PasswordReachesNoLogOrTrace) {
  csl::testing::RecordingLogger logger;
  const csl::testing::ScopedGlobalLogger installed(&logger);
  TraceRecorder traces;
  const int32_t pid = Run(2, Credentials(user_, kPassword, "CORP", "Outlook"));
  ASSERT_EQ(ArgumentsOf(pid).at(7), kPassword);
  std::vector<agentdata__Pair> permissions;
  script_(0, 5, 1, "");
  helper_->testPermissions(info_, Credentials(user_, kPassword, "CORP", "Outlook"), permissions);
  script_(1, 5, 1, "");
  EXPECT_EQ(StatusOf([&] {
              helper_->testPermissions(info_, Credentials(user_, kPassword, "", "Outlook"),
                                       permissions);
            }),
            -10004);

  EXPECT_FALSE(logger.texts.empty());
  for (const std::string& text : logger.texts) EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(traces.written.str().find(kPassword), std::string::npos);
  // Nor in any file the agent wrote, but the tool's own record.
  fs::remove(tool_ + ".args");
  FILE* grep =
      popen(("grep -rl -- '" + std::string(kPassword) + "' '" + folder_.path() + "'").c_str(), "r");
  ASSERT_NE(grep, nullptr);
  char line[512] = {};
  const bool anyFile = fgets(line, sizeof line, grep) != nullptr;
  pclose(grep);
  EXPECT_FALSE(anyFile) << line;
}

}  // namespace browse_exchange_test
