#include "vault/rpc_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cipher/enc_dispatch.h"
#include "csl/tests/test_support.h"
#include "vault/socket_helpers.h"
#include "vault_peer.h"
#include "vault_test_support.h"

namespace rpc_client_test {

using vault_test::Bytes;
using vault_test::hex;

constexpr uint32_t kOperatorProgram = 600000002;
constexpr uint32_t kOperatorVersion = 8301;

// Procedure 1's reply: first value, version, status.
struct VersionReply {
  int32_t first = -1;
  int32_t version = -1;
  int32_t status = -1;
};
bool decodeVersionReply(XdrStream* xdrs, void* value) {
  auto* r = static_cast<VersionReply*>(value);
  return xdr_int32(xdrs, &r->first) && xdr_int32(xdrs, &r->version) && xdr_int32(xdrs, &r->status);
}

// Procedure 17's arguments: requester id, then the operator request.
struct OperatorRequest {
  int32_t requester = 42;
  int32_t number = 7;
  int32_t code = 1;
  std::string question;
  std::string answers = "yes/no";
  int32_t value = 0;
  int32_t lastValue = 0;  // sent to services of level 7 and above
};
bool encodeOperatorRequest(XdrStream* xdrs, void* value) {
  auto* r = static_cast<OperatorRequest*>(value);
  return xdr_int32(xdrs, &r->requester) && xdr_int32(xdrs, &r->number) &&
         xdr_int32(xdrs, &r->code) && xdr_std_string_checked(xdrs, &r->question) &&
         xdr_std_string_checked(xdrs, &r->answers) && xdr_int32(xdrs, &r->value) &&
         xdr_int32(xdrs, &r->lastValue);
}
bool decodeStatus(XdrStream* xdrs, void* value) {
  return xdr_int32(xdrs, static_cast<int32_t*>(value));
}

// Procedure 76 in both directions: counted bytes and one word.
struct KeyExchange {
  unsigned char* bytes = nullptr;
  uint64_t length = 0;
  int32_t value = 0;
};
bool xdrKeyExchange(XdrStream* xdrs, void* value) {
  auto* k = static_cast<KeyExchange*>(value);
  return xdr_bytes_bounded(xdrs, &k->bytes, &k->length) && xdr_int32(xdrs, &k->value);
}

sockaddr_in loopback(uint16_t port, const char* host = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &a.sin_addr);
  return a;
}

ClientHandle* connectTo(const sockaddr_in& address, int32_t flags = 0) {
  ServiceDescriptor descriptor{"tcp", kStreamService, nullptr};
  return clnt_create(&descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                     kOperatorProgram, kOperatorVersion, flags);
}

// A listener for tests that need bytes no peer would send.
class RawListener {
 public:
  explicit RawListener(const char* host = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0, host);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t n = sizeof address_;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &n);
  }
  ~RawListener() {
    if (conn_ != -1) ::close(conn_);
    ::close(fd_);
  }
  const sockaddr_in& address() const { return address_; }
  // Accepts, reads one record (its first word is its length) and returns it.
  Bytes readRecord() {
    if (conn_ == -1) conn_ = ::accept(fd_, nullptr, nullptr);
    Bytes record(4);
    if (!readExactly(record.data(), 4)) return {};
    const uint32_t n = uint32_t{record[0]} << 24 | uint32_t{record[1]} << 16 |
                       uint32_t{record[2]} << 8 | record[3];
    record.resize(n);
    if (n < 4 || !readExactly(record.data() + 4, n - 4)) return {};
    return record;
  }
  void send(const Bytes& bytes) { ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

 private:
  bool readExactly(unsigned char* to, size_t n) {
    while (n > 0) {
      const ssize_t got = ::recv(conn_, to, n, 0);
      if (got <= 0) return false;
      to += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  int fd_ = -1;
  int conn_ = -1;
  sockaddr_in address_{};
};

class RpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSlice_ = clnt_sockcall_slice_ms.load();
    savedMax_ = rpc_maxmsgsize.load();
  }
  void TearDown() override {
    clnt_sockcall_slice_ms.store(savedSlice_);
    rpc_maxmsgsize.store(savedMax_);
  }
  // A handle on the peer's operator-request service.
  ClientHandle* connectToPeer(vault_test::VaultPeer& peer) {
    const sockaddr_in address = loopback(static_cast<uint16_t>(peer.vsmpPort()));
    ClientHandle* handle = connectTo(address);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  int32_t savedSlice_ = 0;
  uint32_t savedMax_ = 0;
};

TEST_F(RpcClientTest, CallsThePeerWithGrowingTransactionIds) {
  vault_test::VaultPeer peer(R"({"operator": {"version": 4199, "first": 3}})");
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);
  for (uint32_t xid = 1; xid <= 2; ++xid) {
    VersionReply reply;
    EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, decodeVersionReply, &reply), kRpcSuccess);
    EXPECT_EQ(reply.first, 3);
    EXPECT_EQ(reply.version, 4199);
    EXPECT_EQ(reply.status, 1);
    EXPECT_EQ(handle->cl_xid, xid);
  }
  OperatorRequest request;
  request.question = "Mount the next tape?";
  int32_t status = 0;
  EXPECT_EQ(clnt_sockcall(handle, 17, encodeOperatorRequest, &request, decodeStatus, &status),
            kRpcSuccess);
  EXPECT_EQ(status, 1);
  const auto calls = peer.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[0].find("\"xid\": 1"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find("\"credentials\": [0, \"\"]"), std::string::npos) << calls[0];
  EXPECT_NE(calls[2].find("\"question\": \"Mount the next tape?\""), std::string::npos) << calls[2];
  EXPECT_NE(calls[2].find("\"answers\": \"yes/no\""), std::string::npos) << calls[2];
  clnt_destroy(handle);
}

// What the client makes of each kind of answer the peer can be told to give.
// Each row's rule applies to a procedure of its own (100 + row).
TEST_F(RpcClientTest, ReplyShapesGiveTheirStatus) {
  const struct {
    const char* rule;
    int32_t status;
  } rows[] = {
      {R"("fault": "close")", kRpcClosed},
      {R"("fault": "acceptStatus", "value": 1)", kRpcProgUnavail},
      {R"("fault": "acceptStatus", "value": 2, "low": 8301, "high": 8301)", kRpcProgVersMismatch},
      {R"("fault": "acceptStatus", "value": 3)", kRpcProcUnavail},
      {R"("fault": "acceptStatus", "value": 4)", kRpcCantDecodeArgs},
      {R"("fault": "acceptStatus", "value": 5)", kRpcSystemError},
      {R"("fault": "acceptStatus", "value": 6)", kRpcCantDecodeRes},
      {R"("fault": "rejectStatus", "value": 0, "low": 2, "high": 2)", kRpcVersMismatch},
      {R"("fault": "rejectStatus", "value": 1, "authStatus": 1)", kRpcAuthError},
      {R"("fault": "rejectStatus", "value": 2)", kRpcCantDecodeRes},
  };
  std::string scenario = R"({"faults": [{"fault": "staleXid", "procedure": 1})";
  for (size_t i = 0; i < std::size(rows); ++i)
    scenario +=
        ", {" + std::string(rows[i].rule) + ", \"procedure\": " + std::to_string(100 + i) + "}";
  vault_test::VaultPeer peer(scenario + "]}");
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].rule);
    ClientHandle* handle = connectToPeer(peer);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(
        clnt_sockcall(handle, static_cast<uint32_t>(100 + i), nullptr, nullptr, nullptr, nullptr),
        rows[i].status);
    clnt_destroy(handle);
  }
  // A reply to the transaction before this one.
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, nullptr, nullptr), kRpcPriorFail);
  clnt_destroy(handle);
}

TEST_F(RpcClientTest, UnknownProcedureIsUnavailable) {
  vault_test::VaultPeer peer("{}");
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(clnt_sockcall(handle, 99, nullptr, nullptr, nullptr, nullptr), kRpcProcUnavail);
  handle->version = 8300;
  EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, nullptr, nullptr), kRpcProgVersMismatch);
  handle->version = kOperatorVersion;
  VersionReply reply;
  EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, decodeVersionReply, &reply), kRpcSuccess)
      << "a failed call leaves the handle usable";
  clnt_destroy(handle);
}

TEST_F(RpcClientTest, SilentPeerTimesOutAfterTheSlices) {
  clnt_sockcall_slice_ms.store(1000);
  vault_test::VaultPeer peer(R"({"faults": [{"fault": "silence", "procedure": 1}]})");
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);
  int32_t timeout = 3;
  clnt_control(handle, &timeout, nullptr, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, nullptr, nullptr), kRpcTimedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(2900)) << "three slices of one second";
  EXPECT_LT(waited, std::chrono::milliseconds(3900));
  clnt_destroy(handle);
}

// The wait starts again after each part: three parts 600 ms apart arrive
// within a one-second time-out.
TEST_F(RpcClientTest, ReplyInPartsIsReassembled) {
  clnt_sockcall_slice_ms.store(1000);
  vault_test::VaultPeer peer(
      R"({"operator": {"version": 8301, "first": 11}, "faults": [{"fault": "split", "procedure": 1, "value": [3, 20], "pauseMs": 600}]})");
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);
  int32_t timeout = 1;
  clnt_control(handle, &timeout, nullptr, 1);
  VersionReply reply;
  EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, decodeVersionReply, &reply), kRpcSuccess);
  EXPECT_EQ(reply.first, 11);
  EXPECT_EQ(reply.version, 8301);
  clnt_destroy(handle);
}

TEST_F(RpcClientTest, ReplyVerifierBecomesTheNextCredentials) {
  vault_test::VaultPeer peer(
      R"({"faults": [{"fault": "verifier", "procedure": 1, "times": 1, "flavour": 7, "body": "0a0b0c0d"}]})");
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);
  for (int i = 0; i < 3; ++i) {
    VersionReply reply;
    EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, decodeVersionReply, &reply), kRpcSuccess);
  }
  const auto calls = peer.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[0].find("\"credentials\": [0, \"\"]"), std::string::npos) << calls[0];
  EXPECT_NE(calls[1].find("\"credentials\": [7, \"0a0b0c0d\"]"), std::string::npos) << calls[1];
  EXPECT_NE(calls[2].find("\"credentials\": [7, \"0a0b0c0d\"]"), std::string::npos) << calls[2];
  clnt_destroy(handle);
}

TEST_F(RpcClientTest, ArgumentsLargerThanTheBufferGiveOverflow) {
  rpc_maxmsgsize.store(256);
  vault_test::VaultPeer peer("{}");
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);
  OperatorRequest request;
  request.question = std::string(300, 'q');
  int32_t status = 0;
  EXPECT_EQ(clnt_sockcall(handle, 17, encodeOperatorRequest, &request, decodeStatus, &status),
            kRpcSendOverflow);
  request.question = std::string(150, 'q');
  EXPECT_EQ(clnt_sockcall(handle, 17, encodeOperatorRequest, &request, decodeStatus, &status),
            kRpcSuccess);
  const auto calls = peer.calls();
  ASSERT_EQ(calls.size(), 1u) << "nothing was sent for the call that did not fit";
  EXPECT_NE(calls[0].find("\"xid\": 2"), std::string::npos) << calls[0];
  clnt_destroy(handle);
}

// The peer deciphers every record after the key exchange with its own
// Blowfish; the size word must stay in clear for it to find the records.
TEST_F(RpcClientTest, CipheredCallsAfterAKeyExchangeWithThePeer) {
  vault_test::VaultPeer peer("{}");
  ClientHandle* handle = connectToPeer(peer);
  ASSERT_NE(handle, nullptr);

  const char* secret = "Xq4!Lz8%Tn2&Hv6^Pb0=";
  const std::string challenge = "abcdefghijklmnopqrstuvwxyz";
  char text[64];
  std::snprintf(text, sizeof text, "%4x%s", static_cast<unsigned>(challenge.size()),
                challenge.c_str());
  Bytes request(text, text + std::strlen(text) + 1);
  auto cipher = enc_open(4, 0);
  ASSERT_TRUE(cipher);
  ASSERT_NE(cipher->open(1, secret), 0);
  cipher->crypt(request.data(), static_cast<uint32_t>(request.size()));
  KeyExchange out{request.data(), request.size(), 0};
  KeyExchange in;
  ASSERT_EQ(clnt_sockcall(handle, 76, xdrKeyExchange, &out, xdrKeyExchange, &in), kRpcSuccess);
  ASSERT_NE(cipher->open(0, secret), 0);
  cipher->crypt(in.bytes, static_cast<uint32_t>(in.length));
  std::string reply(reinterpret_cast<const char*>(in.bytes), in.length);
  reply.resize(std::strlen(reply.c_str()));
  delete[] in.bytes;
  // Three fields: four hexadecimal digits of length, then the text.
  std::vector<std::string> fields;
  for (size_t at = 0; at + 4 <= reply.size();) {
    const size_t n = std::stoul(reply.substr(at, 4), nullptr, 16);
    fields.push_back(reply.substr(at + 4, n));
    at += 4 + n;
  }
  ASSERT_EQ(fields.size(), 3u) << reply;
  EXPECT_EQ(fields[1], challenge);

  ASSERT_EQ(clnt_setcipher(handle, fields[2].c_str()), 1);
  VersionReply version;
  EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, decodeVersionReply, &version), kRpcSuccess);
  EXPECT_EQ(version.version, 8301);
  const auto calls = peer.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find("\"enciphered\": true"), std::string::npos) << calls[1];
  EXPECT_NE(calls[1].find("\"xid\": 2"), std::string::npos) << calls[1];
  EXPECT_NE(calls[1].find("\"procedure\": 1"), std::string::npos) << calls[1];
  clnt_destroy(handle);
}

TEST_F(RpcClientTest, CipherLeavesTheSizeWordInClear) {
  RawListener listener;
  ClientHandle* handle = connectTo(listener.address());
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(clnt_setcipher(handle, "pass phrase"), 1);
  int32_t result = 0;
  std::thread call([&] {
    EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, decodeStatus, &result), kRpcSuccess);
  });
  Bytes record = listener.readRecord();
  ASSERT_EQ(record.size(), 44u);
  EXPECT_EQ(hex(record).substr(0, 8), "0000002c");
  auto cipher = enc_open(4, 0);
  ASSERT_NE(cipher->open(0, "pass phrase"), 0);
  cipher->crypt(record.data() + 4, 40);
  EXPECT_EQ(hex(record).substr(8),
            "00000001"
            "00000000"
            "00000002"
            "23c34602"
            "0000206d"
            "00000001"
            "00000000000000000000000000000000");
  // The reply goes back enciphered the same way.
  Bytes reply = vault_test::fromHex(
      "00000020 00000001 00000001 00000000 00000000 00000000 00000000 00000063");
  ASSERT_NE(cipher->open(1, "pass phrase"), 0);
  cipher->crypt(reply.data() + 4, 28);
  listener.send(reply);
  call.join();
  EXPECT_EQ(result, 99);
  clnt_destroy(handle);
}

TEST_F(RpcClientTest, PassPhraseLongerThanTheFieldIsRefused) {
  RawListener listener;
  ClientHandle* handle = connectTo(listener.address());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(clnt_setcipher(handle, std::string(128, 'p').c_str()), 1);
  EXPECT_NE(handle->priv->cipher, nullptr);
  EXPECT_EQ(clnt_setcipher(handle, std::string(129, 'p').c_str()), 0);
  EXPECT_EQ(handle->priv->cipher, nullptr) << "no cipher is left attached";
  EXPECT_EQ(handle->priv->passPhrase[0], '\0');
  EXPECT_EQ(clnt_setcipher(handle, "again"), 1);
  EXPECT_EQ(clnt_clearcipher(handle), 1);
  EXPECT_EQ(handle->priv->cipher, nullptr);
  clnt_destroy(handle);
}

// A size word the buffer cannot hold, or below any reply, ends the call at
// once instead of waiting for bytes that never come.
TEST_F(RpcClientTest, ImpossibleReplySizesFailAtOnce) {
  rpc_maxmsgsize.store(1024);
  for (const char* first : {"ffffffff", "00000401", "00000008", "00000000"}) {
    SCOPED_TRACE(first);
    RawListener listener;
    ClientHandle* handle = connectTo(listener.address());
    ASSERT_NE(handle, nullptr);
    int32_t result = 0;
    std::thread call([&] {
      EXPECT_EQ(clnt_sockcall(handle, 1, nullptr, nullptr, decodeStatus, &result),
                kRpcCantDecodeRes);
    });
    listener.readRecord();
    listener.send(vault_test::fromHex(std::string(first) + "00000001 00000001 00000000"));
    call.join();
    clnt_destroy(handle);
  }
}

TEST_F(RpcClientTest, ControlRequestsAdjustSizes) {
  rpc_maxmsgsize.store(8192);
  const struct {
    int request;
    uint64_t value;
    uint64_t send;
    uint64_t receive;
    int32_t stream;
  } rows[] = {
      {14, 0, 8192, 8192, 8192},      // 0 changes nothing
      {14, 16384, 8192, 8192, 8192},  // never raised
      {14, 4096, 4096, 8192, 4096},
      {13, 4096, 8192, 4096, 8192},  // the stream follows the send size only
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.request) + " " + std::to_string(row.value));
    RawListener listener;
    ClientHandle* handle = connectTo(listener.address());
    ASSERT_NE(handle, nullptr);
    uint64_t value = row.value;
    EXPECT_EQ(clnt_control(handle, &value, nullptr, row.request), 1);
    uint64_t send = 0;
    uint64_t receive = 0;
    clnt_control(handle, &send, nullptr, 4);
    clnt_control(handle, &receive, nullptr, 3);
    EXPECT_EQ(send, row.send);
    EXPECT_EQ(receive, row.receive);
    EXPECT_EQ(handle->priv->stream.size, row.stream);
    clnt_destroy(handle);
  }
}

TEST_F(RpcClientTest, ControlValuesAndSocketOwnership) {
  RawListener listener;
  ClientHandle* handle = connectTo(listener.address());
  ASSERT_NE(handle, nullptr);
  int32_t value = 1234;
  clnt_control(handle, &value, nullptr, 9);
  value = 0;
  clnt_control(handle, &value, nullptr, 10);
  EXPECT_EQ(value, 1234);
  int sock = -1;
  clnt_control(handle, &sock, nullptr, 5);
  EXPECT_EQ(sock, handle->socket);
  clnt_setvers(handle, 7);
  EXPECT_EQ(handle->priv->stream.vers, 7);
  clnt_control(handle, nullptr, nullptr, 8);  // keep the socket
  clnt_destroy(handle);
  EXPECT_NE(::fcntl(sock, F_GETFD), -1) << "kept open";
  ::close(sock);

  handle = connectTo(listener.address());
  ASSERT_NE(handle, nullptr);
  clnt_control(handle, &sock, nullptr, 5);
  clnt_destroy(handle);
  EXPECT_EQ(::fcntl(sock, F_GETFD), -1) << "closed with the handle";
}

TEST_F(RpcClientTest, LocalAddressOfTheHandle) {
  const sockaddr_in address = loopback(9);
  ServiceDescriptor descriptor{"udp", kDatagramService, nullptr};
  ClientHandle* handle = clnt_create(&descriptor, reinterpret_cast<const sockaddr*>(&address),
                                     sizeof address, 1, 1, 0);
  ASSERT_NE(handle, nullptr);
  sockaddr_in local = loopback(0, "127.0.0.2");
  ASSERT_EQ(::bind(handle->socket, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  char text[16];
  EXPECT_EQ(clnt_getlocaladdress(handle, text, sizeof text), 1);
  EXPECT_STREQ(text, "127.0.0.2");
  char small[15] = "x";
  EXPECT_EQ(clnt_getlocaladdress(handle, small, sizeof small), 0);
  clnt_destroy(handle);
}

TEST_F(RpcClientTest, CreateFailures) {
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  const sockaddr_in address = loopback(9);
  ServiceDescriptor descriptor{"tcp", kStreamService, nullptr};
  EXPECT_EQ(
      clnt_create(nullptr, reinterpret_cast<const sockaddr*>(&address), sizeof address, 1, 1, 0),
      nullptr);
  EXPECT_EQ(clnt_create_error.load(), kRpcUnknownProto);
  EXPECT_EQ(clnt_create(&descriptor, nullptr, 0, 1, 1, 0), nullptr);
  EXPECT_EQ(clnt_create_error.load(), kRpcUnknownAddr);
  EXPECT_TRUE(logger.texts.empty());

  // A closed port: the refusal is logged at severity 3, or 2 when asked.
  const int probe = netxxx_socket("tcp");
  sockaddr_in any = loopback(0);
  ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any);
  socklen_t n = sizeof any;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &n);
  ::close(probe);
  EXPECT_EQ(connectTo(any), nullptr);
  EXPECT_EQ(connectTo(any, kCreateQuietConnect), nullptr);
  ASSERT_EQ(logger.texts.size(), 2u);
  EXPECT_EQ(logger.severities, (std::vector<int>{3, 2}));
  EXPECT_NE(logger.texts[0].find("<M ID=\"4103\""), std::string::npos);
  EXPECT_NE(logger.texts[0].find("<P T=\"5\">161</P>"), std::string::npos) << logger.texts[0];

  ServiceDescriptor badName{"Tcp", kStreamService, nullptr};
  EXPECT_EQ(clnt_create(&badName, reinterpret_cast<const sockaddr*>(&any), sizeof any, 1, 1, 0),
            nullptr);
  ServiceDescriptor badType{"tcp", 3, nullptr};
  EXPECT_EQ(clnt_create(&badType, reinterpret_cast<const sockaddr*>(&any), sizeof any, 1, 1, 0),
            nullptr);
}

TEST_F(RpcClientTest, DatagramHandleTakesTheLibraryDatagramSize) {
  char description[32];
  ASSERT_EQ(netxxx_loadwinsock(description, sizeof description), 1);
  const sockaddr_in address = loopback(9);
  ServiceDescriptor descriptor{"udp", kDatagramService, "second"};
  ClientHandle* handle = clnt_create(&descriptor, reinterpret_cast<const sockaddr*>(&address),
                                     sizeof address, 5, 6, 0);
  ASSERT_NE(handle, nullptr);
  uint64_t send = 0;
  clnt_control(handle, &send, nullptr, 4);
  EXPECT_EQ(send, socketLibraryMaxDatagram());
  EXPECT_EQ(handle->protocolName, "udp");
  EXPECT_EQ(handle->secondText, "second");
  clnt_destroy(handle);
}

}  // namespace rpc_client_test
