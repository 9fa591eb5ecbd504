#include "vault/session/vsmp_interface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/vault_peer.h"
#include "../../tests/vault_test_support.h"
#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/message_ids.h"
#include "csl/operator_request.h"
#include "csl/testing/recording_logger.h"
#include "platform/registry.h"
#include "vault/random_generator.h"
#include "vault/rpc_client.h"

namespace {

using vault_test::VaultPeer;

std::string operatorScenario(int version, const std::string& faults = "") {
  return R"({"operator": {"version": )" + std::to_string(version) +
         R"(, "answers": {"42": "Tape 7 loaded", "*": "other"}})" +
         (faults.empty() ? "" : ", " + faults) + "}";
}

std::vector<std::string> vsmpCalls(const VaultPeer& peer, int procedure = -1) {
  std::vector<std::string> out;
  for (const std::string& line : peer.calls()) {
    if (line.find("\"service\": \"vsmp\"") == std::string::npos) continue;
    if (procedure < 0 ||
        line.find("\"procedure\": " + std::to_string(procedure) + ",") != std::string::npos)
      out.push_back(line);
  }
  return out;
}

bool has(const std::string& line, const std::string& text) {
  return line.find(text) != std::string::npos;
}

VsmpConnection at(const VaultPeer& peer, const std::string& host = "127.0.0.1") {
  VsmpConnection connection;
  connection.host = host;
  connection.protocol = "tcp";
  connection.port = static_cast<uint16_t>(peer.vsmpPort());
  return connection;
}

// A generator whose first draw makes a challenge of `length` bytes.
VSMPInterface::GeneratorSource challengeOf(int32_t length) {
  for (unsigned int seed = 1; seed < 100000; ++seed) {
    RandomGenerator probe;
    probe.generator().seed(seed, 0, 0);
    if (scaledDraw(probe.next(), 10, 20) != length) continue;
    return [seed] {
      auto generator = std::make_unique<RandomGenerator>();
      generator->generator().seed(seed, 0, 0);
      return generator;
    };
  }
  return nullptr;
}

class OperatorChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
  }
  void TearDown() override {
    removeOperatorRequestChannel();
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  vault_test::TempFolder registry_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(OperatorChannel, TheServiceVersionDecidesWhetherCallsAreEnciphered) {
  for (int version : {4199, 4200, 8301}) {
    SCOPED_TRACE(version);
    VaultPeer peer(operatorScenario(version));
    {
      VSMPInterface vsmp(at(peer));
      ASSERT_EQ(vsmp.Connect(), 1);
      EXPECT_EQ(vsmp.serviceVersion(), version);
      EXPECT_EQ(vsmp.Connect(), -1) << "already connected";
      std::string answer;
      EXPECT_EQ(vsmp.GetOperatorAnswer(42, answer), 1);
      EXPECT_EQ(answer, "Tape 7 loaded");
      EXPECT_EQ(vsmp.GetOperatorAnswer(7, answer), 1);
      EXPECT_EQ(answer, "other");
      EXPECT_EQ(vsmp.Disconnect(), 1);
      EXPECT_EQ(vsmp.handle(), nullptr);
    }
    const bool keyed = version >= 4200;
    const std::vector<std::string> calls = vsmpCalls(peer);
    ASSERT_EQ(calls.size(), keyed ? 5u : 4u);
    EXPECT_EQ(vsmpCalls(peer, 76).size(), keyed ? 1u : 0u);
    EXPECT_TRUE(has(calls[0], "\"procedure\": 1,") && has(calls[0], "\"enciphered\": false"));
    for (size_t i = keyed ? 2 : 1; i < calls.size(); ++i)
      EXPECT_TRUE(has(calls[i], keyed ? "\"enciphered\": true" : "\"enciphered\": false"))
          << calls[i];
    EXPECT_TRUE(has(calls.back(), "\"procedure\": 2,"));
    if (keyed) {
      const std::string& exchange = calls[1];
      EXPECT_TRUE(has(exchange, "\"enciphered\": false")) << exchange;
      EXPECT_TRUE(has(exchange, "\"challengeHasZero\": false")) << exchange;
      EXPECT_TRUE(has(exchange, "\"value\": 0}")) << exchange;
    }
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_), "");
  }
}

TEST_F(OperatorChannel, AChallengeOf26BytesIsAnnouncedAsTwoBlanksAnd1a) {
  VaultPeer peer(operatorScenario(4200));
  VSMPInterface vsmp(at(peer));
  VSMPInterface::GeneratorSource source = challengeOf(26);
  ASSERT_TRUE(source);
  vsmp.setGeneratorSource(source);
  ASSERT_EQ(vsmp.Connect(), 1);
  const std::vector<std::string> exchange = vsmpCalls(peer, 76);
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_TRUE(has(exchange[0], R"("challengeLength": 26,)")) << exchange[0];
  EXPECT_TRUE(has(exchange[0], R"("lengthField": "  1a",)")) << exchange[0];
}

TEST_F(OperatorChannel, ABadKeyExchangeFailsTheConnection) {
  struct Row {
    const char* fault;
    int message;
  } const rows[] = {
      {"keyWrongEcho", msg::kKeyExchangeWrongEcho},
      {"keyField00zz", msg::kKeyExchangeBadLength},
      {"keyReplyLong", msg::kKeyExchangeDecipher},
      {"keyLong200", msg::kKeyExchangeFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    logger_.texts.clear();
    VaultPeer peer(
        operatorScenario(4200, R"("faults": [{"fault": ")" + std::string(row.fault) + "\"}]"));
    VSMPInterface vsmp(at(peer));
    EXPECT_EQ(vsmp.Connect(), -1);
    EXPECT_EQ(vsmp.handle(), nullptr) << "nothing stays connected";
    const std::string expected =
        std::to_string(row.message) + " " + std::to_string(msg::kKeyExchangeFailed) + " ";
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_).rfind(expected, 0), 0u)
        << csl::testing::LoggedNumbers(logger_);
  }
}

TEST_F(OperatorChannel, AFailedKeyExchangeLeavesNoCipherOnTheHandle) {
  VaultPeer peer(operatorScenario(4199, R"("faults": [{"fault": "keyWrongEcho"}])"));
  VSMPInterface vsmp(at(peer));
  ASSERT_EQ(vsmp.Connect(), 1);
  ASSERT_NE(vsmp.handle(), nullptr);
  EXPECT_EQ(vsmp.getTempSessionKey(), 0);
  EXPECT_EQ(vsmp.handle()->priv->cipher, nullptr);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_), std::to_string(msg::kKeyExchangeWrongEcho) + " " +
                                                      std::to_string(msg::kKeyExchangeFailed) +
                                                      " ");
}

TEST_F(OperatorChannel, OnlyLoopbackAddressesAreConnected) {
  VaultPeer peer(operatorScenario(4200));
  for (const char* host : {"10.0.0.1", "192.0.2.1", "no-such-host.invalid"}) {
    SCOPED_TRACE(host);
    logger_.texts.clear();
    VSMPInterface vsmp(at(peer, host));
    EXPECT_EQ(vsmp.Connect(), -1);
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_),
              std::to_string(msg::kOperatorServiceConnectFailed) + " ");
  }
  EXPECT_TRUE(vsmpCalls(peer).empty());
  VSMPInterface local(at(peer, "localhost"));
  EXPECT_EQ(local.Connect(), 1);
}

TEST_F(OperatorChannel, TheRequestsLastValueTravelsFromVersion7) {
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    VaultPeer peer(operatorScenario(version));
    VSMPInterface vsmp(at(peer));
    ASSERT_EQ(vsmp.Connect(), 1);
    VSMPSetOperReqParam param;
    param.requesterId = 42;
    param.request.number = 1234;
    param.request.code = 2;
    param.request.question = "Replace the tape?";
    param.request.answers = "Yes,No";
    param.request.value = 1;
    param.request.value2 = 77;
    EXPECT_EQ(vsmp.SetOperatorRequest(param), 1);
    const std::vector<std::string> requests = vsmpCalls(peer, 17);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(
        has(requests[0],
            R"({"answers": "Yes,No", "code": 2, "number": 1234, "question": "Replace the tape?", )"
            R"("requester": 42, "value": 1, "value2": )" +
                std::string(version >= 7 ? "77" : "0") + "}"))
        << requests[0];
  }
}

TEST_F(OperatorChannel, OperatorRequestsOfTheDialogueGoThroughTheService) {
  VaultPeer peer(R"({"operator": {"version": 4200, "answers": {"*": "no"}}})");
  const uint32_t port = static_cast<uint32_t>(peer.vsmpPort());
  const std::string portBytes{static_cast<char>(port & 0xFF), static_cast<char>(port >> 8), '\0',
                              '\0'};
  ASSERT_EQ(
      platform::LocalMachine().WriteValue(kAgentRegistryKey, kAgentPortNumber,
                                          platform::RegistryValue{platform::kRegDword, portBytes}),
      0);
  installOperatorRequestChannel();
  // The operator answers once the request has reached the service.
  std::thread operatorAnswers([&peer] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vsmpCalls(peer, 17).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (signalGlobalEvent("OperResult", static_cast<unsigned>(getpid())) != 1 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_EQ(sendOperatorRequest(2, "Replace the tape?", "Yes,No", 0), 1);
  operatorAnswers.join();
  const std::vector<std::string> requests = vsmpCalls(peer, 17);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(has(requests[0], "\"enciphered\": true"));
  EXPECT_TRUE(has(requests[0], "\"requester\": " + std::to_string(getpid()) + ","));
  EXPECT_EQ(vsmpCalls(peer, 20).size(), 1u);
}

}  // namespace
