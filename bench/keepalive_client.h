#pragma once
// An HTTP/1.1 SOAP client for the management benchmarks: one
// QuerySchedulerState request after the other on one connection, kept until
// the server closes it, plain or over TLS (the server's certificate is not
// checked: the benchmark measures the server).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>

namespace bench_support {

class KeepAliveClient {
 public:
  // `tls` null: plain TCP. Not owned.
  explicit KeepAliveClient(int port, SSL_CTX* tls = nullptr) : port_(port), tls_(tls) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:vorm=\"urn:pelmar-management\"><SOAP-ENV:Body><vorm:QuerySchedulerState/>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    request_ =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
        "SOAPAction: \"urn:pelmar-management/QuerySchedulerState\"\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  ~KeepAliveClient() { Close(); }
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;

  // One round trip; false when the answer is not the operation's response.
  bool Call() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !Connect()) return false;
      if (Send(request_)) {
        bool closeAfter = false;
        if (ReadResponse(&closeAfter)) {
          if (closeAfter) Close();
          // The bare services answer "active", the agent's channel "ACTIVE".
          return answer_.find("QuerySchedulerStateResponse") != std::string::npos &&
                 (answer_.find(">active<") != std::string::npos ||
                  answer_.find(">ACTIVE<") != std::string::npos);
        }
      }
      Close();  // the server closed an idle connection: once more on a new one
    }
    return false;
  }
  int Connections() const { return connections_; }

 private:
  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Close();
      return false;
    }
    if (tls_ != nullptr) {
      ssl_ = SSL_new(tls_);
      SSL_set_fd(ssl_, fd_);
      if (SSL_connect(ssl_) != 1) {
        Close();
        return false;
      }
    }
    ++connections_;
    return true;
  }
  void Close() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }
  bool Send(const std::string& bytes) {
    if (ssl_ != nullptr)
      return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
             static_cast<int>(bytes.size());
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool ReadResponse(bool* closeAfter) {
    size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Receive()) return false;
    std::string header = buffer_.substr(0, headerEnd);
    std::transform(header.begin(), header.end(), header.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const size_t at = header.find("content-length:");
    if (at == std::string::npos) return false;
    const size_t length = std::strtoul(header.c_str() + at + 15, nullptr, 10);
    *closeAfter = header.find("connection: close") != std::string::npos;
    while (buffer_.size() < headerEnd + 4 + length)
      if (!Receive()) return false;
    answer_.assign(buffer_, headerEnd + 4, length);
    buffer_.erase(0, headerEnd + 4 + length);
    return true;
  }
  bool Receive() {
    char chunk[8192];
    const ssize_t n =
        ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int port_;
  SSL_CTX* tls_;
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  int connections_ = 0;
  std::string request_;
  std::string buffer_;
  std::string answer_;
};

// The seconds two clients' calls took, in batches taken in turn for every
// iteration, so that load on a shared machine falls on both alike.
struct PairedSeconds {
  double first = 0;
  double second = 0;
  double calls = 0;  // per client
};

inline double TimedBatch(KeepAliveClient& client, int batch, benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < batch; ++i)
    if (!client.Call()) state.SkipWithError("a call failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline PairedSeconds InterleavedCalls(benchmark::State& state, KeepAliveClient& first,
                                      KeepAliveClient& second, int batch, int batches) {
  PairedSeconds seconds;
  for (auto _ : state) {
    for (int b = 0; b < batches; ++b) {
      seconds.first += TimedBatch(first, batch, state);
      seconds.second += TimedBatch(second, batch, state);
    }
  }
  seconds.calls = static_cast<double>(state.iterations()) * batch * batches;
  return seconds;
}

}  // namespace bench_support
