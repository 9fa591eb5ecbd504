#include "csl/agent_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "csl/client_directory.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/testing/test_support.h"
#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class AgentRegistryTest : public ::testing::Test {
 protected:
  void Put(const char* key, const char* name, uint32_t type, const std::string& data) {
    platform::Registry registry(m_folder);
    ASSERT_EQ(registry.WriteValue(key, name, {type, data}), 0);
  }
  // The numbers of the logged messages, in order.
  std::string Logged() const { return csl_test::LoggedNumbers(m_logger); }

  platform::testing::TempFolder m_temp;
  std::string m_folder = m_temp.path();
  platform::testing::ScopedRegistryFolder m_registry{m_folder};
  csl_test::RecordingLogger m_logger;
  csl_test::ScopedGlobalLogger m_scope{&m_logger};
};

TEST_F(AgentRegistryTest, DefaultsWhenAbsent) {
  VSharedString name("x");
  EXPECT_EQ(readAgentRegistryString(kAgentPortName, name, kDefaultAgentPortName), 0);
  EXPECT_EQ(name.ToStdString(), "VSMP");
  int32_t port = 0;
  EXPECT_EQ(readAgentRegistryInt(kAgentPortNumber, port, kDefaultAgentPortNumber), 0);
  EXPECT_EQ(port, 808);
  uint32_t window = 0;
  EXPECT_EQ(readAgentRegistryUInt(kAgentTcpWindowSize, window, kDefaultAgentTcpWindowSize), 0);
  EXPECT_EQ(window, 0x200000u);
  int32_t timeout = 0;
  EXPECT_EQ(readVaultTimeoutSetting(timeout), 0);
  EXPECT_EQ(timeout, 1800);
  // An empty string value reads as absent.
  Put(kAgentRegistryKey, kAgentPortName, platform::kRegSz, std::string("\0", 1));
  EXPECT_EQ(readAgentRegistryString(kAgentPortName, name, "dflt"), 0);
  EXPECT_EQ(name.ToStdString(), "dflt");
  EXPECT_EQ(Logged(), "");
}

TEST_F(AgentRegistryTest, TypedReadersReadTheirType) {
  Put(kAgentRegistryKey, kAgentPortNumber, platform::kRegDword, std::string("\x29\x03\x00\x00", 4));
  Put(kAgentRegistryKey, kIgnoreOfflineData, platform::kRegDword,
      std::string("\xff\xff\xff\xff", 4));
  Put(kAgentRegistryKey, kAgentPortName, platform::kRegSz, std::string("OPREQ\0", 6));
  Put(kProductRegistryKey, kVaultTimeoutValue, platform::kRegDword,
      std::string("\x3c\x00\x00\x00", 4));
  int32_t port = 0;
  EXPECT_EQ(readAgentRegistryInt(kAgentPortNumber, port, 808), 1);
  EXPECT_EQ(port, 809);
  int32_t signedFlag = 0;
  uint32_t flag = 0;
  EXPECT_EQ(readAgentRegistryInt(kIgnoreOfflineData, signedFlag, 0), 1);
  EXPECT_EQ(signedFlag, -1);
  EXPECT_EQ(readAgentRegistryUInt(kIgnoreOfflineData, flag, 0), 1);
  EXPECT_EQ(flag, 0xFFFFFFFFu);
  VSharedString name;
  EXPECT_EQ(readAgentRegistryString(kAgentPortName, name, "VSMP"), 1);
  EXPECT_EQ(name.ToStdString(), "OPREQ");
  int32_t timeout = 0;
  EXPECT_EQ(readVaultTimeoutSetting(timeout), 1);
  EXPECT_EQ(timeout, 60);
}

TEST_F(AgentRegistryTest, WrongTypeIsLoggedAndGivesZero) {
  Put(kAgentRegistryKey, kAgentPortNumber, platform::kRegSz, std::string("808\0", 4));
  Put(kAgentRegistryKey, kAgentPortName, platform::kRegDword, std::string("\x01\x00\x00\x00", 4));
  int32_t port = 5;
  EXPECT_EQ(readAgentRegistryInt(kAgentPortNumber, port, 808), -1);
  EXPECT_EQ(port, 0);
  VSharedString name("x");
  EXPECT_EQ(readAgentRegistryString(kAgentPortName, name, "VSMP"), -1);
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(Logged(), "4320 4320 ");
  EXPECT_NE(m_logger.texts[0].find("SOFTWARE\\Orvanta\\Tessaline\\Agent\\AgentPortNumber"),
            std::string::npos);
}

TEST_F(AgentRegistryTest, GeneralReaderByType) {
  struct Case {
    uint32_t type;
    std::string stored;
    int length;
    std::string data;
  };
  const Case cases[] = {
      {platform::kRegSz, std::string("abc\0", 4), 3, std::string("abc\0", 4)},
      {platform::kRegSz, "abc", 3, std::string("abc\0", 4)},  // stored without terminator
      {platform::kRegMultiSz, std::string("a\0b\0\0", 5), 1, std::string("a\0", 2)},
      {platform::kRegExpandSz, std::string("%X%\0", 4), 3,
       std::string("%X%\0", 4)},  // not expanded
      {platform::kRegBinary, "0123456789", 10, "0123456789"},
  };
  for (const Case& c : cases) {
    Put(kAgentRegistryKey, "V", c.type, c.stored);
    uint32_t type = 0;
    std::unique_ptr<char[]> data;
    ASSERT_EQ(readRegistryValue(kAgentRegistryKey, "V", type, data), c.length) << c.stored;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(data.get(), c.data.size()), c.data);
  }
  uint32_t type = 0;
  std::unique_ptr<char[]> data;
  EXPECT_EQ(readRegistryValue(kAgentRegistryKey, "Missing", type, data), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(readRegistryValue("SOFTWARE\\Missing", "V", type, data), 0);
  // A value name that is not UTF-8 fails like a failed query.
  EXPECT_EQ(readRegistryValue(kAgentRegistryKey, "\xff", type, data), -1);
  EXPECT_EQ(Logged(), "4320 4101 ");
}

TEST_F(AgentRegistryTest, DamagedHiveIsLoggedFailure) {
  fs::create_directories(m_folder);
  std::FILE* file = std::fopen((m_folder + "/HKEY_LOCAL_MACHINE.json").c_str(), "w");
  std::fputs("{broken", file);
  std::fclose(file);
  int32_t port = 1;
  EXPECT_EQ(readAgentRegistryInt(kAgentPortNumber, port, 808), -1);
  EXPECT_EQ(port, 0);
  EXPECT_EQ(Logged(), "4320 4101 ");
  const char text[] = "/opt/agent";
  EXPECT_EQ(writeAgentRegistryValue(kClientProgramsDirValue, text, sizeof text), -1);
}

TEST_F(AgentRegistryTest, WriterStoresExactBytesReadBackAsText) {
  const char text[] = "/opt/agent";
  EXPECT_EQ(writeAgentRegistryValue(kClientProgramsDirValue, text, sizeof text), 1);
  platform::RegistryValue raw;
  ASSERT_EQ(platform::Registry(m_folder).ReadValue(kAgentRegistryKey, kClientProgramsDirValue, raw),
            0);
  EXPECT_EQ(raw.type, platform::kRegSz);
  EXPECT_EQ(raw.data, std::string(text, sizeof text));
  VSharedString value;
  EXPECT_EQ(readAgentRegistryString(kClientProgramsDirValue, value, ""), 1);
  EXPECT_EQ(value.ToStdString(), "/opt/agent");
}

TEST_F(AgentRegistryTest, DomainNameIsCutToTheBuffer) {
  char buffer[4] = "xyz";
  EXPECT_EQ(GetComputerDomainName(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
  Put(kLogonDomainKey, "DefaultDomainName", platform::kRegSz, std::string("EXAMPLE\0", 8));
  EXPECT_EQ(GetComputerDomainName(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "EXA");
}

int FakeResolver(const std::string& name, std::string& value, const std::string& defaultText) {
  value = name == "ClientDataDir" || name == "ClientProgramsDir" ? "/opt/agent" : defaultText;
  return 1;
}

TEST_F(AgentRegistryTest, AgentDirectoryOnlyOnceTheHostResolves) {
  std::string value = "x";
  EXPECT_EQ(GetAgentDirectory("ClientDataDir", value, "d"), -1);
  EXPECT_EQ(value, "");
  csl::testing::ScopedClientDirectoryResolver resolver(FakeResolver);
  EXPECT_EQ(GetAgentDirectory("ClientDataDir", value, "d"), 1);
  EXPECT_EQ(value, "/opt/agent");
  EXPECT_EQ(GetAgentDirectory("NTFSStreamsIgnoreOnError", value, "d"), 1);
  EXPECT_EQ(value, "d");
}

}  // namespace
