// The console tunnel against its ceilings, each measured in the same run.
// Goals:
//   Gzip_Wrap/1MiB         within 1.25 x Ceiling_Compress2 (compress2 at
//                          level 6 on the same inner frame)
//   Tunnel_RoundTrip/n     within 1.25 x Ceiling_TlsRoundTrip/n (raw
//                          SSL_write and SSL_read of the same frame bytes,
//                          length included, with a select before each read,
//                          against the same echo server)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/zad_connection_manager.h"
#include "console/zad_message.h"

namespace {

const bool kSigpipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

std::vector<std::uint8_t> envelope(std::size_t size) {
  static const char kText[] =
      "<SOAP-ENV:Envelope><SOAP-ENV:Body><vorn:reportJobStatus><status><jobId>4711</jobId>"
      "<state>RUNNING</state><bytes>123456789</bytes></status></vorn:reportJobStatus>";
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(kText[i % 150]);
  return bytes;
}

void Gzip_Wrap(benchmark::State& state) {
  const auto inner = ZAD::frameBytes(ZAD::SOAP_RESPONSE, envelope(1 << 20));
  for (auto _ : state) {
    std::vector<std::uint8_t> frame = inner;
    ZAD::GzipMessage message;
    message.compressMsg(frame);
    benchmark::DoNotOptimize(message.msgPayload.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inner.size()));
}
BENCHMARK(Gzip_Wrap)->Unit(benchmark::kMillisecond)->UseRealTime();

void Ceiling_Compress2(benchmark::State& state) {
  const auto inner = ZAD::frameBytes(ZAD::SOAP_RESPONSE, envelope(1 << 20));
  std::vector<Bytef> out(compressBound(static_cast<uLong>(inner.size())));
  for (auto _ : state) {
    uLongf length = static_cast<uLongf>(out.size());
    compress2(out.data(), &length, inner.data(), static_cast<uLong>(inner.size()), 6);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inner.size()));
}
BENCHMARK(Ceiling_Compress2)->Unit(benchmark::kMillisecond)->UseRealTime();

// An RSA key and certificate made once with the openssl command; the proxy
// and the agent use the same pair.
struct Credentials {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  std::string folder;
};
const Credentials& credentials() {
  static const Credentials made = [] {
    Credentials c;
    char pattern[] = "/tmp/bench_zad_XXXXXX";
    c.folder = ::mkdtemp(pattern);
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=bench "
        "-keyout " +
        c.folder + "/key.pem -out " + c.folder + "/cert.pem 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    FILE* file = std::fopen((c.folder + "/key.pem").c_str(), "r");
    c.key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    file = std::fopen((c.folder + "/cert.pem").c_str(), "r");
    c.certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return c;
  }();
  return made;
}

void setNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool readAll(SSL* ssl, std::uint8_t* into, int n) {
  for (int have = 0; have < n;) {
    const int got = SSL_read(ssl, into + have, n - have);
    if (got <= 0) return false;
    have += got;
  }
  return true;
}

// A proxy on loopback: optionally the greeting and CONNECT/OKAY exchange,
// then it echoes every frame.
class EchoProxy {
 public:
  explicit EchoProxy(bool handshake) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, handshake] { Serve(handshake); });
  }
  ~EchoProxy() {
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void Serve(bool handshake) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    setNoDelay(fd);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, credentials().certificate);
    SSL_CTX_use_PrivateKey(context, credentials().key);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    std::uint8_t greeting[4];
    bool ok = SSL_accept(ssl) == 1;
    if (ok && handshake) {
      ok = SSL_write(ssl, "ZAD\x08", 4) == 4 && readAll(ssl, greeting, 4) &&
           SSL_write(ssl, "ZAD\x07", 4) == 4;
    }
    std::vector<std::uint8_t> frame;
    for (bool first = handshake; ok; first = false) {
      std::uint8_t length[4];
      if (!readAll(ssl, length, 4)) break;
      const std::uint32_t n = ntohl(*reinterpret_cast<std::uint32_t*>(length));
      frame.resize(4 + n);
      std::memcpy(frame.data(), length, 4);
      if (!readAll(ssl, frame.data() + 4, static_cast<int>(n))) break;
      if (first) {
        const auto okay = ZAD::frameBytes(ZAD::OKAY, {'x', 0});
        ok = SSL_write(ssl, okay.data(), static_cast<int>(okay.size())) > 0;
      } else {
        ok = SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) > 0;
      }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

void Tunnel_RoundTrip(benchmark::State& state) {
  if (!kSigpipeIgnored) state.SkipWithError("SIGPIPE");
  EchoProxy proxy(true);
  ZAD::ZadTlsTrust trust;
  trust.allowUnverified = true;
  ZAD::ZadConnectionManager manager({{1, 0}}, "127.0.0.1", proxy.port(), trust);
  std::string agentid = "bench";
  if (manager.connect(agentid, credentials().key, credentials().certificate, 0, "", 0, 7) !=
      ZAD::Ok) {
    state.SkipWithError("no tunnel");
    return;
  }
  const ZAD::Message message(ZAD::KEEP_ALIVE_REQ,
                             envelope(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    manager.sendampmessage(agentid, message, false);
    std::unique_ptr<ZAD::Message> echoed;
    while (!echoed) echoed = manager.getnextampmessage(agentid);
    benchmark::DoNotOptimize(echoed->msgPayload.data());
  }
  manager.drop_and_cleanup_ssl_connection(agentid);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(Tunnel_RoundTrip)->Arg(64)->Arg(4096)->Arg(256 << 10)->UseRealTime();

// Reads n bytes from a non-blocking session, selecting before each read as
// the tunnel does.
bool selectAndRead(SSL* ssl, int fd, std::uint8_t* into, int n) {
  for (int have = 0; have < n;) {
    fd_set read;
    FD_ZERO(&read);
    FD_SET(fd, &read);
    timeval wait{5, 0};
    if (SSL_pending(ssl) == 0 && ::select(fd + 1, &read, nullptr, nullptr, &wait) <= 0)
      return false;
    const int got = SSL_read(ssl, into + have, n - have);
    if (got > 0) {
      have += got;
    } else if (SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ) {
      return false;
    }
  }
  return true;
}

void Ceiling_TlsRoundTrip(benchmark::State& state) {
  if (!kSigpipeIgnored) state.SkipWithError("SIGPIPE");
  EchoProxy proxy(false);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(proxy.port()));
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // As the tunnel's own socket.
  setNoDelay(fd);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  SSL_connect(ssl);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const auto frame =
      ZAD::frameBytes(ZAD::KEEP_ALIVE_REQ, envelope(static_cast<std::size_t>(state.range(0))));
  std::vector<std::uint8_t> back(frame.size());
  for (auto _ : state) {
    while (SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) <= 0) {
    }
    if (!selectAndRead(ssl, fd, back.data(), static_cast<int>(back.size()))) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(back.data());
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(Ceiling_TlsRoundTrip)->Arg(64)->Arg(4096)->Arg(256 << 10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
