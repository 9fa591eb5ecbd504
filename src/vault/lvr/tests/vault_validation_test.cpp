#include "vault/lvr/vault_validation.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "vault/lvr/tests/lvr_session_fixture.h"
#include "vault/session/ss_client.h"

// Named: the folder's tests are compiled as one unit.
namespace vault_validation_test {

namespace fs = std::filesystem;
using vault_test::VaultPeer;

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string sha1(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The sha1sum of a file, as the command gives it.
std::string sha1sum(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("sha1sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return out;
  char line[256];
  if (fgets(line, sizeof line, pipe) != nullptr) out = std::string(line).substr(0, 40);
  pclose(pipe);
  return out;
}

// A number field of a JSON event line: `"key": N`.
long field(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\": ");
  if (at == std::string::npos) return -999;
  return std::stol(line.substr(at + key.size() + 4));
}

// The lines every task-data file begins with.
constexpr const char kHeader[] = "BuildVersion = 8.60.8791\r\nWyvCVersion = 860\r\nType = 1\r\n";

std::string taskFile(const std::string& destination) {
  return kHeader + ("Backup {\r\n  Destination = " + destination + "\r\n  Enc_Type = AES\r\n}\r\n");
}

std::string globalFile() {
  return kHeader +
         std::string(
             "Server0 {\r\n  Computername = alias-zero\r\n}\r\nServer3 {\r\n  Computername = "
             "alias-three\r\n}\r\n");
}

// Whether a logged message text carries the number as a parameter.
bool hasParameter(const std::string& text, int number) {
  return text.find(">" + std::to_string(number) + "<") != std::string::npos;
}

TEST(ComputerAliasLookup, TheDestinationsServerNumberSelectsTheAlias) {
  vault_test::TempFolder folder;
  put(folder.path() + "/Global.wyvc", globalFile());
  const struct {
    const char* destination;
    const char* alias;
    int error;
  } rows[] = {
      {"Server3", "alias-three", 0},
      {"SERVER3", "alias-three", 0},
      {"server3:x", "alias-three", 0},
      {"ServerX", "alias-zero", 0},
      {"Server", "alias-zero", 0},
      {"foo", "", msg::kLvrDestinationNotServer},
      {"Server5", "", msg::kLvrVaultAliasUnknown},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.destination);
    put(folder.path() + "/Daily.wyvc", taskFile(row.destination));
    std::string alias = "kept";
    try {
      EXPECT_TRUE(GetComputerAliasNameByTaskName(folder.path(), "Daily", alias, false));
      EXPECT_EQ(row.error, 0);
      EXPECT_EQ(alias, row.alias);
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      auto* i18n = dynamic_cast<VI18NError*>(error);
      ASSERT_NE(i18n, nullptr);
      EXPECT_EQ(i18n->GetMessage()->GetNumber(), row.error);
      EXPECT_EQ(alias, "kept");
    }
  }
}

TEST(ComputerAliasLookup, MissingFilesAndKeysHaveTheirOwnErrors) {
  vault_test::TempFolder folder;
  const auto errorOf = [&](const std::string& task) {
    std::string alias;
    try {
      GetComputerAliasNameByTaskName(folder.path(), task, alias, false);
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      return static_cast<VI18NError*>(error)->GetMessage()->GetNumber();
    }
    return 0;
  };
  EXPECT_EQ(errorOf("Absent"), msg::kLvrTaskFileUnreadable);
  EXPECT_EQ(errorOf("../Daily"), msg::kLvrTaskFileUnreadable);
  put(folder.path() + "/NoDest.wyvc", kHeader + std::string("Description = x\r\n"));
  EXPECT_EQ(errorOf("NoDest"), msg::kLvrTaskFileNoDestination);
  put(folder.path() + "/Daily.wyvc", taskFile("Server3"));
  EXPECT_EQ(errorOf("Daily"), msg::kLvrVaultAliasUnknown);  // no Global.wyvc
  std::string alias;
  try {
    GetComputerAliasName(folder.path(), 3, alias, false);
    ADD_FAILURE();
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    EXPECT_EQ(static_cast<VI18NError*>(error)->GetMessage()->GetNumber(),
              msg::kLvrGlobalSettingsUnreadable);
  }
}

class VaultValidationTest : public lvr_test::VaultSessionTest {
 protected:
  // A request over a session to the peer, its task files in the work folder.
  SsSession* open(const VaultPeer& peer, req& request) {
    conninfo info = vault_test::peerSessionParams(peer, lvr_test::kPassword);
    std::strcpy(info.taskName, "Daily");
    std::strcpy(info.vaultTaskName, "Daily at the vault");
    std::strcpy(info.vaultId, "V-1");
    std::strcpy(info.computerId, "C-1");
    std::strcpy(info.computerName, "alias-three");
    std::strcpy(info.taskIdString, "T-1");
    std::strcpy(info.taskVaultIdString, "V-1");
    std::strcpy(info.taskComputerIdString, "C-1");
    SsSession* session = connect(peer, &info);
    request.session = session;
    request.coninf = info;
    std::strcpy(request.safeset, "Daily");
    request.workdir = work_.path() + "/";
    return session;
  }
  void files(const std::string& destination = "Server3") {
    put(work_.path() + "/Daily.wyvc", taskFile(destination));
    put(work_.path() + "/Global.wyvc", globalFile());
  }
};

TEST_F(VaultValidationTest, ASessionWithoutAnRpcClientIsValidAndLogsNothing) {
  req request;
  EXPECT_TRUE(vmValidate(&request, true));
  SsSession bare;
  request.session = &bare;
  EXPECT_TRUE(vmValidate(&request, true));
  EXPECT_TRUE(logger_.texts.empty());
}

TEST_F(VaultValidationTest, TheVaultConfirmsTheComputerAndTheTask) {
  VaultPeer peer(lvr_test::scenario());
  files();
  req request;
  SsSession* session = open(peer, request);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(vmValidate(&request, true));
  const std::vector<std::string> computers = lvr_test::callsOf(peer, 42003);
  ASSERT_EQ(computers.size(), 1u);
  EXPECT_NE(computers[0].find(R"("hostNameAlias": "alias-three")"), std::string::npos);
  EXPECT_NE(computers[0].find(R"("compIdString": "C-1")"), std::string::npos);
  EXPECT_NE(computers[0].find(R"("agentVersion": "8.60.8791")"), std::string::npos);
  EXPECT_NE(computers[0].find(R"("networkAddress": "127.0.0.1")"), std::string::npos);
  const std::vector<std::string> tasks = lvr_test::callsOf(peer, 42009);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_NE(tasks[0].find(R"("taskName": "Daily at the vault")"), std::string::npos);
  EXPECT_NE(tasks[0].find(R"("taskIdString": "T-1")"), std::string::npos);
  const std::string numbers = csl::testing::LoggedNumbers(logger_);
  EXPECT_NE(numbers.find(std::to_string(msg::kLvrComputerValidating) + " " +
                         std::to_string(msg::kLvrTaskValidating) + " "),
            std::string::npos)
      << numbers;
  EXPECT_EQ(numbers.find(std::to_string(msg::kLvrValidationFailed)), std::string::npos);
  ss_disconnect(session, nullptr);
}

TEST_F(VaultValidationTest, EachFailingStepLogsItsCode) {
  const struct {
    const char* name;
    const char* more;
    const char* destination;
    void (*change)(conninfo&);
    int code;
    size_t computerCalls;
  } rows[] = {
      {"not a server", "", "foo", [](conninfo&) {}, msg::kLvrAliasNotFound, 0},
      {"no vault id", "", "Server3", [](conninfo& c) { c.vaultId[0] = '\0'; },
       msg::kLvrVaultIdEmpty, 0},
      {"computer refused", R"("registration": {"results": {"42003": 0}})", "Server3",
       [](conninfo&) {}, msg::kLvrComputerNotConfirmed, 1},
      {"no task id", "", "Server3", [](conninfo& c) { c.taskIdString[0] = '\0'; },
       msg::kLvrTaskIdEmpty, 1},
      {"task refused", R"("registration": {"results": {"42009": 0}})", "Server3", [](conninfo&) {},
       msg::kLvrTaskNotConfirmed, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    logger_.texts.clear();
    VaultPeer peer(lvr_test::scenario(row.more));
    files(row.destination);
    req request;
    SsSession* session = open(peer, request);
    ASSERT_NE(session, nullptr);
    row.change(request.coninf);
    logger_.texts.clear();
    EXPECT_FALSE(vmValidate(&request, false));
    const std::string expected =
        (row.code == msg::kLvrAliasNotFound ? std::to_string(msg::kLvrDestinationNotServer) + " "
                                            : std::string()) +
        std::to_string(msg::kLvrValidationFailed) + " " +
        std::to_string(msg::kLvrValidationFailedSummary) + " ";
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_), expected);
    ASSERT_GE(logger_.texts.size(), 2u);
    EXPECT_TRUE(hasParameter(logger_.texts[logger_.texts.size() - 2], row.code))
        << logger_.texts[logger_.texts.size() - 2];
    EXPECT_EQ(lvr_test::callsOf(peer, 42003).size(), row.computerCalls);
    ss_disconnect(session, nullptr);
  }
}

class VaultUploadTest : public VaultValidationTest {
 protected:
  // Gives the task file the encryption password "s3cret-key"; its stored
  // (enciphered) form, empty on failure.
  std::string storeEncryptionPassword() {
    const std::string path = work_.path() + "/Daily.wyvc";
    VTaskData task(path);
    std::string stored;
    if (task.LoadFile(path, 0) == 1 &&
        task.SetEncryptedValueCString(kTaskKeyEncPassword, "s3cret-key") == 1 &&
        task.SaveToFile(path) > 0)
      task.GetRawValue(kTaskKeyEncPassword, stored);
    return stored;
  }
  std::string uploaded(const VaultPeer& peer, const std::string& name) {
    return peer.stateFolder() + "/uploads/T-1/" + name;
  }
};

TEST_F(VaultUploadTest, WantedFilesArriveWholeInChunksOf4096) {
  VaultPeer peer(
      lvr_test::scenario(R"("registration": {"uploadList": [[2, "Schedule.cfg"], [1, "task"]]})"));
  files();
  std::string schedule(10000, '\0');
  for (size_t i = 0; i < schedule.size(); ++i) schedule[i] = static_cast<char>(i * 7 + 1);
  put(work_.path() + "/Schedule.cfg", schedule);
  std::string pelmar(300 * 1024, 'p');
  for (size_t i = 0; i < pelmar.size(); i += 97) pelmar[i] = static_cast<char>(i % 251);
  put(work_.path() + "/pelmar.cfg", pelmar);
  ASSERT_FALSE(storeEncryptionPassword().empty());
  req request;
  SsSession* session = open(peer, request);
  ASSERT_NE(session, nullptr);

  EXPECT_TRUE(vmUpload(&request)) << csl::testing::LoggedNumbers(logger_)
                                  << (logger_.texts.empty() ? "" : logger_.texts.back());

  std::vector<std::pair<long, long>> scheduleChunks;
  std::vector<std::string> order;
  for (const std::string& call : lvr_test::callsOf(peer, 420011)) {
    const size_t at = call.find(R"("filename": ")");
    const std::string name = call.substr(at + 13, call.find('"', at + 13) - at - 13);
    if (order.empty() || order.back() != name) order.push_back(name);
    if (name == "Schedule.cfg")
      scheduleChunks.emplace_back(field(call, "more"), field(call, "dataLength"));
    EXPECT_NE(call.find(R"("computerId": "alias-three")"), std::string::npos);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Schedule.cfg", "Daily.wyvc", "pelmar.cfg"}));
  EXPECT_EQ(scheduleChunks,
            (std::vector<std::pair<long, long>>{{3, 4096}, {2, 4096}, {2, 1808}, {0, 0}}));
  EXPECT_EQ(sha1sum(uploaded(peer, "Schedule.cfg")), sha1(schedule));
  EXPECT_EQ(sha1sum(uploaded(peer, "pelmar.cfg")), sha1(pelmar));
  VTaskData sent(uploaded(peer, "Daily.wyvc"));
  ASSERT_EQ(sent.LoadFile(uploaded(peer, "Daily.wyvc"), 0), 1);
  std::string value = "unset";
  sent.GetRawValue(kTaskKeyEncPassword, value);
  EXPECT_EQ(value, "");
  std::string destination;
  sent.GetValue(1001, destination);
  EXPECT_EQ(destination, "Server3");
  ss_disconnect(session, nullptr);
}

TEST_F(VaultUploadTest, ARefusedChunkOrAnUnloadableTaskFileFailsTheUpload) {
  const struct {
    const char* name;
    const char* more;
    const char* taskText;
    const char* failedFile;
  } rows[] = {
      {"second chunk refused",
       R"("registration": {"uploadList": [[2, "Schedule.cfg"]], "results": {"420011": [1, 0]}})",
       nullptr, "Schedule.cfg"},
      {"task data that does not load", R"("registration": {"uploadList": [[1, "task"]]})",
       "Backup {\r\n  not a setting\r\n", "Daily.wyvc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    logger_.texts.clear();
    VaultPeer peer(lvr_test::scenario(row.more));
    files();
    if (row.taskText != nullptr) put(work_.path() + "/Daily.wyvc", row.taskText);
    put(work_.path() + "/Schedule.cfg", std::string(10000, 's'));
    req request;
    SsSession* session = open(peer, request);
    ASSERT_NE(session, nullptr);
    logger_.texts.clear();
    EXPECT_FALSE(vmUpload(&request));
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_),
              std::to_string(msg::kLvrConfigFileUploadFailed) + " ");
    ASSERT_FALSE(logger_.severities.empty());
    EXPECT_EQ(logger_.severities.back(), csl::kSeverityWarning);
    EXPECT_TRUE(hasParameter(logger_.texts.back(), msg::kLvrUploadPartFailed))
        << logger_.texts.back();
    EXPECT_NE(logger_.texts.back().find(work_.path() + "/" + row.failedFile), std::string::npos);
    EXPECT_FALSE(fs::exists(peer.stateFolder() + "/uploads"));
    ss_disconnect(session, nullptr);
  }
}

TEST_F(VaultUploadTest, AFailedListOrAnUnknownKindIsReportedWithItsCode) {
  const struct {
    const char* more;
    int code;
  } rows[] = {
      {R"("registration": {"results": {"420013": 0}})", msg::kLvrUploadListFailed},
      {R"("registration": {"uploadList": [[4, "other"]]})", msg::kLvrUploadKindUnknown},
  };
  for (const auto& row : rows) {
    VaultPeer peer(lvr_test::scenario(row.more));
    files();
    req request;
    SsSession* session = open(peer, request);
    ASSERT_NE(session, nullptr);
    logger_.texts.clear();
    EXPECT_FALSE(vmUpload(&request));
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_),
              std::to_string(msg::kLvrConfigUploadFailed) + " ");
    EXPECT_TRUE(hasParameter(logger_.texts.back(), row.code)) << logger_.texts.back();
    EXPECT_TRUE(lvr_test::callsOf(peer, 420011).empty());
    ss_disconnect(session, nullptr);
  }
}

TEST_F(VaultUploadTest, NoUploadWithoutASessionSetUpByConnect) {
  req request;
  SsSession bare;
  request.session = &bare;
  EXPECT_FALSE(vmUpload(&request));
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_),
            std::to_string(msg::kLvrConfigUploadFailed) + " ");
}

TEST_F(VaultUploadTest, NoTraceOrLogLineHoldsThePasswordOrTheUploadedKey) {
  vault_test::TraceCapture capture;
  const bool saved = csl::TraceCategory::UTIL;
  csl::TraceCategory::UTIL = true;
  VaultPeer peer(lvr_test::scenario(R"("registration": {"uploadList": [[1, "task"]]})"));
  files();
  const std::string stored = storeEncryptionPassword();
  ASSERT_FALSE(stored.empty());
  req request;
  SsSession* session = open(peer, request);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(vmValidate(&request, true));
  EXPECT_TRUE(vmUpload(&request)) << csl::testing::LoggedNumbers(logger_)
                                  << (logger_.texts.empty() ? "" : logger_.texts.back());
  ss_disconnect(session, nullptr);
  csl::TraceCategory::UTIL = saved;
  std::string all;
  for (const std::string& line : capture.lines) all += line + "\n";
  for (const std::string& text : logger_.texts) all += text;
  for (const std::string& line : peer.events()) all += line + "\n";
  EXPECT_FALSE(all.empty());
  EXPECT_EQ(all.find(lvr_test::kPassword), std::string::npos);
  EXPECT_EQ(all.find("s3cret-key"), std::string::npos);
  EXPECT_EQ(all.find(stored), std::string::npos);
}

}  // namespace vault_validation_test
