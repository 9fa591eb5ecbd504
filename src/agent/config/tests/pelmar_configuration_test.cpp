#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/xml_document.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/record_file.h"
#include "management/schema/base_support.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "platform/atomic_file.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::pelmar_configuration_test {

using testkit::ShellOutput;

using vorm::config_testing::StatusOf;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void SetBytes(xsd__base64Binary& target, struct soap* soap, const std::string& bytes) {
  xsd__base64Binary source;
  source.__ptr = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  source.__size = static_cast<int>(bytes.size());
  target.soap = soap;
  copyBase64Binary(&target, &source);
  source.__ptr = nullptr;
}

std::string BytesOf(const xsd__base64Binary& value) {
  return value.__ptr == nullptr ? std::string()
                                : std::string(reinterpret_cast<const char*>(value.__ptr),
                                              static_cast<size_t>(value.__size));
}

class PelmarConfigurationTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&context_);
    info_ = std::make_unique<AgentInfo>(dir_.string() + "/");
  }
  agentdata__PelmarConfiguration Fresh() {
    return agentdata__PelmarConfiguration(&context_, info_.get());
  }
  std::string File() const { return path("pelmar.cfg"); }
  std::string Sha1() const { return ShellOutput("sha1sum < '" + File() + "' | cut -c1-40"); }
  // An identity written by the agent itself.
  std::string SaveIdentity() {
    agentdata__PelmarConfiguration config = Fresh();
    config.agentId = "agent-1";
    SetBytes(config.privateKey, &context_, "private-1");
    SetBytes(config.authKey, &context_, "auth-1");
    SetBytes(config.agentCertificate, &context_, "cert-1");
    SetBytes(config.consoleCertificate, &context_, "console-1");
    std::string signature;
    config.save(signature, true, "");
    agentdata__PelmarConfiguration loaded = Fresh();
    EXPECT_EQ(loaded.load(signature, false, ""), 0);
    return signature;
  }

  pelmar_notificationProxy context_;
  std::unique_ptr<AgentInfo> info_;
};

TEST_F(PelmarConfigurationTest, SavedFileIsSignedOwnerOnlyXmlWithDefaults) {
  agentdata__PelmarConfiguration config = Fresh();
  std::string signature;
  EXPECT_EQ(config.save(signature, false, ""), 0);  // no file yet: empty matches
  EXPECT_TRUE(signature.empty());

  EXPECT_EQ(ShellOutput("xmllint --noout '" + File() + "' 2>&1; echo $?"), "0");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'local-name(/*)' '" + File() + "'"),
            "PelmarConfiguration");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'namespace-uri(//*[local-name()=\"agentId\"])' '" +
                        File() + "'"),
            "urn:agent-management-data-structures");
  struct stat status {};
  ASSERT_EQ(stat(File().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string text = ReadFile(File());
  // Every line ends in CR LF.
  EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 2);
  size_t crlf = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++crlf;
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), crlf);

  agentdata__PelmarConfiguration loaded = Fresh();
  ASSERT_EQ(loaded.load(signature, true, ""), 0);
  EXPECT_EQ(signature, ShellOutput("tr -d '\\r\\n' < '" + File() + "' | sha1sum | cut -c1-40"));
  ASSERT_EQ(loaded.reconnectProfile.size(), 4u);
  const unsigned steps[4][2] = {{5, 5}, {5, 25}, {5, 60}, {0, 300}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(loaded.reconnectProfile[i].retryAttempts, steps[i][0]);
    EXPECT_EQ(loaded.reconnectProfile[i].retryWait, steps[i][1]);
  }
  ASSERT_EQ(loaded.management.properties.size(), 1u);
  EXPECT_EQ(loaded.management.properties[0].field, "UPDATE_CHECK_FREQUENCY");
  EXPECT_EQ(loaded.management.properties[0].values, std::vector<std::string>{"86400"});
  ASSERT_EQ(loaded.directConsoles.size(), 1u);
  EXPECT_EQ(loaded.directConsoles[0].port, 8021);
}

TEST_F(PelmarConfigurationTest, AConsoleSaveKeepsIdentityAndKeys) {
  std::string signature = SaveIdentity();
  agentdata__PelmarConfiguration console = Fresh();
  console.agentId = "intruder";
  SetBytes(console.privateKey, &context_, "private-2");
  SetBytes(console.authKey, &context_, "auth-2");
  SetBytes(console.agentCertificate, &context_, "cert-2");
  SetBytes(console.consoleCertificate, &context_, "console-2");
  console.useZADConsole = true;
  EXPECT_EQ(console.save(signature, false, ""), 0);
  EXPECT_TRUE(signature.empty());

  agentdata__PelmarConfiguration stored = Fresh();
  ASSERT_EQ(stored.loadAll(""), 0);
  EXPECT_TRUE(stored.useZADConsole);
  EXPECT_EQ(stored.agentId, "agent-1");
  EXPECT_EQ(BytesOf(stored.privateKey), "private-1");
  EXPECT_EQ(BytesOf(stored.authKey), "auth-1");
  EXPECT_EQ(BytesOf(stored.agentCertificate), "cert-1");
  EXPECT_EQ(BytesOf(stored.consoleCertificate), "console-1");

  // A console that says its certificate changed replaces only that one.
  agentdata__PelmarConfiguration answer = Fresh();
  ASSERT_EQ(answer.load(signature, false, ""), 0);
  EXPECT_TRUE(answer.agentId.empty());
  EXPECT_EQ(answer.privateKey.__size, 0);
  EXPECT_EQ(answer.authKey.__size, 0);
  SetBytes(answer.consoleCertificate, &context_, "console-3");
  answer.consoleCertificateChanged = true;
  EXPECT_EQ(answer.save(signature, false, ""), 0);
  ASSERT_EQ(stored.loadAll(""), 0);
  EXPECT_EQ(BytesOf(stored.consoleCertificate), "console-3");
  EXPECT_EQ(BytesOf(stored.privateKey), "private-1");
  EXPECT_FALSE(stored.consoleCertificateChanged);
}

TEST_F(PelmarConfigurationTest, StaleOrMissingSignatureIsRefused) {
  std::string signature = SaveIdentity();
  const std::string stale = signature;
  agentdata__PelmarConfiguration first = Fresh();
  ASSERT_EQ(first.load(signature, true, ""), 0);
  first.useDirectConsole = true;
  EXPECT_EQ(first.save(signature, false, ""), 0);
  std::string again = stale;
  EXPECT_EQ(StatusOf([&] { first.save(again, false, ""); }), -5);
  std::string none;
  EXPECT_EQ(StatusOf([&] { first.save(none, false, ""); }), -5);
}

TEST_F(PelmarConfigurationTest, ThreeDirectConsolesRoundTripInOrder) {
  agentdata__PelmarConfiguration config = Fresh();
  for (int port : {9001, 9002, 9003}) {
    agentdata__DirectConsoleConnection console;
    console.soap = &context_;
    console.port = port;
    console.notifyEndpoint = "https://console/" + std::to_string(port);
    config.directConsoles.push_back(console);
  }
  std::string signature;
  config.save(signature, true, "");
  const std::string text = ReadFile(File());
  EXPECT_EQ(ShellOutput("xmllint --xpath 'string(//*[local-name()=\"directConsole\"]/*[local-name()"
                        "=\"port\"])' '" +
                        File() + "'"),
            "9001");
  agentdata__PelmarConfiguration loaded = Fresh();
  ASSERT_EQ(loaded.loadAll(""), 0);
  ASSERT_EQ(loaded.directConsoles.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded.directConsoles[i].port, 9001 + i);
    EXPECT_EQ(loaded.directConsoles[i].notifyEndpoint,
              "https://console/" + std::to_string(9001 + i));
  }
}

// Saved, loaded and saved again: the same value and the same file, line
// breaks inside a value included; the signature still ignores the line ends.
TEST_F(PelmarConfigurationTest, ValuesComeBackAsTheyWereSaved) {
  const char* values[] = {
      "line one\nline two", "line one\r\nline two", "two\n\nbreaks", "ends in one\n", "a\ttab",
      "a CR\ronly"};
  for (const char* value : values) {
    agentdata__PelmarConfiguration config = Fresh();
    config.agentId = value;
    std::string signature;
    ASSERT_EQ(config.save(signature, true, ""), 0);
    const std::string first = ReadFile(File());
    agentdata__PelmarConfiguration loaded = Fresh();
    ASSERT_EQ(loaded.load(signature, true, ""), 0);
    EXPECT_EQ(loaded.agentId, value);
    EXPECT_EQ(signature, ShellOutput("tr -d '\\r\\n' < '" + File() + "' | sha1sum | cut -c1-40"));
    ASSERT_EQ(loaded.save(signature, false, ""), 0);
    EXPECT_EQ(ReadFile(File()), first);
  }
  // A line feed written as a reference by another writer.
  std::string text = ReadFile(File());
  const std::string stored = "<agentdata:agentId>";
  const size_t at = text.find(stored);
  ASSERT_NE(at, std::string::npos) << text;
  text.insert(at + stored.size(), "line one&#10;line two");
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << text;
  agentdata__PelmarConfiguration loaded = Fresh();
  ASSERT_EQ(loaded.loadAll(""), 0);
  EXPECT_EQ(loaded.agentId.substr(0, 17), "line one\nline two");
}

TEST_F(PelmarConfigurationTest, AFileThatDoesNotParseIsNeverOverwrittenByAConsole) {
  SaveIdentity();
  const std::string text = ReadFile(File());
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
  const std::string before = Sha1();

  agentdata__PelmarConfiguration config = Fresh();
  std::string signature = "whatever";
  EXPECT_EQ(StatusOf([&] { config.load(signature, true, ""); }), -15);
  EXPECT_EQ(signature, "whatever");
  std::string empty;
  EXPECT_EQ(StatusOf([&] { config.save(empty, false, ""); }), -16);
  EXPECT_EQ(Sha1(), before);
  // A missing file is a result, and leaves the signature alone.
  ASSERT_EQ(unlink(File().c_str()), 0);
  EXPECT_EQ(config.load(signature, true, ""), -15);
  EXPECT_EQ(signature, "whatever");
}

// Dies half-way through writing the new file.
class DyingWrites : public platform::FileCalls {
 public:
  ssize_t Write(int fd, const void* data, size_t size) override {
    platform::FileCalls::Write(fd, data, size / 2);
    kill(getpid(), SIGKILL);
    return -1;
  }
};

TEST_F(PelmarConfigurationTest, AWriterKilledMidSaveLeavesTheOldFile) {
  SaveIdentity();
  const std::string before = Sha1();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DyingWrites calls;
    platform::SetFileCalls(&calls);
    agentdata__PelmarConfiguration config = Fresh();
    config.useZADConsole = true;
    std::string signature;
    config.save(signature, true, "");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Sha1(), before);
  agentdata__PelmarConfiguration loaded = Fresh();
  ASSERT_EQ(loaded.loadAll(""), 0);
  EXPECT_FALSE(loaded.useZADConsole);
  EXPECT_EQ(loaded.agentId, "agent-1");
}

TEST_F(PelmarConfigurationTest, FileLocationAndLogNames) {
  agentdata__PelmarConfiguration config = Fresh();
  EXPECT_EQ(config.configFilePath(info_.get(), ""), File());
  EXPECT_EQ(config.configFilePath(info_.get(), "pelmar.cfg"), File());
  EXPECT_EQ(config.configFilePath(info_.get(), "/srv/other.cfg"), "/srv/other.cfg");

  std::string signature;
  config.save(signature, true, "");
  std::string text = ReadFile(File());
  const size_t level = text.find("FATAL");
  ASSERT_NE(level, std::string::npos);
  text.replace(level, 5, "debug");
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(config.loadAll(""), 0);
  EXPECT_EQ(config.logLevelCode, 5);
}

TEST_F(PelmarConfigurationTest, CopyConstructorMergesWithIdentityButNotCustomFields) {
  agentdata__PelmarConfiguration config = Fresh();
  config.agentId = "agent-1";
  SetBytes(config.authKey, &context_, "auth-1");
  agentdata__Pair pair;
  pair.field = "f";
  config.customFields.push_back(pair);
  config.consoleCertificateChanged = true;
  const agentdata__PelmarConfiguration copy(config);
  EXPECT_EQ(copy.soap, &context_);
  EXPECT_EQ(copy.agentInfo, nullptr);
  EXPECT_EQ(copy.agentId, "agent-1");
  EXPECT_EQ(BytesOf(copy.authKey), "auth-1");
  EXPECT_TRUE(copy.customFields.empty());
  EXPECT_FALSE(copy.consoleCertificateChanged);
  EXPECT_EQ(copy.reconnectProfile.size(), 4u);
}

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old, hadPrevious_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadPrevious_)
      setenv("TZ", previous_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string previous_;
  bool hadPrevious_ = false;
};

TEST(DateTimeWithTimeZone, SetToNowCarriesTheLocalOffsetAndZone) {
  for (const char* zone : {"Asia/Kolkata", "America/St_Johns"}) {
    ScopedTimeZone scope(zone);
    agentdata__DateTimeWithTimeZone now;
    now.setToNow();
    ASSERT_EQ(now.dateTime.size(), 28u) << now.dateTime;
    EXPECT_EQ(now.dateTime.substr(22), ShellOutput(std::string("TZ=") + zone + " date +%:z"));
    EXPECT_EQ(now.timeZoneName, zone);
  }
}

TEST(DateTimeWithTimeZone, FromEventRecordTakesOnlyWhatIsThere) {
  csl::Record record;
  ASSERT_TRUE(record.fromString(
      "DateTimeString=2026-01-02T03:04:05.00+01:00,DateTimeIsDaylightSaving=TRUE,"
      "MissedSinceTimeTimeZoneName=Europe/Prague,MissedSinceTimeIsDaylightSaving=true,",
      "test"));
  agentdata__DateTimeWithTimeZone main;
  main.fromEventRecord(record, true);
  EXPECT_EQ(main.dateTime, "2026-01-02T03:04:05.00+01:00");
  EXPECT_EQ(main.timeZoneName, "timezone not set");
  EXPECT_FALSE(main.isDaylightSaving);
  agentdata__DateTimeWithTimeZone missed;
  missed.fromEventRecord(record, false);
  EXPECT_EQ(missed.dateTime, "0000-00-00T00:00:00.00+00:00");
  EXPECT_EQ(missed.timeZoneName, "Europe/Prague");
  EXPECT_TRUE(missed.isDaylightSaving);
}

TEST_F(PelmarConfigurationTest, StandAloneDocumentsRoundTripAJobStatus) {
  agentdata__JobStatus status;
  status.soap = &context_;
  status.jobId = "Nightly";
  status.typeCode = 1;
  status.resultCode = 3;
  status.errors = 2;
  status.logFile = "Logs/Nightly.XLOG";
  isotime at{};
  at.year = 2026;
  at.month = 12;
  at.day = 15;
  at.hour = 8;
  status.dateTimeValue = VDateTime(at);
  std::ofstream file(path("status.xml"), std::ios::binary);
  ASSERT_TRUE(WriteXmlDocument(status, file, "JobStatus"));
  file.close();
  EXPECT_EQ(ShellOutput("xmllint --noout '" + path("status.xml") + "' 2>&1; echo $?"), "0");

  agentdata__JobStatus read;
  read.soap = &context_;
  std::ifstream in(path("status.xml"), std::ios::binary);
  ASSERT_TRUE(ReadXmlDocument(read, in));
  EXPECT_EQ(read.jobId, "Nightly");
  EXPECT_EQ(read.typeCode, 1);
  EXPECT_EQ(read.resultCode, 3);
  EXPECT_EQ(read.errors, 2);
  EXPECT_EQ(read.dateTime, status.dateTime);
  ASSERT_TRUE(read.dateTimeValue.has_value());

  std::istringstream broken("<JobStatus><jobId>x</jobId>");
  EXPECT_FALSE(ReadXmlDocument(read, broken));
  agentdata__JobStatus detached;
  std::ostringstream nothing;
  EXPECT_FALSE(WriteXmlDocument(detached, nothing, "JobStatus"));
  EXPECT_TRUE(nothing.str().empty());
}

}  // namespace vorm::pelmar_configuration_test
