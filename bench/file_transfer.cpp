// File uploads through the coordinator's "FileTransfers" service against
// a libzmq relay doing the same unavoidable work, in one run.
//   relay    the baseline: a DEALER over TCP with its own TLS session (the
//            broker's contexts, OpenSSL's memory buffers) sends 1 MiB blocks
//            to a ROUTER relay thread that decrypts each and hands it over an
//            in-process socket to a service thread, which writes it into
//            the file (opened and closed per block) and answers; the
//            answer goes back encrypted. One block in flight.
//   service  a worker connected over TCP with TLS uploads a 256 MiB file in
//            1 MiB blocks through the broker to the service, which writes
//            each block into the file (opened and closed per block)
// The two take turns block for block (each going first in every other
// pair), so that both meet the same load on a shared machine.
//   handler  the same upload handed straight to the service's request
//            handler: what the service itself costs, without the broker
// and, to show the ceiling, the parts an upload cannot do without, each alone:
//   raw      a DEALER sends 1 MiB messages over TCP to a ROUTER that answers
//            each with a short reply
//   tls      1 MiB written through one TLS session and read from the other,
//            a short answer back, over memory buffers (the broker's contexts)
//   file     each block written into one file opened and closed per block
// After one uncounted round of the relay and the service, the rounds run
// every path in turn; the median round of each path is reported, then the
// service's ratio to the relay (the median of the rounds' ratios) with its
// goal.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "coordinator/workers/file_transfer_service.h"
#include "messaging/file_transfer_message.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/testing/broker_fixture.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/new_guid_string.h"
#include "platform/process_memory.h"

namespace file_transfer_bench {

constexpr std::size_t kBlock = 1024 * 1024;
constexpr std::size_t kBlocks = 256;
constexpr int kRounds = 7;
constexpr double kGoal = 0.8;
constexpr char kCoordinator[] = "__COORDINATOR";

using Clock = std::chrono::steady_clock;

// Waits for the one reply of a request.
class OneReply : public tavro::RequestCallbackInterface {
 public:
  void OnReply(const void* data, std::size_t size) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reply_.assign(static_cast<const char*>(data), data == nullptr ? 0 : size);
      done_ = true;
    }
    cv_.notify_all();
  }
  void OnRequestError(const VI18NError& error) override {
    std::fprintf(stderr, "request failed: message %d\n",
                 error.GetMessage() ? error.GetMessage()->GetNumber() : -1);
    std::abort();
  }
  std::string Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    return reply_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string reply_;
};

// A ROUTER that answers every message with "ok", on its own thread.
class RawEcho {
 public:
  explicit RawEcho(void* context) : router_(zmq_socket(context, ZMQ_ROUTER)) {
    zmq_bind(router_, "tcp://127.0.0.1:*");
    char endpoint[256];
    std::size_t length = sizeof endpoint;
    zmq_getsockopt(router_, ZMQ_LAST_ENDPOINT, endpoint, &length);
    endpoint_ = endpoint;
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawEcho() { thread_.join(); }
  const std::string& Endpoint() const { return endpoint_; }

 private:
  void Serve() {
    for (;;) {
      zmq_msg_t identity, body;
      zmq_msg_init(&identity);
      zmq_msg_init(&body);
      if (zmq_msg_recv(&identity, router_, 0) < 0 || zmq_msg_recv(&body, router_, 0) < 0) {
        zmq_msg_close(&identity);
        zmq_msg_close(&body);
        break;
      }
      zmq_msg_close(&body);
      zmq_msg_send(&identity, router_, ZMQ_SNDMORE);
      zmq_send(router_, "ok", 2, 0);
    }
    int linger = 0;
    zmq_setsockopt(router_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(router_);
  }

  void* router_;
  std::string endpoint_;
  std::thread thread_;
};

// One end of a TLS session over memory buffers, its wire bytes carried in
// ZeroMQ messages, as the broker's links carry theirs.
class WireTls {
 public:
  WireTls(SSL_CTX* context, bool client) : ssl_(SSL_new(context)) {
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    if (client) {
      SSL_set_connect_state(ssl_);
      SSL_do_handshake(ssl_);
    } else {
      SSL_set_accept_state(ssl_);
    }
  }
  ~WireTls() { SSL_free(ssl_); }
  WireTls(const WireTls&) = delete;
  WireTls& operator=(const WireTls&) = delete;

  bool Ready() const { return SSL_is_init_finished(ssl_) == 1; }

  // Feeds one wire message; the plaintext it completes goes into `plain`,
  // which takes over the block it was decrypted into. False when it
  // completed none.
  bool Receive(zmq_msg_t& wire, zmq_msg_t& plain) {
    BIO_write(SSL_get_rbio(ssl_), zmq_msg_data(&wire), static_cast<int>(zmq_msg_size(&wire)));
    std::size_t capacity = zmq_msg_size(&wire) + 16 * 1024 + 256;
    auto* block = static_cast<char*>(std::malloc(capacity));
    std::size_t size = 0;
    for (;;) {
      if (size == capacity) block = static_cast<char*>(std::realloc(block, capacity *= 2));
      const int read = SSL_read(ssl_, block + size, static_cast<int>(capacity - size));
      if (read <= 0) break;
      size += static_cast<std::size_t>(read);
    }
    ERR_clear_error();
    if (size == 0) {
      std::free(block);
      return false;
    }
    zmq_msg_init_data(
        &plain, block, size, [](void* data, void*) { std::free(data); }, nullptr);
    return true;
  }

  void Write(const void* data, std::size_t size) {
    if (SSL_write(ssl_, data, static_cast<int>(size)) <= 0) std::abort();
  }

  // The wire bytes waiting to go out, read straight into a message; false
  // when there are none.
  bool Pending(zmq_msg_t& wire) {
    const std::size_t pending = BIO_ctrl_pending(SSL_get_wbio(ssl_));
    if (pending == 0) return false;
    zmq_msg_init_size(&wire, pending);
    BIO_read(SSL_get_wbio(ssl_), zmq_msg_data(&wire), static_cast<int>(pending));
    return true;
  }

 private:
  SSL* ssl_;
};

// The baseline: a requester's TLS session over TCP to a ROUTER relay that
// decrypts, an in-process hop to a service thread that writes each block
// into the file (opened and closed per block), and the answer back, each
// end on its own thread.
class TlsRelay {
 public:
  TlsRelay(void* context, SSL_CTX* clientTls, SSL_CTX* serverTls, std::string path)
      : serverTls_(serverTls),
        path_(std::move(path)),
        router_(zmq_socket(context, ZMQ_ROUTER)),
        toService_(zmq_socket(context, ZMQ_PAIR)),
        service_(zmq_socket(context, ZMQ_PAIR)),
        dealer_(zmq_socket(context, ZMQ_DEALER)),
        tls_(clientTls, true) {
    zmq_bind(router_, "tcp://127.0.0.1:*");
    char endpoint[256];
    std::size_t length = sizeof endpoint;
    zmq_getsockopt(router_, ZMQ_LAST_ENDPOINT, endpoint, &length);
    const std::string inproc = "inproc://file-transfer-relay-" + std::to_string(::getpid());
    zmq_bind(service_, inproc.c_str());
    zmq_connect(toService_, inproc.c_str());
    relayThread_ = std::thread([this] { Relay(); });
    serviceThread_ = std::thread([this] { Serve(); });
    zmq_connect(dealer_, endpoint);
    Handshake();
  }
  // The context is shut down first: that ends both threads.
  ~TlsRelay() {
    relayThread_.join();
    serviceThread_.join();
    Close(dealer_);
  }

  // One block there and its answer back.
  void Upload(const std::string& block) {
    tls_.Write(block.data(), block.size());
    Flush();
    zmq_msg_t answer;
    while (!ReceiveTls(answer)) {
    }
    zmq_msg_close(&answer);
  }
  // Ends an upload of the whole file.
  void Finish() { ::unlink(path_.c_str()); }

 private:
  static void Close(void* socket) {
    int linger = 0;
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(socket);
  }

  void Flush() {
    zmq_msg_t wire;
    while (tls_.Pending(wire)) zmq_msg_send(&wire, dealer_, 0);
  }

  // One wire message from the relay; true when it completed plaintext.
  bool ReceiveTls(zmq_msg_t& plain) {
    zmq_msg_t wire;
    zmq_msg_init(&wire);
    if (zmq_msg_recv(&wire, dealer_, 0) < 0) std::abort();
    const bool complete = tls_.Receive(wire, plain);
    zmq_msg_close(&wire);
    return complete;
  }

  void Handshake() {
    Flush();
    while (!tls_.Ready()) {
      zmq_msg_t plain;
      if (ReceiveTls(plain)) zmq_msg_close(&plain);
      Flush();
    }
  }

  void Relay() {
    WireTls session(serverTls_, false);
    zmq_msg_t identity;
    zmq_msg_init(&identity);
    zmq_pollitem_t items[] = {{router_, 0, ZMQ_POLLIN, 0}, {toService_, 0, ZMQ_POLLIN, 0}};
    const auto toRequester = [&](zmq_msg_t& wire) {
      zmq_msg_t address;
      zmq_msg_init(&address);
      zmq_msg_copy(&address, &identity);
      zmq_msg_send(&address, router_, ZMQ_SNDMORE);
      zmq_msg_send(&wire, router_, 0);
    };
    while (zmq_poll(items, 2, -1) >= 0) {
      if ((items[0].revents & ZMQ_POLLIN) != 0) {
        zmq_msg_t wire;
        zmq_msg_close(&identity);
        zmq_msg_init(&identity);
        zmq_msg_init(&wire);
        if (zmq_msg_recv(&identity, router_, 0) < 0 || zmq_msg_recv(&wire, router_, 0) < 0) break;
        zmq_msg_t plain;
        const bool complete = session.Receive(wire, plain);
        zmq_msg_close(&wire);
        while (session.Pending(wire)) toRequester(wire);  // handshake flights
        if (complete) zmq_msg_send(&plain, toService_, 0);
      }
      if ((items[1].revents & ZMQ_POLLIN) != 0) {
        zmq_msg_t answer;
        zmq_msg_init(&answer);
        if (zmq_msg_recv(&answer, toService_, 0) < 0) break;
        session.Write(zmq_msg_data(&answer), zmq_msg_size(&answer));
        zmq_msg_close(&answer);
        zmq_msg_t wire;
        while (session.Pending(wire)) toRequester(wire);
      }
    }
    zmq_msg_close(&identity);
    Close(router_);
    Close(toService_);
  }

  void Serve() {
    std::size_t blocks = 0;
    for (;;) {
      zmq_msg_t block;
      zmq_msg_init(&block);
      if (zmq_msg_recv(&block, service_, 0) < 0) break;
      const int file = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (file < 0) std::abort();
      const auto offset = static_cast<off_t>((blocks++ % kBlocks) * kBlock);
      const auto size = static_cast<ssize_t>(zmq_msg_size(&block));
      if (::pwrite(file, zmq_msg_data(&block), zmq_msg_size(&block), offset) != size) std::abort();
      ::close(file);
      zmq_msg_close(&block);
      zmq_send(service_, "ok", 2, 0);
    }
    Close(service_);
  }

  SSL_CTX* serverTls_;
  const std::string path_;
  void* router_;
  void* toService_;
  void* service_;
  void* dealer_;
  WireTls tls_;
  std::thread relayThread_;
  std::thread serviceThread_;
};

class Setup {
 public:
  Setup()
      : folder_(std::filesystem::temp_directory_path() /
                ("bench-file-transfer-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    coordinator_ = broker_.Local(kCoordinator);
    storage_ = std::make_shared<patterns::win::FileStorage>((folder_ / "FileTransfers").string());
    agent::coordinator::FileTransferSettings settings;
    settings.maximumFileVersions = 0;
    service_ =
        patterns::testing::MakeOwned<agent::coordinator::FileTransferService>([&](auto& lifetime) {
          return std::make_unique<agent::coordinator::FileTransferService>(
              clock_, *coordinator_, protobuf_, storage_, lifetime, pool_, strategy_, xlog_, trace_,
              &patterns::win::NewGuidString, settings);
        });
    worker_ = broker_.TlsClient("worker1");
    if (!broker_.observer->WaitFor(std::string("published ") + kCoordinator + " FileTransfers")) {
      std::fprintf(stderr, "service not published\n");
      std::abort();
    }
    block_.assign(kBlock, 'b');
    for (std::size_t i = 0; i < kBlock; ++i) block_[i] = static_cast<char>(i * 131);

    rawContext_ = zmq_ctx_new();
    echo_ = std::make_unique<RawEcho>(rawContext_);
    dealer_ = zmq_socket(rawContext_, ZMQ_DEALER);
    zmq_connect(dealer_, echo_->Endpoint().c_str());
    relay_ = std::make_unique<TlsRelay>(rawContext_, broker_.clientTls.handle(),
                                        broker_.serverTls.handle(), (folder_ / "relay").string());
  }

  ~Setup() {
    int linger = 0;
    zmq_setsockopt(dealer_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(dealer_);
    zmq_ctx_shutdown(rawContext_);
    echo_.reset();
    relay_.reset();
    zmq_ctx_term(rawContext_);
    worker_.reset();
    broker_.clients.clear();
    broker_.broker->Stop();
    broker_.pump->Stop();
    broker_.pool.Shutdown();
    service_.reset();
    std::filesystem::remove_all(folder_);
  }

  // The whole file uploaded through the relay and through the service,
  // block for block in turn, each going first in every other pair, so that
  // both meet the same load; bytes per second of each, the service's
  // begin request included.
  std::pair<double, double> RelayAndService() {
    const auto ask = [this](const tavro::MessageInterface& m) { return Ask(m); };
    Clock::duration relay{};
    Clock::duration service{};
    const auto timed = [](Clock::duration& total, auto step) {
      const auto start = Clock::now();
      step();
      total += Clock::now() - start;
    };
    std::string id;
    timed(service, [&] { id = BeginUpload(ask); });
    for (std::size_t i = 0; i < kBlocks; ++i) {
      const auto relayBlock = [&] { relay_->Upload(block_); };
      const auto serviceBlock = [&] { UploadBlock(ask, id, i); };
      if (i % 2 == 0) {
        timed(relay, relayBlock);
        timed(service, serviceBlock);
      } else {
        timed(service, serviceBlock);
        timed(relay, relayBlock);
      }
    }
    relay_->Finish();
    storage_->DeleteResource("bench#" + std::to_string(version_));
    return {Rate(relay), Rate(service)};
  }

  // Bytes per second of one request/reply per block.
  double Raw() {
    char reply[16];
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBlocks; ++i) {
      zmq_send(dealer_, block_.data(), block_.size(), 0);
      if (zmq_recv(dealer_, reply, sizeof reply, 0) < 0) std::abort();
    }
    return Rate(start);
  }

  // Bytes per second through a TLS session and back, nothing else.
  double Tls() {
    SSL* client = SSL_new(broker_.clientTls.handle());
    SSL* server = SSL_new(broker_.serverTls.handle());
    BIO* toServer = BIO_new(BIO_s_mem());
    BIO* toClient = BIO_new(BIO_s_mem());
    BIO_up_ref(toServer);
    BIO_up_ref(toClient);
    SSL_set_bio(client, toClient, toServer);
    SSL_set_bio(server, toServer, toClient);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    while (SSL_is_init_finished(client) != 1 || SSL_is_init_finished(server) != 1) {
      SSL_do_handshake(client);
      SSL_do_handshake(server);
    }
    std::string plain(kBlock, '\0');
    char answer[16];
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBlocks; ++i) {
      if (SSL_write(client, block_.data(), static_cast<int>(block_.size())) <= 0) std::abort();
      for (std::size_t read = 0; read < kBlock;) {
        const int n = SSL_read(server, plain.data() + read, static_cast<int>(kBlock - read));
        if (n <= 0) std::abort();
        read += static_cast<std::size_t>(n);
      }
      SSL_write(server, "ok", 2);
      if (SSL_read(client, answer, sizeof answer) != 2) std::abort();
    }
    const double rate = Rate(start);
    SSL_free(client);
    SSL_free(server);
    return rate;
  }

  // Bytes per second written into one file, opened and closed per block.
  double File() {
    const std::string path = (folder_ / "file").string();
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBlocks; ++i) {
      const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (file < 0) std::abort();
      const auto offset = static_cast<off_t>(i * kBlock);
      if (::pwrite(file, block_.data(), kBlock, offset) != static_cast<ssize_t>(kBlock))
        std::abort();
      ::close(file);
    }
    const double rate = Rate(start);
    ::unlink(path.c_str());
    return rate;
  }

  double Service() {
    return Upload([this](const tavro::MessageInterface& m) { return Ask(m); });
  }
  double Handler() {
    return Upload([this](const tavro::MessageInterface& m) {
      auto reply = service_->OnRequest("worker1", m.Data(), m.Size());
      std::shared_ptr<tavro::FileTransferMessage> message;
      protobuf_.Deserialize(reply->Data(), reply->Size(), &message);
      return message;
    });
  }

  template <class Send>
  double Upload(Send send) {
    const auto start = Clock::now();
    const std::string id = BeginUpload(send);
    for (std::size_t i = 0; i < kBlocks; ++i) UploadBlock(send, id, i);
    const double rate = Rate(start);
    storage_->DeleteResource("bench#" + std::to_string(version_));
    return rate;
  }

  // A new version of the file: its upload id.
  template <class Send>
  std::string BeginUpload(Send send) {
    tavro::BeginFileUploadRequest begin;
    begin.fileName = "bench";
    begin.versionNumber = ++version_;
    begin.fileSize = kBlock * kBlocks;
    auto answer = send(*protobuf_.Serialize(begin));
    auto& opened = static_cast<tavro::BeginFileUploadResponse&>(*answer);
    if (opened.result != tavro::kFileTransferOK) std::abort();
    return opened.uploadId;
  }

  template <class Send>
  void UploadBlock(Send send, const std::string& id, std::size_t i) {
    tavro::UploadFileBlockRequest request;
    request.uploadId = id;
    request.contents = block_;
    const std::int32_t expected =
        i + 1 == kBlocks ? tavro::kFileTransferComplete : tavro::kFileTransferOK;
    if (send(*protobuf_.Serialize(request))->result != expected) std::abort();
  }

 private:
  static double Rate(Clock::time_point start) { return Rate(Clock::now() - start); }
  static double Rate(Clock::duration taken) {
    const double seconds = std::chrono::duration<double>(taken).count();
    return static_cast<double>(kBlock * kBlocks) / seconds;
  }

  std::shared_ptr<tavro::FileTransferMessage> Ask(const tavro::MessageInterface& request) {
    auto callback = std::make_shared<OneReply>();
    worker_->RequestAsync(kCoordinator, "FileTransfers", request.Data(), request.Size(), callback);
    const std::string reply = callback->Wait();
    std::shared_ptr<tavro::FileTransferMessage> message;
    protobuf_.Deserialize(reply.data(), reply.size(), &message);
    return message;
  }

  std::filesystem::path folder_;
  tavro::test::BrokerFixture broker_;
  std::shared_ptr<tavro::BrokerInterface> coordinator_;
  patterns::NullTraceWriter trace_;
  tavro::ProtobufSerializer protobuf_{trace_};
  patterns::testing::FakeClock clock_{patterns::testing::At(2026, 3, 1, 12, 0, 0)};
  patterns::testing::VirtualTimeThreadpool pool_;
  patterns::testing::RecordingStrategy strategy_;
  patterns::testing::RecordingXLog xlog_;
  std::shared_ptr<patterns::win::FileStorage> storage_;
  std::shared_ptr<agent::coordinator::FileTransferService> service_;
  std::shared_ptr<tavro::ZMQBrokerClient> worker_;
  std::string block_;
  std::uint32_t version_ = 0;
  void* rawContext_ = nullptr;
  std::unique_ptr<RawEcho> echo_;
  void* dealer_ = nullptr;
  std::unique_ptr<TlsRelay> relay_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every round's rate, by path.
struct Rates {
  std::vector<double> relay, service, handler, raw, tls, file;
};
Rates& Measured() {
  static Rates rates;
  return rates;
}

void BM_FileTransfer(benchmark::State& state) {
  Setup setup;
  Rates& measured = Measured();
  for (auto _ : state) {
    // The first upload of each path touches memory and files never used
    // before: it is not counted.
    setup.RelayAndService();
    for (int round = 0; round < kRounds; ++round) {
      const auto [relay, service] = setup.RelayAndService();
      measured.relay.push_back(relay);
      measured.service.push_back(service);
      measured.handler.push_back(setup.Handler());
      measured.raw.push_back(setup.Raw());
      measured.tls.push_back(setup.Tls());
      measured.file.push_back(setup.File());
    }
  }
  state.counters["relay_MiB_per_s"] = Median(measured.relay) / kBlock;
  state.counters["service_MiB_per_s"] = Median(measured.service) / kBlock;
}

}  // namespace file_transfer_bench

BENCHMARK(file_transfer_bench::BM_FileTransfer)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // As the service's executable does.
  platform::PrepareProcessMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using file_transfer_bench::kBlock;
  using file_transfer_bench::Median;
  const file_transfer_bench::Rates& measured = file_transfer_bench::Measured();
  if (measured.relay.empty()) return 0;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < measured.relay.size(); ++i) {
    ratios.push_back(measured.service[i] / measured.relay[i]);
    std::printf(
        "round %zu: relay %.0f, service %.0f (%.2fx), handler %.0f, raw %.0f, tls %.0f, "
        "file %.0f MiB/s\n",
        i + 1, measured.relay[i] / kBlock, measured.service[i] / kBlock, ratios.back(),
        measured.handler[i] / kBlock, measured.raw[i] / kBlock, measured.tls[i] / kBlock,
        measured.file[i] / kBlock);
  }
  const double relay = Median(measured.relay);
  const double service = Median(measured.service);
  const double raw = Median(measured.raw);
  const double tls = Median(measured.tls);
  const double file = Median(measured.file);
  std::printf("\n%-10s %12s\n", "path", "MiB/s");
  const std::pair<const char*, double> rows[] = {
      {"relay", relay}, {"service", service}, {"handler", Median(measured.handler)},
      {"raw", raw},     {"tls", tls},         {"file", file}};
  for (const auto& [name, rate] : rows) std::printf("%-10s %12.0f\n", name, rate / kBlock);
  // Time per block adds up: the transport, TLS and the file write in turn,
  // one block in flight, bound what either path can reach.
  const double ceiling = 1.0 / (1.0 / raw + 1.0 / tls + 1.0 / file);
  std::printf("ceiling (raw + tls + file in turn) %.0f MiB/s: relay %.2fx, service %.2fx of it\n",
              ceiling / kBlock, relay / ceiling, service / ceiling);
  std::printf("service/raw %.2fx\n", service / raw);
  // Rounds pair the two paths in time, so their ratio shrugs off the load
  // that shifts between rounds.
  const double ratio = Median(ratios);
  std::printf(
      "service/relay %.2fx (median of the rounds; of the medians %.2fx) (goal >= %.2fx): %s\n",
      ratio, service / relay, file_transfer_bench::kGoal,
      ratio >= file_transfer_bench::kGoal ? "met" : "NOT met");
  return 0;
}
