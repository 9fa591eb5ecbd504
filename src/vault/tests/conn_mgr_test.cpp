// The client connection manager: acknowledgements and stores on a scripted
// transport, RPC calls over packets, and recovery against the test vault.
#include "vault/conn_mgr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/testing/test_support.h"
#include "patterns/testing/manual_time.h"
#include "vault/netxxx_socket.h"
#include "vault/reconnect_hook.h"
#include "vault/rpc_client.h"
#include "vault/tcp_transport.h"
#include "vault/testing/stream_peer.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"

namespace conn_mgr_test {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

// A transport that records what is sent and hands out queued packets; an
// empty queue answers like a receive time-out. Its socket is one end of a
// socket pair, readable once `makeReadable` wrote to the other end.
class ScriptedTransport : public NetTransport {
 public:
  ScriptedTransport() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair");
    socket_ = std::make_shared<NetxxxSocket>(ends[0]);
    other_ = ends[1];
  }
  ~ScriptedTransport() override { ::close(other_); }
  int tcpSend(const void* data, int length) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    sent.emplace_back(bytes, bytes + length);
    return length;
  }
  int tcpRecv(void* buffer, int bufferLength, int) override {
    if (queue.empty()) throw TransportError(102, 0, kSocketTimedOut);
    Bytes next = queue.front();
    queue.pop_front();
    if (static_cast<int>(next.size()) > bufferLength)
      throw TransportError(104, 0, static_cast<int>(next.size()));
    std::memcpy(buffer, next.data(), next.size());
    return static_cast<int>(next.size());
  }
  int setSocket(std::shared_ptr<VSocket> socket) override {
    socket_ = std::move(socket);
    return 1;
  }
  VSocket* getSocket() override { return socket_.get(); }
  bool isSecure() override { return secure; }
  void makeReadable() { ASSERT_EQ(::write(other_, "x", 1), 1); }

  std::deque<Bytes> queue;
  std::vector<Bytes> sent;
  bool secure = false;

 private:
  std::shared_ptr<VSocket> socket_;
  int other_ = -1;
};

uint32_t wordAt(const Bytes& b, size_t offset) {
  return static_cast<uint32_t>(b[offset]) << 24 | static_cast<uint32_t>(b[offset + 1]) << 16 |
         static_cast<uint32_t>(b[offset + 2]) << 8 | b[offset + 3];
}

// A packet as the vault sends it, checksums included.
Bytes vaultPacket(uint32_t number, const Bytes& payload,
                  const std::vector<HeaderExtension::Entry>& entries = {}) {
  Bytes extension;
  for (const auto& e : entries) {
    for (uint32_t word : {e.code, e.value}) {
      for (int shift = 24; shift >= 0; shift -= 8)
        extension.push_back(static_cast<unsigned char>(word >> shift));
    }
  }
  const unsigned char none = 0;
  const Packet packet =
      Packet::create(payload.empty() ? &none : payload.data(), static_cast<int32_t>(payload.size()),
                     number, PCK_COMPUTE_CRC, extension.empty() ? nullptr : extension.data(),
                     static_cast<uint32_t>(extension.size()));
  return Bytes(packet.data(), packet.data() + packet.length());
}

// The entries of a sent packet's header extension.
std::vector<std::pair<uint32_t, uint32_t>> entriesOf(const Bytes& packet) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (uint32_t at = 24; at + 8 <= wordAt(packet, 4); at += 8)
    entries.emplace_back(wordAt(packet, at), wordAt(packet, at + 4));
  return entries;
}

// A successful reply without results: size, xid, reply, accepted, null
// verifier (flavour, length), status 0.
Bytes successReply(uint32_t xid) {
  Bytes reply = fromHex("0000001c 00000000 00000001 00000000 00000000 00000000 00000000");
  for (int i = 0; i < 4; ++i) reply[4 + i] = static_cast<unsigned char>(xid >> (24 - 8 * i));
  return reply;
}

// An RPC handle whose socket field the connection manager fills in.
struct PacketHandle {
  PacketHandle() {
    const ServiceDescriptor datagram{"udp", kDatagramService, nullptr};
    sockaddr_in any{};
    any.sin_family = AF_INET;
    handle =
        clnt_create(&datagram, reinterpret_cast<sockaddr*>(&any), sizeof any, 600000001, 7002, 0);
    if (handle == nullptr) throw std::runtime_error("clnt_create");
    ::close(handle->socket);
    handle->socket = -1;
  }
  ~PacketHandle() {
    handle->socket = -1;
    clnt_destroy(handle);
  }
  ClientHandle* handle = nullptr;
};

// Stores packets 1..n in a store as if they had been sent.
void fill(PacketFactory& store, uint32_t n) {
  const unsigned char byte = 7;
  for (uint32_t i = store.lastStoredNumber() + 1; i <= n; ++i) {
    store.store(std::make_shared<Packet>(Packet::create(&byte, 1, i, PCK_COMPUTE_CRC, nullptr, 0)),
                PCK_COMPUTE_CRC);
  }
}

TEST(ConnMgrCapacity, WindowSizesGiveTheirStoreCapacity) {
  struct Row {
    int32_t window;
    uint32_t capacity;
  } rows[] = {{2097152, 945}, {3000000, 1350}, {497819, 225},
              {0, 225},       {497820, 225},   {531008, 240}};
  for (const Row& row : rows)
    EXPECT_EQ(packetStoreCapacityFor(row.window), row.capacity) << row.window;
  EXPECT_EQ(getPacketStoreCapacity(), 945u);  // nothing configured
}

TEST(ConnMgrAck, WorkedExchangeReleasesAThirdAndAnswersTheAnswer) {
  ScriptedTransport transport;
  ClntConnMgr manager;
  manager.setTransport(&transport);
  ASSERT_EQ(manager.sendStore->capacity(), 945u);
  fill(*manager.sendStore, 400);

  bool needsResponse = false;
  const Bytes payload = {1, 2, 3, 4};
  EXPECT_EQ(manager.cmsend(payload.data(), 4, 0, 0, &needsResponse, 0, 0), 4);
  EXPECT_TRUE(needsResponse);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(wordAt(transport.sent[0], 8), 401u);
  EXPECT_EQ(entriesOf(transport.sent[0]), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 400}}));

  transport.queue.push_back(vaultPacket(1, {9, 9}, {{2, 398}}));
  unsigned char buffer[16] = {};
  int isOOB = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(manager.cmrecv(buffer, sizeof buffer, 0, &isOOB, 0, 0), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(900));  // 60 ms: no pause
  EXPECT_FALSE(manager.sendStore->contains(315));
  EXPECT_TRUE(manager.sendStore->contains(316));
  EXPECT_EQ(manager.sendStore->size(), 86u);

  EXPECT_EQ(manager.cmsend(payload.data(), 4, 0, 0, &needsResponse, 0, 0), 4);
  EXPECT_FALSE(needsResponse);
  EXPECT_EQ(entriesOf(transport.sent[1]), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}}));
}

TEST(ConnMgrAck, ReleaseLimitsAndRequestThreshold) {
  // n below the oldest erases nothing; n above the top erases up to the limit.
  struct Row {
    uint32_t held;
    uint32_t n;
    uint32_t oldestAfter;
  } rows[] = {{400, 0, 1}, {400, 5000, 316}, {700, 5000, 630}, {300, 300, 1}, {700, 100, 101}};
  for (const Row& row : rows) {
    ClntConnMgr manager;
    fill(*manager.sendStore, row.held);
    manager.releaseAckedSentPackets(row.n);
    const uint32_t oldest = row.held - static_cast<uint32_t>(manager.sendStore->size()) + 1;
    EXPECT_EQ(oldest, row.oldestAfter) << row.held << " " << row.n;
  }

  ScriptedTransport transport;
  ClntConnMgr manager;
  manager.setTransport(&transport);
  bool needsResponse = true;
  EXPECT_EQ(manager.cmsend(nullptr, 0, 0, 0, &needsResponse, 0, 0), 0);  // nothing to send
  EXPECT_TRUE(transport.sent.empty());
  fill(*manager.sendStore, 314);
  const unsigned char byte = 1;
  manager.cmsend(&byte, 1, 0, 0, &needsResponse, 0, 0);  // 314 held: no request
  EXPECT_TRUE(entriesOf(transport.sent.back()).empty());
  manager.skipNextAckRequest = true;
  manager.cmsend(&byte, 1, 0, 0, &needsResponse, 0, 0);  // skipped once
  EXPECT_TRUE(entriesOf(transport.sent.back()).empty());
  manager.cmsend(&byte, 1, 0, 0, &needsResponse, 0, 0);
  EXPECT_EQ(entriesOf(transport.sent.back()),
            (std::vector<std::pair<uint32_t, uint32_t>>{{1, 316}}));
}

TEST(ConnMgrAck, AcknowledgementsThrottleInWholeSeconds) {
  struct Row {
    uint32_t stored;
    uint32_t acknowledged;
    std::chrono::seconds slept;
  } const rows[] = {
      {10, 11, std::chrono::seconds(9)},   // not held: 945 * 10 / 1000
      {100, 50, std::chrono::seconds(1)},  // 50 behind: 1000 ms
      {100, 90, std::chrono::seconds(0)},  // 10 behind: 200 ms, under a second
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.stored) + " " + std::to_string(row.acknowledged));
    patterns::testing::ManualTime time;
    ClntConnMgr manager;
    manager.timings.clock = &time;
    fill(*manager.sendStore, row.stored);
    manager.throttleOnAck(row.acknowledged);
    EXPECT_EQ(time.Elapsed(), row.slept);
  }
}

TEST(ConnMgrRecv, DuplicatesOutOfBandAndLongExtensions) {
  ScriptedTransport transport;
  ClntConnMgr manager;
  manager.setTransport(&transport);
  unsigned char buffer[8];
  int isOOB = 0;

  transport.queue.push_back(vaultPacket(1, {1, 2, 3}));
  EXPECT_EQ(manager.cmrecv(buffer, sizeof buffer, 0, &isOOB, 0, 0), 3);

  // The same number again: dropped, the buffer untouched.
  std::memset(buffer, 0xEE, sizeof buffer);
  transport.queue.push_back(vaultPacket(1, {4, 5, 6}));
  EXPECT_EQ(manager.cmrecv(buffer, sizeof buffer, 0, &isOOB, 0, 0), 0);
  EXPECT_EQ(hex(buffer, sizeof buffer), "eeeeeeeeeeeeeeee");
  EXPECT_EQ(isOOB, 0);

  // Header only: out of band, not stored.
  transport.queue.push_back(vaultPacket(1, {}, {{1, 1}}));
  EXPECT_EQ(manager.cmrecv(buffer, sizeof buffer, 0, &isOOB, 0, 0), 0);
  EXPECT_EQ(isOOB, 1);
  EXPECT_EQ(manager.recvStore->lastStoredNumber(), 1u);

  // Three entries: all act, the answers of the first two leave.
  transport.queue.push_back(vaultPacket(2, {7}, {{1, 2}, {0, 0}, {1, 2}}));
  isOOB = 0;
  EXPECT_EQ(manager.cmrecv(buffer, sizeof buffer, 0, &isOOB, 0, 0), 1);
  bool needsResponse = false;
  EXPECT_EQ(manager.cmsend(nullptr, 0, 0, 1, &needsResponse, 0, 0), 0);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(entriesOf(transport.sent[0]),
            (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {1, 0}}));
  EXPECT_EQ(wordAt(transport.sent[0], 0), wordAt(transport.sent[0], 4));  // header only
  EXPECT_TRUE(needsResponse);

  // A payload one byte longer than the buffer fails the receive and starts
  // the recovery, here allowed no attempt.
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  manager.maxReconnectAttempts = 0;
  transport.queue.push_back(vaultPacket(3, Bytes(9, 1)));
  EXPECT_EQ(manager.cmrecv(buffer, sizeof buffer, 0, &isOOB, 0, 0), -1);
  EXPECT_EQ(csl_test::LoggedNumbers(logger), "4817 8156 ");
}

TEST(ConnMgrSend, SecureTransportsCarryNoChecksums) {
  ScriptedTransport transport;
  transport.secure = true;
  ClntConnMgr manager;
  EXPECT_TRUE(manager.setTransport(&transport));
  const unsigned char byte = 5;
  bool needsResponse = false;
  EXPECT_EQ(manager.cmsend(&byte, 1, 0, 0, &needsResponse, 0, 0), 1);
  // Length 25, header 24, number 1, the constant 1, both checksums 0.
  EXPECT_EQ(hex(transport.sent[0]),
            "000000190000001800000001000000010000000000000000"
            "05");
}

TEST(ConnMgrSend, AddressOfAnotherLengthIsRefused) {
  ClntConnMgr manager;
  const unsigned char address[16] = {};
  EXPECT_THROW(manager.setConnInfo(address, 8), VI18NError);
  EXPECT_NO_THROW(manager.setConnInfo(address, 16));
}

// --- RPC calls on the scripted transport ------------------------------------

TEST(ConnMgrCall, ReplySplitOverPacketsWithAnOutOfBandPacketBetween) {
  ScriptedTransport transport;
  transport.makeReadable();
  ClntConnMgr manager;
  manager.setTransport(&transport);
  PacketHandle client;
  const Bytes reply = successReply(1);
  transport.queue.push_back(vaultPacket(1, Bytes(reply.begin(), reply.begin() + 10)));
  transport.queue.push_back(vaultPacket(1, {}, {{3, 0}}));
  transport.queue.push_back(vaultPacket(2, Bytes(reply.begin() + 10, reply.begin() + 20)));
  transport.queue.push_back(vaultPacket(3, Bytes(reply.begin() + 20, reply.end())));
  EXPECT_EQ(manager.clnt_call(client.handle, 0, nullptr, nullptr, nullptr, nullptr, 1000, false),
            kRpcSuccess);
  EXPECT_TRUE(transport.queue.empty());
  ASSERT_EQ(transport.sent.size(), 1u);
  // The call: size, xid 1, call, version 2, program, version, procedure 0,
  // two null authentication blocks.
  EXPECT_EQ(hex(transport.sent[0]).substr(48),
            "0000002c000000010000000000000002"
            "23c3460100001b5a00000000"
            "0000000000000000"
            "0000000000000000");
}

TEST(ConnMgrCall, StaleTransactionIdsAndReplylessCalls) {
  struct Row {
    uint32_t procedure;
    std::vector<uint32_t> replyXids;
    int32_t status;
  } rows[] = {{0, {7}, kRpcPriorFail}, {20, {7, 8}, kRpcSuccess}};
  for (const Row& row : rows) {
    ScriptedTransport transport;
    transport.makeReadable();
    ClntConnMgr manager;
    manager.setTransport(&transport);
    PacketHandle client;
    client.handle->cl_xid = 7;
    uint32_t number = 1;
    for (uint32_t xid : row.replyXids)
      transport.queue.push_back(vaultPacket(number++, successReply(xid)));
    EXPECT_EQ(manager.clnt_call(client.handle, row.procedure, nullptr, nullptr, nullptr, nullptr,
                                1000, false),
              row.status)
        << row.procedure;
    EXPECT_TRUE(transport.queue.empty());
  }

  // Replyless: without an acknowledgement pending nothing is awaited; with
  // one, any packet ends the call.
  ScriptedTransport transport;
  transport.makeReadable();
  ClntConnMgr manager;
  manager.setTransport(&transport);
  PacketHandle client;
  EXPECT_EQ(manager.clnt_call(client.handle, 30, nullptr, nullptr, nullptr, nullptr, 1000, true),
            kRpcSuccess);
  EXPECT_EQ(transport.sent.size(), 1u);
  transport.queue.push_back(vaultPacket(1, {}, {{1, 1}}));
  unsigned char buffer[4];
  int isOOB = 0;
  manager.cmrecv(buffer, sizeof buffer, 0, &isOOB, 0, 0);  // the vault asks for an answer
  transport.queue.push_back(vaultPacket(1, {}, {{3, 0}}));
  EXPECT_EQ(manager.clnt_call(client.handle, 30, nullptr, nullptr, nullptr, nullptr, 1000, true),
            kRpcSuccess);
  EXPECT_TRUE(transport.queue.empty());
}

TEST(ConnMgrCall, ClosingProceduresSuspendTheAcknowledgements) {
  for (uint32_t procedure = 20; procedure <= 24; ++procedure) {
    ScriptedTransport transport;
    transport.makeReadable();
    ClntConnMgr manager;
    manager.setTransport(&transport);
    fill(*manager.sendStore, 400);  // would ask for an acknowledgement
    PacketHandle client;
    transport.queue.push_back(vaultPacket(1, successReply(1)));
    EXPECT_EQ(manager.clnt_call(client.handle, procedure, nullptr, nullptr, nullptr, nullptr, 1000,
                                false),
              kRpcSuccess);
    EXPECT_TRUE(manager.ackSuspended);
    EXPECT_EQ(wordAt(transport.sent[0], 4), 24u) << procedure;
  }
}

TEST(ConnMgrCall, TimeToWaitForServer) {
  struct Row {
    int32_t attempts, waitMs, timeout, budget;
  } rows[] = {{3, 1000, 500, 1000},
              {3, 1000, 100, 200},
              {60, 60000, 90000, 180000},
              {60, 60000, 30000, 180000},
              {100000, 3600000, 10, INT32_MAX}};
  for (const Row& row : rows) {
    ClntConnMgr manager;
    manager.maxReconnectAttempts = row.attempts;
    manager.reconnectWaitMs = row.waitMs;
    EXPECT_EQ(manager.getTimeToWaitForServer(row.timeout), row.budget)
        << row.attempts << " " << row.waitMs;
  }
}

TEST(ConnMgrCall, ReadBlockBudgetEndsWaitsThenRenews) {
  ScriptedTransport transport;  // never readable
  ClntConnMgr manager;
  manager.setTransport(&transport);
  manager.maxReconnectAttempts = 60;
  manager.reconnectWaitMs = 100;  // budget 300 ms = six waits of 50
  PacketHandle client;
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  ReadBlockWait wait;
  manager.readBlockWait = &wait;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(manager.clnt_call(client.handle, 9, nullptr, nullptr, nullptr, nullptr, 50, false),
              kRpcEndReadBlk);
  }
  EXPECT_TRUE(transport.sent.empty());  // a read block sends nothing
  // The sixth wait uses the budget up: 4830, a new budget, and on to the
  // receive (which times out here with nothing ever received).
  EXPECT_EQ(manager.clnt_call(client.handle, 9, nullptr, nullptr, nullptr, nullptr, 50, false),
            kRpcCantRecv);
  const std::string numbers = csl_test::LoggedNumbers(logger);
  EXPECT_NE(numbers.find("4830 "), std::string::npos) << numbers;
  EXPECT_EQ(numbers.find("4831 "), std::string::npos) << numbers;
  EXPECT_EQ(wait.readBlockBudgetMs.load(), 300);
  EXPECT_EQ(wait.readBlockWaitedMs.load(), 0);
  EXPECT_EQ(ReadBlockWait::Process().readBlockBudgetMs.load(), 0);
}

TEST(ConnMgrCall, LongReadBlockWaitsReportEveryThreeMinutes) {
  struct Row {
    int32_t budgetBefore;
    const char* remaining;
  } rows[] = {{180020, R"(<P T="3">3</P><P T="3">3</P><P T="0">minute(s)</P>)"},
              {179020, R"(<P T="3">3</P><P T="3">179</P><P T="0">second(s)</P>)"}};
  for (const Row& row : rows) {
    ScriptedTransport transport;
    ClntConnMgr manager;
    manager.setTransport(&transport);
    PacketHandle client;
    csl_test::RecordingLogger logger;
    I18NMessage::ThreadLoggerOverride use(&logger);
    ReadBlockWait wait;
    wait.readBlockBudgetMs = row.budgetBefore;
    wait.readBlockWaitedMs = 180000 - 20;
    manager.readBlockWait = &wait;
    EXPECT_EQ(manager.clnt_call(client.handle, 9, nullptr, nullptr, nullptr, nullptr, 20, false),
              kRpcEndReadBlk);
    ASSERT_EQ(csl_test::LoggedNumbers(logger), "4831 ");
    EXPECT_NE(logger.texts[0].find(row.remaining), std::string::npos) << logger.texts[0];
  }
}

}  // namespace conn_mgr_test
