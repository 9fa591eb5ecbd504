// Vault byte transports over loopback against their raw baselines, with
// 64 KiB packets. Goals (ratios of bytes per second within one run):
//   Transport_Tcp             >= 0.9 x Raw_SendRecv
//   Transport_EncryptedTcp    >= 0.8 x Raw_Blowfish128 (the same packets
//                                enciphered and deciphered, no socket)
//   Transport_EncryptedTls    >= 0.8 x Raw_BlowfishTls (the same packets
//                                enciphered by the same cipher into one
//                                reused buffer and written with SSL_write:
//                                the work the transport cannot avoid).
//                                Raw_TlsBulk (OpenSSL's own write loop, no
//                                Blowfish) and Transport_Tls (the transport
//                                without the extra cipher) show what TLS
//                                alone costs; Blowfish runs at about a tenth
//                                of the TLS bulk rate.
// Each runs three times; the program prints the ratios of the medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cipher/blowfish.h"
#include "csl/agent_registry.h"
#include "median_reporter.h"
#include "platform/registry.h"
#include "vault/encrypted_transport.h"
#include "vault/netxxx_socket.h"
#include "vault/tcp_transport.h"
#include "vault/tls_transport.h"

namespace {

constexpr int kPacket = 64 * 1024;

// The baselines' own TLS server writes with plain socket calls; a client
// that has gone must not end the benchmark with SIGPIPE.
const bool kSigpipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

std::vector<unsigned char> packetBytes() {
  std::vector<unsigned char> bytes(kPacket);
  for (int i = 4; i < kPacket; ++i) bytes[i] = static_cast<unsigned char>(i * 31);
  bytes[0] = 0;
  bytes[1] = static_cast<unsigned char>(kPacket >> 16);
  bytes[2] = static_cast<unsigned char>(kPacket >> 8);
  bytes[3] = static_cast<unsigned char>(kPacket);
  return bytes;
}

// A connected loopback pair: {client, server}.
std::pair<int, int> loopbackPair() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int server = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  return {client, server};
}

void done(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacket);
}

bool readAll(int fd, unsigned char* into, int n) {
  for (int have = 0; have < n;) {
    const ssize_t got = ::recv(fd, into + have, static_cast<size_t>(n - have), 0);
    if (got <= 0) return false;
    have += static_cast<int>(got);
  }
  return true;
}

void Raw_SendRecv(benchmark::State& state) {
  if (!kSigpipeIgnored) state.SkipWithError("SIGPIPE");
  auto [client, server] = loopbackPair();
  std::thread reader([fd = server] {
    std::vector<unsigned char> buffer(kPacket);
    while (readAll(fd, buffer.data(), kPacket)) {
    }
  });
  const auto packet = packetBytes();
  for (auto _ : state) ::send(client, packet.data(), kPacket, MSG_NOSIGNAL);
  ::shutdown(client, SHUT_WR);
  reader.join();
  ::close(client);
  ::close(server);
  done(state);
}
BENCHMARK(Raw_SendRecv)->UseRealTime()->Repetitions(3);

void receiveThrough(NetTransport& transport) {
  std::vector<unsigned char> buffer(kPacket);
  try {
    for (;;) transport.tcpRecv(buffer.data(), kPacket, 30);
  } catch (const TransportError&) {
  }
}

void Transport_Tcp(benchmark::State& state) {
  auto [client, server] = loopbackPair();
  TcpTransport sender(std::make_shared<NetxxxSocket>(client));
  TcpTransport receiver(std::make_shared<NetxxxSocket>(server));
  std::thread reader([&] { receiveThrough(receiver); });
  const auto packet = packetBytes();
  for (auto _ : state) sender.tcpSend(packet.data(), kPacket);
  ::shutdown(client, SHUT_WR);
  reader.join();
  done(state);
}
BENCHMARK(Transport_Tcp)->UseRealTime()->Repetitions(3);

void Raw_Blowfish128(benchmark::State& state) {
  Encryption::Blowfish128 cipher;
  (void)cipher.setPassphrase("session key text");
  const auto packet = packetBytes();
  std::vector<unsigned char> copy(kPacket);
  for (auto _ : state) {
    copy.assign(packet.begin(), packet.end());
    cipher.encrypt(copy.data() + 4, kPacket - 4);
    cipher.decrypt(copy.data() + 4, kPacket - 4);
    benchmark::DoNotOptimize(copy.data());
  }
  done(state);
}
BENCHMARK(Raw_Blowfish128)->UseRealTime()->Repetitions(3);

void Transport_EncryptedTcp(benchmark::State& state) {
  auto [client, server] = loopbackPair();
  TcpTransport senderTcp(std::make_shared<NetxxxSocket>(client));
  TcpTransport receiverTcp(std::make_shared<NetxxxSocket>(server));
  Encryption::Blowfish128 sendCipher;
  Encryption::Blowfish128 receiveCipher;
  EncryptedTransport sender(&senderTcp, &sendCipher);
  EncryptedTransport receiver(&receiverTcp, &receiveCipher);
  sender.setKey("session key text");
  receiver.setKey("session key text");
  std::thread reader([&] { receiveThrough(receiver); });
  const auto packet = packetBytes();
  for (auto _ : state) sender.tcpSend(packet.data(), kPacket);
  ::shutdown(client, SHUT_WR);
  reader.join();
  done(state);
}
BENCHMARK(Transport_EncryptedTcp)->UseRealTime()->Repetitions(3);

// A server certificate made once with the openssl command.
std::string certificateFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/bench_vault_tls_XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=bench -keyout " +
        dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    return dir;
  }();
  return folder;
}

SSL_CTX* serverContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_file(context, (certificateFolder() + "/cert.pem").c_str(),
                               SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(context, (certificateFolder() + "/key.pem").c_str(),
                              SSL_FILETYPE_PEM);
  return context;
}

// The bench's own certificate is accepted through the opt-out setting, in a
// registry of its own.
void allowUnverifiedVault() {
  char pattern[] = "/tmp/bench_vault_registry_XXXXXX";
  platform::SetRegistryFolder(::mkdtemp(pattern));
  const uint32_t one = 1;
  platform::LocalMachine().WriteValue(
      kAgentRegistryKey, "VaultTlsAllowUnverified",
      {platform::kRegDword, std::string(reinterpret_cast<const char*>(&one), 4)});
}

void drainTls(SSL_CTX* context, int fd) {
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::vector<unsigned char> buffer(16384);
    while (SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size())) > 0) {
    }
  }
  SSL_free(ssl);
}

// A TLS client writing to a draining server; writePacket runs once per
// iteration.
template <typename WritePacket>
void tlsClientLoop(benchmark::State& state, WritePacket writePacket) {
  auto [client, server] = loopbackPair();
  SSL_CTX* context = serverContext();
  std::thread reader([&] { drainTls(context, server); });
  SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(clientContext);
  SSL_set_fd(ssl, client);
  SSL_connect(ssl);
  for (auto _ : state) writePacket(ssl);
  SSL_shutdown(ssl);
  ::shutdown(client, SHUT_WR);
  reader.join();
  SSL_free(ssl);
  SSL_CTX_free(clientContext);
  SSL_CTX_free(context);
  ::close(client);
  ::close(server);
  done(state);
}

void Raw_TlsBulk(benchmark::State& state) {
  const auto packet = packetBytes();
  tlsClientLoop(state, [&](SSL* ssl) { SSL_write(ssl, packet.data(), kPacket); });
}
BENCHMARK(Raw_TlsBulk)->UseRealTime()->Repetitions(3);

// The fair baseline of Transport_EncryptedTls: Blowfish then SSL_write.
void Raw_BlowfishTls(benchmark::State& state) {
  Encryption::Blowfish128 cipher;
  (void)cipher.setPassphrase("session key text");
  const auto packet = packetBytes();
  std::vector<unsigned char> buffer(kPacket);
  tlsClientLoop(state, [&](SSL* ssl) {
    std::copy(packet.begin(), packet.end(), buffer.begin());
    cipher.encrypt(buffer.data() + 4, kPacket - 4);
    SSL_write(ssl, buffer.data(), kPacket);
  });
}
BENCHMARK(Raw_BlowfishTls)->UseRealTime()->Repetitions(3);

// The TLS transport alone (a vault over TLS usually chooses no extra cipher).
void Transport_Tls(benchmark::State& state) {
  allowUnverifiedVault();
  auto [client, server] = loopbackPair();
  SSL_CTX* context = serverContext();
  std::thread reader([&] { drainTls(context, server); });
  {
    TLSTransport tls(std::make_shared<NetxxxSocket>(client), "127.0.0.1");
    const auto packet = packetBytes();
    for (auto _ : state) tls.tcpSend(packet.data(), kPacket);
  }
  reader.join();
  SSL_CTX_free(context);
  ::close(server);
  done(state);
}
BENCHMARK(Transport_Tls)->UseRealTime()->Repetitions(3);

void Transport_EncryptedTls(benchmark::State& state) {
  allowUnverifiedVault();
  auto [client, server] = loopbackPair();
  SSL_CTX* context = serverContext();
  std::thread reader([&] { drainTls(context, server); });
  {
    TLSTransport tls(std::make_shared<NetxxxSocket>(client), "127.0.0.1");
    Encryption::Blowfish128 cipher;
    EncryptedTransport sender(&tls, &cipher);
    sender.setKey("session key text");
    const auto packet = packetBytes();
    for (auto _ : state) sender.tcpSend(packet.data(), kPacket);
  }  // the socket closes with the transport
  reader.join();
  SSL_CTX_free(context);
  ::close(server);
  done(state);
}
BENCHMARK(Transport_EncryptedTls)->UseRealTime()->Repetitions(3);

// Throughput of `measured` over that of `baseline`: every iteration moves
// one packet, so the ratio of bytes per second is that of the medians'
// times per iteration, inverted.
void printRatio(const MedianReporter& reporter, const char* measured, const char* baseline,
                double goal) {
  const auto m = reporter.medians.find(measured);
  const auto b = reporter.medians.find(baseline);
  if (m == reporter.medians.end() || b == reporter.medians.end() || m->second <= 0) return;
  const double ratio = b->second / m->second;
  if (goal > 0)
    std::printf("%s / %s (bytes per second, medians) = %.3f (goal >= %.2f): %s\n", measured,
                baseline, ratio, goal, ratio >= goal ? "met" : "NOT met");
  else
    std::printf("%s / %s (bytes per second, medians) = %.3f\n", measured, baseline, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatio(reporter, "Transport_Tcp", "Raw_SendRecv", 0.9);
  printRatio(reporter, "Transport_EncryptedTcp", "Raw_Blowfish128", 0.8);
  printRatio(reporter, "Transport_EncryptedTls", "Raw_BlowfishTls", 0.8);
  // What TLS alone costs, for scale.
  printRatio(reporter, "Transport_Tls", "Raw_TlsBulk", 0);
  benchmark::Shutdown();
  return 0;
}
