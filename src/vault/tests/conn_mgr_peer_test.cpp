// The client connection manager against the test vault in packet mode:
// plain TCP, checksums on, recovery after dropped connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/testing/test_support.h"
#include "vault/conn_mgr.h"
#include "vault/reconnect_hook.h"
#include "vault/rpc_client.h"
#include "vault/tcp_transport.h"
#include "vault/testing/scoped_hooks.h"
#include "vault/testing/stream_peer.h"
#include "vault/testing/vault_peer.h"

namespace conn_mgr_peer_test {

constexpr uint32_t kSessionId = 0x5EED0001;
constexpr uint32_t kNullOp = 0;
constexpr int32_t kReplyMs = 10000;

std::string scenario(const std::string& faults) {
  return R"({"handshake": false, "sessionId": )" + std::to_string(kSessionId) + R"(, "faults": [)" +
         faults + "]}";
}

// The number after `"key": ` in an event line; -1 when absent.
int64_t field(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\": ");
  if (at == std::string::npos) return -1;
  return std::strtoll(line.c_str() + at + key.size() + 4, nullptr, 10);
}

// The recovery events of one step.
std::vector<std::string> recovery(const vault_test::VaultPeer& peer, const std::string& step) {
  std::vector<std::string> lines;
  for (const std::string& line : peer.events("recovery")) {
    if (line.find("\"step\": \"" + step + "\"") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A storage-server session's connection manager over plain TCP to the peer,
// with an RPC handle whose socket the manager supplies.
struct Session {
  explicit Session(const vault_test::VaultPeer& peer)
      : transport(vault_test::connectLoopback(peer.vaultPort())) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(peer.vaultPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    manager.setConnInfo(&address, sizeof address);
    manager.setTransport(&transport);
    manager.sessionId = kSessionId;
    manager.reconnectWaitMs = 0;
    manager.maxReconnectAttempts = 3;
    manager.recvTimeoutSec = 20;

    const ServiceDescriptor datagram{"udp", kDatagramService, nullptr};
    sockaddr_in any{};
    any.sin_family = AF_INET;
    client =
        clnt_create(&datagram, reinterpret_cast<sockaddr*>(&any), sizeof any, 600000001, 7002, 0);
    if (client == nullptr) throw std::runtime_error("clnt_create");
    ::close(client->socket);
    client->socket = -1;
  }
  ~Session() {
    client->socket = -1;  // the manager's
    clnt_destroy(client);
  }
  int32_t nullop() {
    return manager.clnt_call(client, kNullOp, nullptr, nullptr, nullptr, nullptr, kReplyMs, false);
  }

  TcpTransport transport;
  ClntConnMgr manager;
  ClientHandle* client = nullptr;
};

std::vector<int64_t> callXids(const vault_test::VaultPeer& peer) {
  std::vector<int64_t> xids;
  for (const std::string& line : peer.calls()) xids.push_back(field(line, "xid"));
  return xids;
}

TEST(ConnMgrPeer, DropAfterTheClientsFiftiethPacketResumesWithoutGapOrRepeat) {
  vault_test::VaultPeer peer(
      scenario(R"({"fault": "closeAfterPackets", "direction": "in", "value": 50, "times": 1})"));
  Session session(peer);
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(session.nullop(), kRpcSuccess) << "call " << i;

  const auto reconnects = recovery(peer, "reconnect");
  ASSERT_EQ(reconnects.size(), 1u);
  EXPECT_EQ(field(reconnects[0], "session"), kSessionId);
  EXPECT_NE(reconnects[0].find("\"known\": true"), std::string::npos);
  const auto queries = recovery(peer, "query");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(field(queries[0], "answer"), 49);
  std::vector<int64_t> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i + 1;
  EXPECT_EQ(callXids(peer), expected);
  EXPECT_TRUE(peer.events("out-of-sequence").empty());
}

TEST(ConnMgrPeer, LostReplyComesAgainAfterTheClientsNewestPacket) {
  vault_test::VaultPeer peer(
      scenario(R"({"fault": "closeAfterPackets", "direction": "out", "value": 2, "times": 1})"));
  Session session(peer);
  EXPECT_EQ(session.nullop(), kRpcSuccess);
  EXPECT_EQ(session.nullop(), kRpcSuccess);  // its reply was lost with the connection
  EXPECT_EQ(session.nullop(), kRpcSuccess);
  const auto echoes = recovery(peer, "echo");
  ASSERT_FALSE(echoes.empty());
  EXPECT_EQ(field(echoes[0], "number"), 1);
  EXPECT_EQ(callXids(peer), (std::vector<int64_t>{1, 2, 3}));
}

TEST(ConnMgrPeer, ManyCallsKeepTheStoresWithinCapacity) {
  vault_test::VaultPeer peer(scenario(""));
  Session session(peer);
  size_t mostSent = 0;
  size_t mostReceived = 0;
  for (int i = 1; i <= 3000; ++i) {
    ASSERT_EQ(session.nullop(), kRpcSuccess) << "call " << i;
    mostSent = std::max(mostSent, session.manager.sendStore->size());
    mostReceived = std::max(mostReceived, session.manager.recvStore->size());
  }
  // Acknowledged packets are released before the store would drop any.
  const size_t capacity = session.manager.sendStore->capacity();
  EXPECT_LT(mostSent, capacity);
  EXPECT_LT(mostReceived, capacity);
  EXPECT_EQ(peer.calls().size(), 3000u);
  EXPECT_TRUE(peer.events("bad-extension").empty());
  // The client asked for acknowledgements and the vault answered them.
  size_t asked = 0;
  size_t answered = 0;
  for (const std::string& line : peer.events("packet")) {
    if (line.find("\"dir\": \"in\"") != std::string::npos &&
        line.find("[[1, ") != std::string::npos)
      ++asked;
    if (line.find("\"dir\": \"out\"") != std::string::npos &&
        line.find("[[2, ") != std::string::npos)
      ++answered;
  }
  EXPECT_GT(asked, 0u);
  EXPECT_EQ(answered, asked);
}

struct FailureRow {
  const char* name;
  std::string faults;
  int roundTrips;      // successful calls before the failing one
  int32_t attempts;    // maxReconnectAttempts
  const char* logged;  // a message number that must be logged
};

TEST(ConnMgrPeer, RecoveriesThatEndInFailure) {
  const FailureRow rows[] = {
      {"packet 1 no longer held",
       R"({"fault": "closeAfterPackets", "direction": "in", "value": 1000, "times": 1},
          {"fault": "queryAnswer", "value": 4294967295, "times": 1})",
       999, 3, "8154 "},
      {"no attempt allowed",
       R"({"fault": "closeAfterPackets", "direction": "in", "value": 2, "times": 1})", 1, 0,
       "8156 "},
      {"vault refuses the reconnection",
       R"({"fault": "closeAfterPackets", "direction": "in", "value": 2, "times": 1},
          {"fault": "refuseReconnect"})",
       1, 3, "4818 "},
      {"bad checksums before anything was received", R"({"fault": "badPayloadCrc"})", 0, 3,
       "8153 "},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    vault_test::VaultPeer peer(scenario(row.faults));
    Session session(peer);
    session.manager.maxReconnectAttempts = row.attempts;
    for (int i = 0; i < row.roundTrips; ++i) ASSERT_EQ(session.nullop(), kRpcSuccess) << i;
    csl_test::RecordingLogger logger;
    I18NMessage::ThreadLoggerOverride use(&logger);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.nullop(), kRpcCantRecv);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const std::string numbers = csl_test::LoggedNumbers(logger);
    EXPECT_NE(numbers.find(row.logged), std::string::npos) << numbers;
  }
}

TEST(ConnMgrPeer, LeavingTheReconnectionLoopEndsAWaitWithinASecond) {
  vault_test::VaultPeer peer(
      scenario(R"({"fault": "closeAfterPackets", "direction": "in", "value": 2, "times": 1})"));
  Session session(peer);
  session.manager.reconnectWaitMs = 60000;
  ASSERT_EQ(session.nullop(), kRpcSuccess);
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  const auto start = std::chrono::steady_clock::now();
  const int32_t status = [&session] {
    vault_test::ScopedReconnectionExitMode leave(kLeaveReconnectionLoop);
    return session.nullop();
  }();
  EXPECT_EQ(status, kRpcCantRecv);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_NE(csl_test::LoggedNumbers(logger).find("8155 "), std::string::npos)
      << csl_test::LoggedNumbers(logger);
  EXPECT_TRUE(recovery(peer, "reconnect").empty());
}

}  // namespace conn_mgr_peer_test
