#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/browse/directory_service_state.h"
#include "agent/browse/exchange_helper.h"
#include "agent/browse/live_feature_dispatcher.h"
#include "agent/browse/tests/plugin_test_support.h"
#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "platform/system_tables.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/cbfs_driver_status.h"
#include "plugins/host/exchange_libraries.h"
#include "plugins/host/testing/test_plugin_script.h"
#include "plugins/i18n_plugin_exception.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"

namespace browse_live_test {

using Statuses = std::vector<int32_t>;
constexpr int32_t kAvailable = vorm::LiveFeatureDispatcher::kAvailable;
constexpr int32_t kNotAvailable = vorm::LiveFeatureDispatcher::kNotAvailable;

// Scripted MAPI answers; counts what the probes ask.
class FakeExchange : public vorm::ExchangeHelper {
 public:
  bool loadLibraries(const vorm::AgentInfo&) override {
    ++calls;
    codeSeen = pluginCode();
    return libraries;
  }
  int32_t isMAPIAvailable(const vorm::AgentInfo&) override {
    ++calls;
    if (throws) throw std::runtime_error("MAPI failed");
    return mapi;
  }
  int32_t getExchangeVersion() override {
    ++calls;
    return version;
  }

  bool libraries = true;
  int32_t mapi = 1;
  int32_t version = 14;
  bool throws = false;
  int calls = 0;
  int32_t codeSeen = -1;
};

class Dispatcher : public vorm::LiveFeatureDispatcher {
 public:
  Dispatcher(FakeExchange& exchange, std::optional<std::string> setValue)
      : exchange_(exchange), setValue_(std::move(setValue)) {}
  vorm::ExchangeHelper& getExchangeHelper() override { return exchange_; }
  bool is_registry_value(const std::string& name) override { return setValue_ == name; }
  int32_t GetRostavalInstalledStatus() override { return pluginStatus; }

  int32_t pluginStatus = 0;

 private:
  FakeExchange& exchange_;
  std::optional<std::string> setValue_;
};

class LiveFeatureTest : public ::testing::Test {
 protected:
  platform::testing::TempFolder folder_;
  vorm::AgentInfo info_{folder_.path() + "/"};
  FakeExchange exchange_;
};

TEST_F(LiveFeatureTest, RegistryOverrideSkipsTheLibraries) {
  Dispatcher server(exchange_, "RestoreToServerAvailable");
  EXPECT_EQ(server.live_feature_exchange_mapi_restore_to_server(info_), Statuses{kAvailable});
  Dispatcher file(exchange_, "RestoreToFileAvailable");
  EXPECT_EQ(file.live_feature_exchange_mapi_restore_to_file_ansi(info_), Statuses{kAvailable});
  EXPECT_EQ(exchange_.calls, 0);
}

TEST_F(LiveFeatureTest, RestoreToServerNeedsAnExchangeBefore2013) {
  struct {
    bool libraries;
    int32_t mapi;
    int32_t version;
    int32_t toServer;
    int32_t toFile;
  } cases[] = {
      {true, 1, 14, kAvailable, kAvailable},        {true, 1, 15, kNotAvailable, kAvailable},
      {true, 1, -1, kNotAvailable, kAvailable},     {true, 0, 14, kNotAvailable, kNotAvailable},
      {false, 1, 14, kNotAvailable, kNotAvailable},
  };
  for (const auto& c : cases) {
    exchange_.libraries = c.libraries;
    exchange_.mapi = c.mapi;
    exchange_.version = c.version;
    Dispatcher dispatcher(exchange_, std::nullopt);
    EXPECT_EQ(dispatcher.live_feature_exchange_mapi_restore_to_server(info_), Statuses{c.toServer})
        << c.version;
    EXPECT_EQ(dispatcher.live_feature_exchange_mapi_restore_to_file_ansi(info_), Statuses{c.toFile})
        << c.version;
  }
}

TEST_F(LiveFeatureTest, PluginCodeIsPutBackAfterEveryProbe) {
  for (const bool throws : {false, true}) {
    exchange_.throws = throws;
    exchange_.setPluginCode(vorm::ExchangeHelper::kPluginExch);
    Dispatcher dispatcher(exchange_, std::nullopt);
    EXPECT_EQ(dispatcher.live_feature_exchange_mapi_restore_to_server(info_),
              Statuses{throws ? kNotAvailable : kAvailable});
    EXPECT_EQ(exchange_.codeSeen, vorm::ExchangeHelper::kPluginExchMapi);
    EXPECT_EQ(exchange_.pluginCode(), vorm::ExchangeHelper::kPluginExch);
  }
}

class DriverQuery : public CbfsDriverQuery {
 public:
  explicit DriverQuery(int code) : code_(code) {}
  bool markedForDeletion() override { return code_ == 4; }
  std::optional<CbfsModuleStatus> moduleStatus(const std::string&, int) override {
    if (code_ == 0) return std::nullopt;
    CbfsModuleStatus status;
    status.installed = true;
    status.versionHigh = code_ == 3 ? 0x50000 : 0x60001;
    status.versionLow = 0xB4006F;
    status.serviceState = code_ == 1 ? 4 : 1;
    return status;
  }

 private:
  int code_;
};

TEST(LiveFeatureCbfs, DriverStatusGivesTheFeatureStatus) {
  const std::pair<int, int32_t> cases[] = {{0, kNotAvailable},
                                           {1, kAvailable},
                                           {2, kNotAvailable},
                                           {3, kNotAvailable},
                                           {4, vorm::LiveFeatureDispatcher::kRebootRequired}};
  for (const auto& [code, status] : cases) {
    installCbfsDriverQuery(std::make_shared<DriverQuery>(code));
    ASSERT_EQ(getCbfsDriverStatus(), code);
    EXPECT_EQ(vorm::LiveFeatureDispatcher::live_feature_cbfs_mount(), Statuses{status}) << code;
  }
  installCbfsDriverQuery(nullptr);
  EXPECT_EQ(vorm::LiveFeatureDispatcher::live_feature_cbfs_mount(), Statuses{kNotAvailable});
}

TEST_F(LiveFeatureTest, VolumeImageMountNeedsThePluginAndItsDriver) {
  struct {
    int32_t pluginStatus;
    std::optional<platform::ServiceEntry> driver;
    int32_t status;
  } cases[] = {
      {0, platform::ServiceEntry{"WyvOL", "", platform::kServiceRunning, 2}, kAvailable},
      {0, platform::ServiceEntry{"WyvOL", "", platform::kServiceStopped, 3}, kAvailable},
      {0,
       platform::ServiceEntry{"WyvOL", "", platform::kServiceStopped, platform::kServiceDisabled},
       kNotAvailable},
      {0, std::nullopt, kNotAvailable},
      {3, platform::ServiceEntry{"WyvOL", "", platform::kServiceRunning, 2}, kNotAvailable},
  };
  for (const auto& c : cases) {
    std::vector<platform::ServiceEntry> services;
    if (c.driver) services.push_back(*c.driver);
    platform::testing::ScopedSystemTables tables({}, {}, services);
    Dispatcher dispatcher(exchange_, std::nullopt);
    dispatcher.pluginStatus = c.pluginStatus;
    EXPECT_EQ(dispatcher.live_feature_volume_image_plugin_mount(), Statuses{c.status});
  }
}

// The console sees only a status: the trace says why a feature is missing.
TEST_F(LiveFeatureTest, TheTraceSaysWhyAFeatureIsMissing) {
  enum class Probe { Server, File, VolumeImage };
  struct Case {
    const char* name;
    Probe probe;
    bool libraries;
    int32_t version;
    bool throws;
    int32_t pluginStatus;
    std::vector<std::string> lines;
  };
  const std::string server = "Live feature Exchange MAPI restore to server is not available";
  const std::vector<Case> cases = {
      {"no MAPI libraries", Probe::Server, false, 14, false, 0, {server}},
      {"Exchange 2013",
       Probe::Server,
       true,
       15,
       false,
       0,
       {"MAPI available", "exchange_version[15]", server}},
      {"MAPI fails",
       Probe::Server,
       true,
       14,
       true,
       0,
       {"ERROR: Failed to get MAPI information", server}},
      {"no MAPI for a file",
       Probe::File,
       false,
       14,
       false,
       0,
       {"Live feature Exchange MAPI restore to ansi file is not available"}},
      {"driver disabled",
       Probe::VolumeImage,
       true,
       14,
       false,
       0,
       {"ERROR: Wyvol driver is not available.",
        "Live feature volume image plugin is not available."}},
      {"plug-in failed",
       Probe::VolumeImage,
       true,
       14,
       false,
       1,
       {"Live feature volume image plugin is not installed."}},
      {"plug-in not registered",
       Probe::VolumeImage,
       true,
       14,
       false,
       3,
       {"Live feature volume image plugin is not registered."}},
      {"plug-in status unknown",
       Probe::VolumeImage,
       true,
       14,
       false,
       7,
       {"Live feature volume image plugin unable to get status.Plugin status: status[7]"}},
  };
  const platform::ServiceEntry disabled{"WyvOL", "", platform::kServiceStopped,
                                        platform::kServiceDisabled};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exchange_.libraries = c.libraries;
    exchange_.version = c.version;
    exchange_.throws = c.throws;
    platform::testing::ScopedSystemTables tables({}, {}, {disabled});
    Dispatcher dispatcher(exchange_, std::nullopt);
    dispatcher.pluginStatus = c.pluginStatus;
    browse_plugin_test::TraceRecorder recorder;
    Statuses status;
    if (c.probe == Probe::Server)
      status = dispatcher.live_feature_exchange_mapi_restore_to_server(info_);
    if (c.probe == Probe::File)
      status = dispatcher.live_feature_exchange_mapi_restore_to_file_ansi(info_);
    if (c.probe == Probe::VolumeImage) status = dispatcher.live_feature_volume_image_plugin_mount();
    EXPECT_EQ(status, Statuses{kNotAvailable});
    std::vector<std::string> lines;
    std::string text = recorder.text();
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
      const std::string line = text.substr(0, end);
      lines.push_back(line.substr(line.find(": ") + 2));
      text.erase(0, end + 1);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(ExchangeMapiPath, EncodesEachComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"$EXCHMAPI$:\\AB", "$EXCHMAPI$:\\4142\\"},
      {"$EXCHMAPI$:\\AB\\c d\\", "$EXCHMAPI$:\\4142\\632064\\"},
      {"$EXCHMAPI$:\\", "$EXCHMAPI$:\\"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(vorm::encodeExchangeMapiPath(plain), encoded);
    EXPECT_EQ(vorm::decodeExchangeMapiPath(encoded),
              plain.back() == '\\' || plain.back() == ':' ? plain : plain + "\\");
  }
  for (const std::string other : {"", "C:\\AB", "$EXCH$:\\AB", "$exchmapi$:\\AB"}) {
    EXPECT_EQ(vorm::encodeExchangeMapiPath(other), other);
    EXPECT_EQ(vorm::decodeExchangeMapiPath(other), other);
  }
}

TEST(ExchangeVersion, TakesTheTwoDigitsBeforeTheFirstDot) {
  EXPECT_EQ(vorm::parseExchangeMajorVersion("14.2.247.5"), 14);
  EXPECT_EQ(vorm::parseExchangeMajorVersion("15.0"), 15);
  EXPECT_EQ(vorm::parseExchangeMajorVersion("1415"), -1);
  EXPECT_THROW(vorm::parseExchangeMajorVersion("6.5.7638.1"), std::invalid_argument);
  // No Exchange server on this host: no Exchange 2010 MAPI.
  EXPECT_FALSE(vorm::isExchange2010MapiPresent());
  // The probe binds the helper libraries for the process; the helper object
  // would release them.
  releaseExchangeLibraries();
}

// The stored MAPI credentials come from the first slot holding the Exchange
// MAPI plug-in.
class GlobalConfiguration : public vorm::AgentInfo {
 public:
  explicit GlobalConfiguration(const std::string& folder) : vorm::AgentInfo(folder) {}
  std::unique_ptr<VTaskData> loadGlobalConfiguration() const override {
    auto data = std::make_unique<VTaskData>();
    data->SetValue(13111, "EXCH");
    data->SetValue(13113, "EXCHMAPI");
    data->SetValue(13143, "mapiuser");
    data->SetEncryptedValueCString(13153, "mapipass");
    data->SetValue(13163, "CORP");
    data->SetValue(13173, "Outlook");
    data->SetValue(13144, "wrong");
    data->SetValue(13114, "EXCHMAPI");
    return data;
  }
};

TEST_F(LiveFeatureTest, MapiConfigurationComesFromTheFirstMapiSlot) {
  GlobalConfiguration info(folder_.path() + "/");
  std::string user, domain, password, profile;
  ASSERT_TRUE(vorm::ExchangeHelper::loadMAPIConfiguration(info, user, domain, password, profile));
  EXPECT_EQ(user, "mapiuser");
  EXPECT_EQ(domain, "CORP");
  EXPECT_EQ(password, "mapipass");
  EXPECT_EQ(profile, "Outlook");
  EXPECT_EQ(vorm::ExchangeHelper::getStoredMapiPassword(info), "mapipass");
}

// An agent whose global configuration is empty.
class EmptyGlobal : public vorm::AgentInfo {
 public:
  explicit EmptyGlobal(const std::string& folder) : vorm::AgentInfo(folder) {}
  std::unique_ptr<VTaskData> loadTaskData(const std::string&) const override {
    return std::make_unique<VTaskData>();
  }
};

TEST_F(LiveFeatureTest, DirectoryServiceIsAskedOfTheSystemStatePlugin) {
  EmptyGlobal info(folder_.path() + "/");
  const std::pair<std::vector<std::string>, int32_t> cases[] = {
      {{"item SYSTEM_FILES||0", "item AD|Active Directory|0"}, 1},
      {{"item ad||0"}, 0},
      {{}, 0},
  };
  for (const auto& [lines, state] : cases) {
    const std::string scriptFolder = folder_.path() + "/script" + std::to_string(state);
    std::filesystem::create_directories(scriptFolder);
    plugins_host_testing::TestPluginScript script(scriptFolder, lines);
    plugins_host_testing::ScopedPluginHost host;
    EXPECT_EQ(vorm::getActiveDirectoryState(info, 1), state) << lines.size();
    // The browse object is given back.
    const std::vector<std::string> calls = script.recorded();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "close"), calls.end());
  }
}

// A plug-in host whose browse objects fail as the test says.
class FailingPlugins : public IPlugins {
 public:
  explicit FailingPlugins(std::function<void()> fail) : fail_(std::move(fail)) {
    IPlugins::install(this);
  }
  ~FailingPlugins() override { IPlugins::install(nullptr); }
  Plugins::IBrowse* newBrowse(const std::string&) override {
    fail_();
    return nullptr;
  }
  void setPluginsString(const std::string& text) override { plugins_ = text; }
  std::string pluginsString() const override { return plugins_; }

 private:
  std::function<void()> fail_;
  std::string plugins_;
};

// A failure is logged as one error that says what failed, and the console
// gets -4.
TEST_F(LiveFeatureTest, DirectoryServiceFailuresAreLoggedAsTheyCame) {
  EmptyGlobal info(folder_.path() + "/");
  struct Case {
    const char* name;
    std::function<void()> fail;
    int number;
    const char* text;
  };
  const Case cases[] = {
      {"plug-in exception", [] { throw Plugins::PluginException("no SS browse"); },
       msg::kDirectoryServiceQueryFailed, "no SS browse"},
      {"plug-in message",
       [] {
         throw Plugins::I18NPluginException(
             I18NMessage::Message(msg::kFileNotFound, I18NMessage::Parameter("ss.dll")));
       },
       msg::kFileNotFound, "ss.dll"},
      {"error pointer",
       [] {
         throw static_cast<VError*>(
             new VI18NError(facility::kVadi, msg::kFileNotFound, VI18NError::Parameter("p.dll")));
       },
       msg::kFileNotFound, "p.dll"},
      {"error",
       [] {
         throw VI18NError(facility::kVadi, msg::kFileNotFound, VI18NError::Parameter("v.dll"));
       },
       msg::kFileNotFound, "v.dll"},
      {"anything else", [] { throw 42; }, msg::kSystemStateQueryFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingPlugins plugins(c.fail);
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger installed(&logger);
    try {
      vorm::getActiveDirectoryState(info, 1);
      ADD_FAILURE() << "no exception";
    } catch (const vorm::PelmarException& error) {
      EXPECT_EQ(error.code, -4);
    }
    EXPECT_EQ(csl::testing::LoggedNumbers(logger), std::to_string(c.number) + " ");
    ASSERT_EQ(logger.texts.size(), 1u);
    EXPECT_NE(logger.texts[0].find(c.text), std::string::npos) << logger.texts[0];
  }
}

TEST_F(LiveFeatureTest, DirectoryServiceState) {
  // Another component touches nothing.
  EXPECT_EQ(vorm::getActiveDirectoryState(info_, 2), 5);
  // Without the system-state plug-in the state cannot be asked.
  try {
    vorm::getActiveDirectoryState(info_, 1);
    ADD_FAILURE() << "no exception";
  } catch (const vorm::PelmarException& error) {
    EXPECT_EQ(error.code, -4);
  }
}

}  // namespace browse_live_test
