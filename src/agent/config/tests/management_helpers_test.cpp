#include "agent/config/management_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/xml_document.h"
#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"
#include "disk/device_client.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/notification_peer.h"
#include "management/schema/testkit/shell_output.h"
#include "platform/testing/temp_folder.h"
#include "plugins/plugin_interface.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::management_helpers_test {

using config_testing::StatusOf;
using platform::testing::Put;
using testkit::ShellOutput;

TEST(ManagementTextForms, NumbersBooleansAndHexadecimal) {
  EXPECT_EQ(intToString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(unsignedToString(4294967295u), "4294967295");
  EXPECT_EQ(boolToString(true), "true");
  EXPECT_EQ(boolToString(false), "false");

  const struct {
    const char* text;
    bool value;
  } bools[] = {{"true", true},  {"True", true}, {"YES", true}, {"yEs", true}, {" yes", false},
               {"yes ", false}, {"1", false},   {"on", false}, {"", false},   {"false", false}};
  for (const auto& c : bools) EXPECT_EQ(stringToBool(c.text), c.value) << '"' << c.text << '"';

  EXPECT_EQ(hexEncode(std::string("\x00\xAB", 2)), "00AB");
  EXPECT_EQ(hexEncode(""), "");
  const struct {
    const char* text;
    const char* bytes;
  } decoded[] = {
      {"00AB", ""},       // ends at the first zero byte
      {"6162", "ab"},     //
      {"6a6B", "jk"},     // either case
      {"616", "a"},       // a trailing single digit is ignored
      {"61006263", "a"},  //
      {"61zz62", "a"},    // a pair that is no hexadecimal ends the text
      {"", ""},
  };
  for (const auto& c : decoded) EXPECT_EQ(hexDecode(c.text), c.bytes) << c.text;

  std::string everyByte;
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  EXPECT_EQ(hexDecode(hexEncode(everyByte)), everyByte);
}

int64_t RealtimeMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Local time must not leak in: the value is UTC whatever TZ says, to the
// millisecond.
TEST(ManagementTextForms, CurrentUtcDateTimeIsTheSystemTimeInUtc) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  const int64_t before = RealtimeMilliseconds();
  const isotime now = currentUtcDateTime();
  const int64_t after = RealtimeMilliseconds();
  if (previous != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  EXPECT_EQ(now.zone, 0);
  EXPECT_EQ(now.millionths, 0);
  EXPECT_EQ(now.tenThousandths % 10, 0);
  FILETIME fileTime{};
  ASSERT_EQ(VDateTime::ToFileTime(&now, &fileTime), 1);
  constexpr int64_t kUnixEpochInFileTimeMs = 11644473600000;
  const uint64_t ticks =
      (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  const int64_t milliseconds = static_cast<int64_t>(ticks / 10000) - kUnixEpochInFileTimeMs;
  EXPECT_GE(milliseconds, before);
  EXPECT_LE(milliseconds, after);
}

TEST(ManagementNames, TemporaryNamesAndTheAgentNameSwitch) {
  EXPECT_EQ(tempNamePrefix(), "~");
  const std::string first = newTempName();
  const std::regex form("~\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_NE(newTempName(), first);

  EXPECT_EQ(agentNameSwitch(""), "");
  EXPECT_EQ(agentNameSwitch("AGT1"), " /AGENTNAME=\"AGT1\"");
}

TEST(ManagementCompression, UnknownLevelIsSavedAndLoadedAsFaster) {
  for (int level = 0; level <= 11; ++level) {
    EXPECT_EQ(isKnownCompressionLevel(level), level != 10) << level;
    int normalized = level;
    normalizeCompressionLevel(normalized);
    EXPECT_EQ(normalized, level == 10 ? 0 : level) << level;
  }
}

// Pair lists as a console sends them: the schema namespace as the default.
std::string PairListXml(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string xml = "<PairList xmlns=\"urn:agent-management-data-structures\">";
  for (const auto& [field, value] : pairs) {
    xml += "<entries><field>" + field + "</field><localizeField>false</localizeField><value>" +
           value + "</value><localizeValue>false</localizeValue></entries>";
  }
  return xml + "</PairList>";
}

class CustomInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { vorn::SetupNotificationContext(&proxy_); }
  // The form the agent writes itself, through a context.
  std::string WrittenPairList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    agentdata__PairList list;
    list.soap_default(&proxy_);
    for (const auto& [field, value] : pairs) list.entries.emplace_back(field, value);
    std::ostringstream text;
    EXPECT_TRUE(WriteXmlDocument(list, text, "PairList"));
    return text.str();
  }

  pelmar_notificationProxy proxy_;
};

TEST_F(CustomInfoTest, FirstPairOfThatNameInAnyCaseDecides) {
  constexpr int kPairList = 0;
  constexpr int kOtherObjectId = 11;
  const std::vector<agentdata__CustomObject> objects = {
      // Another kind of object is never read, whatever it holds.
      agentdata__CustomObject(kOtherObjectId, PairListXml({{"Hidden", "true"}})),
      agentdata__CustomObject(kPairList, "<PairList><entries><field>Broken"),
      agentdata__CustomObject(kPairList, PairListXml({})),
      agentdata__CustomObject(kPairList, PairListXml({{"Other", "on"}, {"NoCompress", "Yes"}})),
      agentdata__CustomObject(kPairList,
                              WrittenPairList({{"nocompress", "false"}, {"Written", "TRUE"}})),
  };
  const struct {
    const char* name;
    bool value;
  } cases[] = {
      {"NoCompress", true}, {"NOCOMPRESS", true}, {"Written", true},
      {"Other", false},     {"Hidden", false},    {"Missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(getCustomInfoBool(objects, c.name), c.value) << c.name;
  EXPECT_FALSE(getCustomInfoBool({}, "NoCompress"));
}

TEST(ManagementCustomInfo, NameNeedsLocalizationProperty) {
  EXPECT_FALSE(nameNeedsLocalization(nullptr));
  Plugins::BrowseItem item;
  EXPECT_FALSE(nameNeedsLocalization(&item));
  item.properties["NameNeedsLocalization"] = {};
  EXPECT_FALSE(nameNeedsLocalization(&item));
  item.properties["NameNeedsLocalization"] = {"True"};
  EXPECT_TRUE(nameNeedsLocalization(&item));
  item.properties["NameNeedsLocalization"] = {"1"};
  EXPECT_FALSE(nameNeedsLocalization(&item));
}

agentdata__JobSource Source(const std::string& dataSource) {
  agentdata__JobSource source;
  source.dataSource = dataSource;
  return source;
}

TEST(ManagementJobStart, RestoreSourcesComeBeforeBackupSources) {
  vorm__JobStartParameters parameters;
  parameters.backup.emplace_back();
  parameters.backup[0].sources = {Source("EXCHMAPI"), Source("LOCAL_FILE")};
  parameters.backup.emplace_back();
  parameters.restore.emplace_back();
  parameters.restore[0].dataSources = {Source("sqlserver_70")};

  std::vector<agentdata__JobSource> sources = {Source("stale")};
  collectJobSources(parameters, sources);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].dataSource, "sqlserver_70");
  EXPECT_EQ(sources[1].dataSource, "EXCHMAPI");
  EXPECT_EQ(sources[2].dataSource, "LOCAL_FILE");

  // Appended to what the list holds; 24 is no plug-in.
  std::vector<int> codes = {99};
  sourcePluginCodes(parameters, codes);
  EXPECT_EQ(codes, (std::vector<int>{99, 2, 1, 24}));
}

class ExchangeMapiCredentialsTest : public csl::testing::TempFolderTest {
 protected:
  // Slots as "code:account:password:domain".
  void WriteGlobal(const std::vector<std::pair<int, std::string>>& slots) {
    VTaskData global(path("Global.wyvc"));
    for (const auto& [slot, text] : slots) {
      std::vector<std::string> fields;
      std::stringstream in(text);
      for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
      fields.resize(4);
      global.SetValue(13110 + slot, fields[0]);
      global.SetValue(13140 + slot, fields[1]);
      ASSERT_EQ(global.SetEncryptedValueCString(13150 + slot, fields[2].c_str()), 1);
      global.SetValue(13160 + slot, fields[3]);
    }
    ASSERT_GT(global.SaveToFile(path("Global.wyvc")), 0);
  }
  // The answer and the outputs, which start as "keep".
  std::string Find(const std::string& plugin) {
    VTaskData job(path("Nightly.wyvc"));
    if (!plugin.empty()) job.SetValue(14, plugin);
    std::string account = "keep";
    std::string password = "keep";
    std::string domain = "keep";
    const bool found =
        findExchangeMapiCredentials(job, path("Nightly.wyvc"), account, password, domain);
    return std::string(found ? "true " : "false ") + account + "/" + password + "/" + domain;
  }
};

TEST_F(ExchangeMapiCredentialsTest, OnlyExchangeMapiJobsReadTheFirstMatchingSlot) {
  // No "Global.wyvc" yet: only an Exchange MAPI job needs it.
  EXPECT_EQ(Find(""), "true keep/keep/keep");
  EXPECT_EQ(Find("EXCH"), "true keep/keep/keep");
  EXPECT_EQ(Find("exchmapi"), "true keep/keep/keep");
  EXPECT_EQ(Find("EXCHMAPI"), "false keep/keep/keep");

  WriteGlobal({{0, "EXCH:exch-user:exch-pw:EXDOM"}, {2, "exchmapi:lower:lower-pw:LOWER"}});
  EXPECT_EQ(Find("EXCHMAPI"), "true keep/keep/keep");

  WriteGlobal({{0, "EXCH:exch-user:exch-pw:EXDOM"},
               {3, "EXCHMAPI:mapi-user:s3cret pw:MAPIDOM"},
               {7, "EXCHMAPI:second:second-pw:SECOND"}});
  EXPECT_EQ(Find("EXCHMAPI"), "true mapi-user/s3cret pw/MAPIDOM");
  // The password is kept enciphered in the file.
  EXPECT_EQ(platform::testing::Slurp(path("Global.wyvc")).find("s3cret"), std::string::npos);

  Put(path("Global.wyvc"), "WyvCVersion = 860\r\nAgentType = 3x\r\n");
  EXPECT_EQ(Find("EXCHMAPI"), "false keep/keep/keep");
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class EnsureDirectoryTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    disk::InstallDeviceClient();
  }
  void TearDown() override {
    disk::UninstallDeviceClient();
    TempFolderTest::TearDown();
  }
};

TEST_F(EnsureDirectoryTest, FoldersAreMadeThroughTheDiskDevice) {
  Put(path("file.txt"), "x");
  const struct {
    std::string path;
    bool made;
  } cases[] = {
      {path("a/b/c"), true},  // the whole chain
      {path("a/b/c"), true},  // already there
      {path("a/d/"), true},   // with a separator at the end
      {dir_.string(), true},  // the existing folder itself
      {path("file.txt/sub"), false},
      {"Q:\\nowhere", false},  // no device for a drive that does not exist
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ensureDirectory(c.path), c.made) << c.path;
    if (c.made) {
      EXPECT_TRUE(IsDirectory(c.path)) << c.path;
    }
  }
  EXPECT_FALSE(IsDirectory(path("file.txt/sub")));
}

class ConfigurationContextTest : public csl::testing::TempFolderTest {
 protected:
  std::string folder() const { return dir_.string() + "/"; }
  std::string File() const { return path("pelmar.cfg"); }
  // A configuration written by the agent, with its identity.
  void SaveConfiguration(const std::string& agentId) {
    pelmar_notificationProxy proxy;
    vorn::SetupNotificationContext(&proxy);
    AgentInfo info(folder());
    agentdata__PelmarConfiguration config(&proxy, &info);
    config.agentId = agentId;
    testkit::SetBytes(config.privateKey, "private");
    std::string signature;
    config.save(signature, true, "");
  }
};

TEST_F(ConfigurationContextTest, LoadsWithKeyMaterialAndKeepsTheSignatureForSave) {
  SaveConfiguration("agent-7");
  AgentConfigurationContext context(folder());
  EXPECT_EQ(context.folder(), folder());
  AgentInfo* first = context.getAgentInfo();
  EXPECT_EQ(context.getAgentInfo(), first);
  EXPECT_EQ(first->getConfigDirectory(), folder());

  agentdata__PelmarConfiguration* config = context.loadConfiguration("");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->agentId, "agent-7");
  EXPECT_EQ(config->privateKey.__size, 7);
  EXPECT_EQ(config->agentInfo, context.getAgentInfo());
  EXPECT_EQ(context.getConfiguration(""), config);
  EXPECT_EQ(context.fileSignature(),
            ShellOutput("tr -d '\\r\\n' < '" + File() + "' | sha1sum | cut -c1-40"));

  // The kept signature is what a console save is checked against.
  config->agentId = "agent-8";
  EXPECT_EQ(StatusOf([&] { config->save(context.fileSignature(), false, ""); }), 0);
  SaveConfiguration("agent-9");
  EXPECT_EQ(StatusOf([&] { config->save(context.fileSignature(), false, ""); }), -5);

  // A named file in the folder; a later load replaces every object.
  ASSERT_EQ(std::rename(File().c_str(), path("other.cfg").c_str()), 0);
  config = context.loadConfiguration("other.cfg");
  EXPECT_EQ(config->agentId, "agent-9");
  EXPECT_EQ(config->agentInfo, context.getAgentInfo());
  EXPECT_EQ(context.getAgentInfo()->getConfigDirectory(), folder());
}

TEST_F(ConfigurationContextTest, MissingFileThrowsTheContextErrorAndKeepsTheAttempt) {
  AgentConfigurationContext context(folder());
  try {
    context.loadConfiguration("");
    ADD_FAILURE() << "no error";
  } catch (VI18NError* error) {
    std::unique_ptr<VI18NError> owned(error);
    ASSERT_NE(error->GetMessage(), nullptr);
    EXPECT_EQ(error->GetMessage()->GetFacility(), "PARS");
    EXPECT_EQ(error->GetMessage()->GetNumber(), msg::kAgentConfigurationUnloadable);
    ASSERT_EQ(error->GetMessage()->GetParameters().size(), 1u);
    EXPECT_EQ(error->GetMessage()->GetParameters()[0].GetText(), folder());
  }
  // The object of the failed attempt, not a new read of the file.
  SaveConfiguration("agent-7");
  agentdata__PelmarConfiguration* config = context.getConfiguration("");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->agentId, "");
  EXPECT_EQ(context.getConfiguration(""), config);
}

TEST_F(ConfigurationContextTest, UnreadableFileRaisesTheLoadersStatus) {
  SaveConfiguration("agent-7");
  const std::string text = platform::testing::Slurp(File());
  Put(File(), text.substr(0, text.size() / 2));
  AgentConfigurationContext context(folder());
  EXPECT_EQ(StatusOf([&] { context.loadConfiguration(""); }), -15);
}

}  // namespace vorm::management_helpers_test
