#include "vault/session/prs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csl/agent_hooks.h"
#include "csl/agent_utils.h"
#include "csl/client_directory.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"
#include "formats/catalog_stream_v5.h"
#include "formats/task_data_layers.h"
#include "platform/configured_folder.h"
#include "platform/registry.h"
#include "platform/testing/temp_folder.h"

namespace {

using platform::testing::Put;
using platform::testing::TempFolder;

constexpr const char* kSlot3 =
    "WyvCVersion = 860\r\n"
    "Server3.Net_Address = 127.0.0.1;vault.example:1900\r\n"
    "Server3.Account = acct\r\n"
    "Server3.Username = operator\r\n"
    "Server3.Password = pa55-word!\r\n";

class Parameters : public ::testing::Test {
 protected:
  void SetUp() override { installParameterTaskDataAccess(); }
  void TearDown() override {
    formats::setTaskDataLayers(nullptr);
    csl::installTaskDataAccess(nullptr);
    formats::setCatalogPortablePathsQuery(nullptr);
  }

  // A task-data file written to the folder and loaded from it.
  std::shared_ptr<VTaskData> load(const std::string& name, const std::string& text) {
    const std::string path = folder_ / name;
    Put(path, text);
    auto data = std::make_shared<VTaskData>(path);
    EXPECT_EQ(data->LoadFromFile(path), 1) << text;
    return data;
  }

  // The job's file as the current layer and a global file.
  void useJob(const std::string& job, const std::string& global = "WyvCVersion = 860\r\n",
              const std::string& taskName = "Payroll") {
    auto layers = std::make_shared<formats::TaskDataLayers>();
    layers->current = load("Payroll.wyvc", job);
    layers->global = load("Global.wyvc", global);
    layers->taskName = taskName;
    formats::setTaskDataLayers(layers);
  }

  TempFolder folder_;
};

// The number and the text form of the error prs_conninfo raises; 0 when it
// raises none.
std::pair<int, std::string> conninfoError(conninfo& info, const char* destination) {
  try {
    prs_conninfo(&info, destination);
  } catch (const VI18NError& error) {
    return {error.GetMessage()->GetNumber(), error.GetMessage()->ToString()};
  }
  return {0, ""};
}

std::vector<int32_t> serviceNumbers(const conninfo& info) {
  return std::vector<int32_t>(info.serviceNumbers, info.serviceNumbers + info.serviceNumberCount);
}

TEST_F(Parameters, ConnectionParametersFromTheSlotsKeys) {
  struct Row {
    const char* name;
    const char* destination;
    std::string extra;  // lines added to the job's file
    int error;          // 0, or the message number raised
    const char* errorNames;
    std::function<void(const conninfo&)> check;
  };
  const std::vector<Row> rows = {
      {"defaults", "server3:x", "", 0, "",
       [](const conninfo& c) {
         EXPECT_EQ(prs_currentVaultSlot(), 3);
         EXPECT_STREQ(c.server, "127.0.0.1;vault.example:1900");
         EXPECT_STREQ(c.account, "acct");
         EXPECT_STREQ(c.user, "operator");
         EXPECT_STREQ(c.password, "pa55-word!");
         EXPECT_STREQ(c.taskName, "Payroll");
         EXPECT_STREQ(c.transport, "TCP");
         EXPECT_STREQ(c.protocol, "BRTP");
         EXPECT_EQ(c.rpcProgram, 600000001);
         EXPECT_EQ(c.rpcVersion, 0);
         EXPECT_EQ(c.serviceNumberCount, 0);
         EXPECT_EQ(c.retryPeriod, 1800);
         EXPECT_EQ(c.retryDelay, 60);
         EXPECT_EQ(c.dialUp, 0);
         EXPECT_TRUE(c.encrypted);
         EXPECT_TRUE(c.forceTls);
         EXPECT_EQ(c.flags, 0u);
       }},
      {"two-digit slot", "Server12:x", "", 0, "",
       [](const conninfo& c) {
         EXPECT_STREQ(c.server, "");
         EXPECT_EQ(c.rpcProgram, 0);
       }},
      {"not a server", "vault0:x", "", 0, "",
       [](const conninfo& c) { EXPECT_EQ(c.rpcProgram, 0); }},
      {"service numbers in order", "Server3:x", "Server3.Service_Number = 1800, 2546\r\n", 0, "",
       [](const conninfo& c) {
         EXPECT_EQ(serviceNumbers(c), (std::vector<int32_t>{1800, 2546}));
       }},
      {"bad service number", "Server3:x", "Server3.Service_Number = 1800,abc\r\n",
       msg::kConnectionParameterInvalid, "Service Number", nullptr},
      {"period below 30", "Server3:x", "Server3.Retry_Period = 20\r\n", 0, "",
       [](const conninfo& c) { EXPECT_EQ(c.retryPeriod, 1800); }},
      {"delay above 1800", "Server3:x", "Server3.Retry_Delay = 2000\r\n", 0, "",
       [](const conninfo& c) { EXPECT_EQ(c.retryDelay, 60); }},
      {"delay not below period", "Server3:x",
       "Server3.Retry_Period = 45\r\nServer3.Retry_Delay = 60\r\n", 0, "",
       [](const conninfo& c) {
         EXPECT_EQ(c.retryPeriod, 45);
         EXPECT_EQ(c.retryDelay, 44);
       }},
      {"dial-up without user", "Server3:x", "Server3.DialUp.PBook_Entry = office\r\n",
       msg::kTaskSettingMissing, "Server3.DialUp.Username", nullptr},
      {"dial-up", "Server3:x",
       "Server3.DialUp.PBook_Entry = office\r\nServer3.DialUp.Username = dialer\r\n"
       "Server3.DialUp.Password = d1al\r\n",
       0, "",
       [](const conninfo& c) {
         EXPECT_EQ(c.dialUp, 1);
         EXPECT_STREQ(c.dialUpEntry, "office");
         EXPECT_STREQ(c.dialUpUser, "dialer");
         EXPECT_STREQ(c.dialUpPassword, "d1al");
       }},
      {"flags and identities", "Server3:x",
       "Server3.Encrypted = False\r\nServer3.Force_TLS = No\r\nBackup.SimulationDontSendData = "
       "True\r\n"
       "Server3.VAULT_ID = 0123456789012345678901234567890123456789\r\nServer3.COMPUTER_ID = "
       "C-7\r\n"
       "Server3.Computername = build-host\r\n",
       0, "",
       [](const conninfo& c) {
         EXPECT_FALSE(c.encrypted);
         EXPECT_FALSE(c.forceTls);
         EXPECT_EQ(c.flags, kConnInfoSimulateNoData);
         EXPECT_STREQ(c.vaultId, "01234567890123456789012345678901234567");  // 38 kept
         EXPECT_STREQ(c.computerId, "C-7");
         EXPECT_STREQ(c.computerName, "build-host");
       }},
      {"address longer than its field", "Server3:x",
       "Server3.Net_Address = " + std::string(128, 'a') + "\r\n", msg::kConnectionParameterInvalid,
       "Server3.Net_Address", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A later line of the same key replaces the value of the earlier one.
    useJob(kSlot3 + row.extra);
    conninfo info;
    std::memset(&info, 0x5A, sizeof info);
    const auto [number, text] = conninfoError(info, row.destination);
    EXPECT_EQ(number, row.error) << text;
    if (row.error != 0) {
      EXPECT_NE(text.find(row.errorNames), std::string::npos) << text;
    } else {
      row.check(info);
    }
  }
}

TEST_F(Parameters, MissingRequirementsAreNamed) {
  struct Row {
    const char* name;
    std::string job;
    const char* taskName;
    int error;
    const char* named;
  } const rows[] = {
      {"no account", "WyvCVersion = 860\r\nServer0.Net_Address = h\r\nServer0.Username = u\r\n",
       "Payroll", msg::kTaskSettingMissing, "Server0.Account"},
      {"no password",
       "WyvCVersion = 860\r\nServer0.Net_Address = h\r\nServer0.Account = a\r\nServer0.Username = "
       "u\r\n",
       "Payroll", msg::kTaskSettingMissing, "Server0.Password"},
      {"no task",
       "WyvCVersion = 860\r\nServer0.Net_Address = h\r\nServer0.Account = a\r\nServer0.Username = "
       "u\r\n"
       "Server0.Password = p\r\n",
       "", msg::kConnectionParameterInvalid, "TASKNAME"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useJob(row.job, "WyvCVersion = 860\r\n", row.taskName);
    conninfo info;
    const auto [number, text] = conninfoError(info, "Server0:vault");
    EXPECT_EQ(number, row.error);
    EXPECT_NE(text.find(row.named), std::string::npos) << text;
  }
}

TEST_F(Parameters, MoreThanTenServiceNumbersKeepTheFirstTenWithAWarning) {
  useJob(std::string(kSlot3) + "Server3.Service_Number = 1 2 3 4 5 6 7 8 9 10 11 12\r\n");
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  conninfo info;
  EXPECT_EQ(conninfoError(info, "Server3:v").first, 0);
  EXPECT_EQ(serviceNumbers(info), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(csl::testing::LoggedNumbers(logger),
            std::to_string(msg::kServiceNumbersTruncated) + " ");
}

TEST_F(Parameters, RetryKeysAreNormalisedAndAlwaysFound) {
  struct Row {
    const char* line;  // null: absent
    int key;
    const char* expected;
  } const rows[] = {
      {nullptr, 10091, "1800"},
      {"Server1.Retry_Period = 20", 10091, "1800"},
      {"Server1.Retry_Period = 30", 10091, "30"},
      {"Server1.Retry_Period = 43200", 10091, "43200"},
      {"Server1.Retry_Period = 43201", 10091, "1800"},
      {nullptr, 10101, "60"},
      {"Server1.Retry_Delay = 2000", 10101, "60"},
      {"Server1.Retry_Delay = 29", 10101, "60"},
      {"Server1.Retry_Delay = 1800", 10101, "1800"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line != nullptr ? row.line : "absent");
    useJob(std::string("WyvCVersion = 860\r\n") +
           (row.line != nullptr ? std::string(row.line) + "\r\n" : ""));
    std::string value;
    EXPECT_EQ(prs_getstdstring(row.key, value), 1);
    EXPECT_EQ(value, row.expected);
  }
}

TEST_F(Parameters, LayersAnswerInOrder) {
  auto layers = std::make_shared<formats::TaskDataLayers>();
  layers->global =
      load("Global.wyvc", "WyvCVersion = 860\r\nDescription = global\r\nPriority = 3\r\n");
  layers->secondary = load("Second.wyvc", "WyvCVersion = 860\r\nDescription = secondary\r\n");
  layers->stack = {load("A.wyvc", "WyvCVersion = 860\r\nDescription = first\r\n"),
                   load("B.wyvc", "WyvCVersion = 860\r\nTime_Zone = UTC\r\n")};
  layers->stackPosition = 0;
  formats::setTaskDataLayers(layers);

  std::string value;
  EXPECT_EQ(prs_getstdstring(213, value), 1);
  EXPECT_EQ(value, "first");
  int32_t priority = 0;
  EXPECT_EQ(prs_getint(107, priority), 1);
  EXPECT_EQ(priority, 3);
  EXPECT_EQ(prs_getstdstring(102, value), 0);  // only in the stack's other layer
  EXPECT_EQ(value, "");
  EXPECT_EQ(csl::taskDataStackState(), 12 + 1);

  // Writes go to the stack's current layer.
  EXPECT_EQ(prs_setstring(102, "CET"), 1);
  EXPECT_TRUE(layers->stack[0]->findEntry(102) != nullptr);

  auto moved = std::make_shared<formats::TaskDataLayers>(*layers);
  moved->stackPosition = 1;
  formats::setTaskDataLayers(moved);
  EXPECT_EQ(prs_getstdstring(213, value), 1);
  EXPECT_EQ(value, "secondary");
  EXPECT_EQ(csl::taskDataStackState(), 12 + 2);

  auto lost = std::make_shared<formats::TaskDataLayers>(*layers);
  lost->stackPosition = -1;
  formats::setTaskDataLayers(lost);
  EXPECT_EQ(prs_setstring(102, "CET"), -1);
}

TEST_F(Parameters, BooleansKeepTheDefaultWhenAbsent) {
  useJob("WyvCVersion = 860\r\nServer0.Encrypted = False\r\n");
  struct Row {
    int key;
    bool defaultValue;
    bool value;
    bool found;
  } const rows[] = {
      {10320, true, false, true}, {10321, true, true, false}, {10321, false, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    bool found = !row.found;
    EXPECT_EQ(prs_getbool(row.key, row.defaultValue, &found), row.value);
    EXPECT_EQ(found, row.found);
  }
}

TEST_F(Parameters, PortablePathsFollowTheTaskDataKey) {
  useJob("WyvCVersion = 860\r\n");
  EXPECT_FALSE(formats::catalogUsesPortablePaths());
  useJob("WyvCVersion = 860\r\nBackup.Catalog_Use_Portable_Paths = True\r\n");
  EXPECT_TRUE(formats::catalogUsesPortablePaths());
}

TEST_F(Parameters, TheLowerLayersReadKeysThroughTheParameters) {
  useJob("WyvCVersion = 860\r\nServer2.BufferSize = 65536\r\nServer2.Retry_Period = 5\r\n");
  const auto access = csl::taskDataAccess();
  ASSERT_TRUE(access != nullptr);
  EXPECT_EQ(access->getStdString(10332), "65536");
  EXPECT_EQ(access->getStdString(10092), "1800");
  EXPECT_EQ(access->getStdString(10333), "");
}

int resolveTo(const std::string& name, std::string& value, const std::string& defaultText) {
  value = name == "ClientDataDir" ? "/srv/agent-data" : defaultText;
  return 1;
}

TEST(AgentEnvironment, AgentDirectoryComesFromTheResolverElseTheExecutablesFolder) {
  std::string directory;
  csl::SetClientDirectoryResolver(nullptr);
  EXPECT_EQ(getAgentDirectory(directory), platform::ExecutableFolder() + "/");
  csl::SetClientDirectoryResolver(resolveTo);
  EXPECT_EQ(getAgentDirectory(directory), "/srv/agent-data/");

  // The cached form keeps its first answer.
  prs_testing::resetAgentDirectoryCache();
  EXPECT_EQ(getAgentDirectoryCached(directory), "/srv/agent-data/");
  csl::SetClientDirectoryResolver(nullptr);
  EXPECT_EQ(getAgentDirectoryCached(directory), "/srv/agent-data/");
  prs_testing::resetAgentDirectoryCache();
}

TEST(AgentEnvironment, AgentFileExistsLooksInTheAgentDirectory) {
  TempFolder folder;
  Put(folder / "Global.wyvc", "WyvCVersion = 860\r\n");
  static std::string s_folder;
  s_folder = folder.path();
  csl::SetClientDirectoryResolver([](const std::string&, std::string& value, const std::string&) {
    value = s_folder;
    return 1;
  });
  prs_testing::resetAgentDirectoryCache();
  EXPECT_TRUE(agentFileExists("Global.wyvc"));
  EXPECT_FALSE(agentFileExists("Other.wyvc"));
  csl::SetClientDirectoryResolver(nullptr);
  prs_testing::resetAgentDirectoryCache();
}

TEST(AgentEnvironment, ApplianceMarkerStartsTheFirstString) {
  TempFolder registry;
  platform::SetRegistryFolder(registry.path());
  struct Row {
    const char* name;
    uint32_t type;  // kRegNone: no value
    std::string data;
    bool appliance;
    std::string logged;
  } const rows[] = {
      {"absent", platform::kRegNone, "", false, ""},
      {"marker and version", platform::kRegMultiSz, std::string("QUESSA 2.4\0second\0\0", 19), true,
       ""},
      {"marker later", platform::kRegMultiSz, std::string("OEM QUESSA\0\0", 12), false, ""},
      {"marker in the second string", platform::kRegMultiSz, std::string("OEM\0QUESSA\0\0", 12),
       false, ""},
      {"not a list", platform::kRegDword, std::string("\1\0\0\0", 4), false,
       std::to_string(msg::kApplianceMarkerUnreadable) + " "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::LocalMachine().DeleteValue("SYSTEM\\Setup", "OEMDuplicatorString");
    if (row.type != platform::kRegNone) {
      ASSERT_EQ(platform::LocalMachine().WriteValue("SYSTEM\\Setup", "OEMDuplicatorString",
                                                    platform::RegistryValue{row.type, row.data}),
                0);
    }
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger scoped(&logger);
    EXPECT_EQ(isApplianceImage(), row.appliance);
    EXPECT_EQ(csl::testing::LoggedNumbers(logger), row.logged);
  }
  platform::SetRegistryFolder("");
}

}  // namespace
