// Request/reply through the broker against raw libzmq baselines, in one run:
//   raw echo     1 hop: DEALER -> ROUTER echo, no TLS
//   raw relay    2 hops: requester DEALER -> ROUTER relay -> service DEALER
//                and back, with and without TLS (memory BIOs) on each link
//   handoff relay  the same 2 hops with the thread hand-offs the broker's
//                design requires: one loop thread owns every socket and takes
//                sends from other threads through a queue and an eventfd; a
//                request goes from the loop to a worker thread and its reply
//                back through the loop; a reply goes from the loop to a
//                delivery thread, which wakes the requester
//   broker       the broker service with two clients, with and without TLS
// for 64 B and 1 KiB payloads; ping-pong (median and 99th percentile of the
// round trip) and pipelined with a window of 100 requests in flight. CPU per
// message is the whole process's user + system time (getrusage) over the
// messages, and so are the voluntary context switches (getrusage); the
// peak thread count is sampled while the broker runs, and
// the broker's thread pool reports its own peak.
// Every case runs three times, round after round; the table at the end gives
// the median of each figure over the three, the ratios the goals are stated
// in, and the machine's load average.

#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "messaging/passthrough_protocol.h"
#include "messaging/testing/test_support.h"
#include "messaging/tls_protocol.h"
#include "messaging/zmq_broker_client.h"
#include "messaging/zmq_broker_service.h"
#include "messaging/zmq_message_pump.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/win/sockets.h"
#include "patterns/win/threadpool.h"
#include "platform/process_memory.h"
#include "relay_support.h"

namespace {

using namespace bench_support;

constexpr int kWindow = 100;
constexpr long kPingPongCount = 2000;
constexpr long kPipelinedCount = 20000;

using Clock = std::chrono::steady_clock;

// Voluntary context switches of the whole process: the thread hand-offs a
// path makes, which machine load does not change much.
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

// Samples the process's thread count until destroyed.
class ThreadPeak {
 public:
  ThreadPeak()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            peak_ = std::max(peak_, ThreadCount());
            cv_.wait_for(lock, std::chrono::milliseconds(2));
          }
        }) {}
  ~ThreadPeak() { Finish(); }
  int Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return std::max(peak_, ThreadCount()) - 1;  // not the sampler itself
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int peak_ = 0;
  std::thread thread_;
};

// One request/reply path under test: Send starts one request, and Wait
// blocks until `count` replies in all have arrived.
class Path {
 public:
  virtual ~Path() = default;
  virtual void Send() = 0;
  virtual void Wait(long count) = 0;
  // The most threads the path's thread pool has had; -1 without a pool.
  virtual int PoolPeak() const { return -1; }
};

struct Result {
  double medianUs = 0;
  double p99Us = 0;
  double perSecond = 0;
  double cpuUsPerMessage = 0;
  double switchesPerMessage = 0;
  int peakThreads = 0;
  int poolPeak = -1;
};
std::map<std::string, std::vector<Result>>& Runs() {
  static std::map<std::string, std::vector<Result>> runs;
  return runs;
}

// Each case runs kRepetitions times, interleaved with the others; the table
// gives the median of each figure (the worst for threads), so neither a
// burst of load on a shared machine nor a lucky run decides a ratio.
constexpr int kRepetitions = 3;
void Record(const std::string& name, const Result& run) { Runs()[name].push_back(run); }

double MedianOf(const std::vector<Result>& runs, double Result::*figure) {
  std::vector<double> values;
  for (const Result& run : runs) values.push_back(run.*figure);
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::map<std::string, Result> Results() {
  std::map<std::string, Result> results;
  for (const auto& [name, runs] : Runs()) {
    Result& r = results[name];
    r.medianUs = MedianOf(runs, &Result::medianUs);
    r.p99Us = MedianOf(runs, &Result::p99Us);
    r.perSecond = MedianOf(runs, &Result::perSecond);
    r.cpuUsPerMessage = MedianOf(runs, &Result::cpuUsPerMessage);
    r.switchesPerMessage = MedianOf(runs, &Result::switchesPerMessage);
    for (const Result& run : runs) {
      r.peakThreads = std::max(r.peakThreads, run.peakThreads);
      r.poolPeak = std::max(r.poolPeak, run.poolPeak);
    }
  }
  return results;
}

void PingPong(benchmark::State& state, Path& path, const std::string& name) {
  std::vector<double> samples;
  samples.reserve(kPingPongCount);
  ThreadPeak peak;
  const double cpu = CpuSeconds();
  const long switches = VoluntarySwitches();
  long done = 0;
  for (auto _ : state) {
    for (long i = 0; i < kPingPongCount; ++i) {
      const auto start = Clock::now();
      path.Send();
      path.Wait(++done);
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  Result result;
  result.cpuUsPerMessage = (CpuSeconds() - cpu) * 1e6 / static_cast<double>(done);
  result.switchesPerMessage =
      static_cast<double>(VoluntarySwitches() - switches) / static_cast<double>(done);
  result.peakThreads = peak.Finish();
  result.poolPeak = path.PoolPeak();
  std::sort(samples.begin(), samples.end());
  result.medianUs = samples[samples.size() / 2];
  result.p99Us = samples[samples.size() * 99 / 100];
  Record(name, result);
  state.counters["median_us"] = result.medianUs;
  state.counters["p99_us"] = result.p99Us;
  state.counters["cpu_us_per_msg"] = result.cpuUsPerMessage;
  state.counters["peak_threads"] = result.peakThreads;
}

void Pipelined(benchmark::State& state, Path& path, const std::string& name) {
  ThreadPeak peak;
  const double cpu = CpuSeconds();
  const long switches = VoluntarySwitches();
  const auto start = Clock::now();
  long sent = 0;
  for (auto _ : state) {
    for (long i = 0; i < kPipelinedCount; ++i) {
      if (sent >= kWindow) path.Wait(sent - kWindow + 1);
      path.Send();
      ++sent;
    }
    path.Wait(sent);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Result result;
  result.cpuUsPerMessage = (CpuSeconds() - cpu) * 1e6 / static_cast<double>(sent);
  result.switchesPerMessage =
      static_cast<double>(VoluntarySwitches() - switches) / static_cast<double>(sent);
  result.perSecond = static_cast<double>(sent) / seconds;
  result.peakThreads = peak.Finish();
  result.poolPeak = path.PoolPeak();
  Record(name, result);
  state.counters["msgs_per_s"] = result.perSecond;
  state.counters["cpu_us_per_msg"] = result.cpuUsPerMessage;
  state.counters["peak_threads"] = result.peakThreads;
}

// The requester's side of a raw path: a DEALER driven by the benchmark
// thread, optionally with its own TLS session to the far end.
class RawRequester : public Path {
 public:
  RawRequester(void* context, const std::string& endpoint, std::size_t size, bool tls)
      : payload_(size, 'p'), dealer_(zmq_socket(context, ZMQ_DEALER)) {
    zmq_setsockopt(dealer_, ZMQ_IDENTITY, "requester", 9);
    const int linger = 0;
    zmq_setsockopt(dealer_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_connect(dealer_, endpoint.c_str());
    if (tls) {
      tls_ = std::make_unique<MemoryTls>(Tls().client, true);
      Handshake();
    }
  }
  ~RawRequester() override { zmq_close(dealer_); }
  void Send() override {
    std::string wire = payload_;
    if (tls_) {
      tls_->Write(payload_);
      wire = tls_->Pending();
    }
    zmq_send(dealer_, wire.data(), wire.size(), 0);
  }
  void Wait(long count) override {
    std::vector<std::string> parts;
    while (received_ < count && ReceiveAll(dealer_, parts)) {
      if (tls_ && tls_->Receive(parts[0]).empty()) continue;
      ++received_;
    }
  }

 private:
  void Handshake() {
    std::vector<std::string> parts;
    std::string wire = tls_->Pending();
    while (!tls_->Ready()) {
      if (!wire.empty()) zmq_send(dealer_, wire.data(), wire.size(), 0);
      if (!ReceiveAll(dealer_, parts)) return;
      tls_->Receive(parts[0]);
      wire = tls_->Pending();
    }
    // The client's last flight (finished) is still to go.
    if (!wire.empty()) zmq_send(dealer_, wire.data(), wire.size(), 0);
  }

  std::string payload_;
  void* dealer_;
  std::unique_ptr<MemoryTls> tls_;
  long received_ = 0;
};

// 1 hop: a ROUTER that echoes every message on its own thread.
class RawEcho {
 public:
  explicit RawEcho(std::size_t size)
      : context_(zmq_ctx_new()), router_(zmq_socket(context_, ZMQ_ROUTER)) {
    zmq_bind(router_, "tcp://127.0.0.1:*");
    thread_ = std::thread([this] { Serve(); });
    requester_ = std::make_unique<RawRequester>(context_, LastEndpoint(router_), size, false);
  }
  ~RawEcho() {
    requester_.reset();
    zmq_ctx_shutdown(context_);
    thread_.join();
    zmq_ctx_term(context_);
  }
  Path& path() { return *requester_; }

 private:
  void Serve() {
    for (;;) {
      zmq_msg_t identity, body;
      zmq_msg_init(&identity);
      zmq_msg_init(&body);
      if (zmq_msg_recv(&identity, router_, 0) < 0 || zmq_msg_recv(&body, router_, 0) < 0) break;
      zmq_msg_send(&identity, router_, ZMQ_SNDMORE);
      zmq_msg_send(&body, router_, 0);
    }
    const int linger = 0;
    zmq_setsockopt(router_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(router_);
  }
  void* context_;
  void* router_;
  std::thread thread_;
  std::unique_ptr<RawRequester> requester_;
};

// 2 hops: requester -> ROUTER relay -> service DEALER and back, the relay
// and the service each on their own thread. With TLS every link has its own
// session: the relay decrypts what arrives and encrypts it again for the
// other side, as the broker does.
class RawRelay {
 public:
  RawRelay(std::size_t size, bool tls)
      : tls_(tls), context_(zmq_ctx_new()), router_(zmq_socket(context_, ZMQ_ROUTER)) {
    zmq_bind(router_, "tcp://127.0.0.1:*");
    const std::string endpoint = LastEndpoint(router_);
    service_ = zmq_socket(context_, ZMQ_DEALER);
    zmq_setsockopt(service_, ZMQ_IDENTITY, "service", 7);
    zmq_connect(service_, endpoint.c_str());
    if (!tls_) {
      // A ROUTER drops what it cannot route yet: the service is heard
      // before the first request can reach it. (With TLS its handshake
      // does this.)
      zmq_send(service_, "", 0, 0);
      std::vector<std::string> parts;
      ReceiveAll(router_, parts);
    }
    relayThread_ = std::thread([this] { Relay(); });
    serviceThread_ = std::thread([this] { Serve(); });
    serviceReady_.get_future().wait();
    requester_ = std::make_unique<RawRequester>(context_, endpoint, size, tls);
  }
  ~RawRelay() {
    requester_.reset();
    zmq_ctx_shutdown(context_);
    relayThread_.join();
    serviceThread_.join();
    zmq_ctx_term(context_);
  }
  Path& path() { return *requester_; }

 private:
  void Relay() {
    std::unordered_map<std::string, std::unique_ptr<MemoryTls>> sessions;
    std::vector<std::string> parts;
    while (ReceiveAll(router_, parts)) {
      const std::string& from = parts[0];
      const std::string to = from == "service" ? "requester" : "service";
      if (!tls_) {
        zmq_send(router_, to.data(), to.size(), ZMQ_SNDMORE);
        zmq_send(router_, parts[1].data(), parts[1].size(), 0);
        continue;
      }
      auto& session = sessions[from];
      if (!session) session = std::make_unique<MemoryTls>(Tls().server, false);
      const std::string plain = session->Receive(parts[1]);
      const std::string answer = session->Pending();  // handshake flights
      if (!answer.empty()) {
        zmq_send(router_, from.data(), from.size(), ZMQ_SNDMORE);
        zmq_send(router_, answer.data(), answer.size(), 0);
      }
      if (plain.empty()) continue;
      auto& next = sessions[to];
      if (!next) continue;
      next->Write(plain);
      const std::string wire = next->Pending();
      zmq_send(router_, to.data(), to.size(), ZMQ_SNDMORE);
      zmq_send(router_, wire.data(), wire.size(), 0);
    }
    const int linger = 0;
    zmq_setsockopt(router_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(router_);
  }
  void Serve() {
    std::unique_ptr<MemoryTls> session;
    bool ready = !tls_;
    if (ready) serviceReady_.set_value();
    if (tls_) {
      session = std::make_unique<MemoryTls>(Tls().client, true);
      const std::string hello = session->Pending();
      zmq_send(service_, hello.data(), hello.size(), 0);
    }
    std::vector<std::string> parts;
    while (ReceiveAll(service_, parts)) {
      if (!tls_) {
        zmq_send(service_, parts[0].data(), parts[0].size(), 0);
        continue;
      }
      const std::string plain = session->Receive(parts[0]);
      std::string wire = session->Pending();
      if (!wire.empty()) zmq_send(service_, wire.data(), wire.size(), 0);
      if (!ready && session->Ready()) {
        ready = true;
        serviceReady_.set_value();
      }
      if (plain.empty()) continue;
      session->Write(plain);
      wire = session->Pending();
      zmq_send(service_, wire.data(), wire.size(), 0);
    }
    const int linger = 0;
    zmq_setsockopt(service_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(service_);
  }

  bool tls_;
  std::promise<void> serviceReady_;
  void* context_;
  void* router_;
  void* service_ = nullptr;
  std::thread relayThread_;
  std::thread serviceThread_;
  std::unique_ptr<RawRequester> requester_;
};

// A queue one thread waits on: the hand-off to a pool thread, written plainly.
class HandoffQueue {
 public:
  void Push(std::string item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }
  // Everything queued, waiting for some; empty once closed.
  std::deque<std::string> TakeAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return !items_.empty() || closed_; });
    return std::exchange(items_, {});
  }
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  bool closed_ = false;
};

// The baseline with the broker's hand-offs (see the top of the file): the
// requester's thread -> loop (queue + eventfd) -> relay on the loop -> loop
// reads the service's request -> worker thread -> loop (queue + eventfd) ->
// relay -> loop reads the reply -> delivery thread -> requester's thread. The
// clients' sessions are read on the loop and written on the sending thread,
// each under its own lock, as the broker's clients do.
class HandoffRelay : public Path {
 public:
  HandoffRelay(std::size_t size, bool tls)
      : payload_(size, 'p'),
        tls_(tls),
        context_(zmq_ctx_new()),
        router_(zmq_socket(context_, ZMQ_ROUTER)),
        requester_(zmq_socket(context_, ZMQ_DEALER)),
        service_(zmq_socket(context_, ZMQ_DEALER)),
        wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    const int linger = 0;
    for (void* socket : {router_, requester_, service_})
      zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    zmq_bind(router_, "tcp://127.0.0.1:*");
    const std::string endpoint = LastEndpoint(router_);
    zmq_setsockopt(requester_, ZMQ_IDENTITY, "requester", 9);
    zmq_setsockopt(service_, ZMQ_IDENTITY, "service", 7);
    zmq_connect(requester_, endpoint.c_str());
    zmq_connect(service_, endpoint.c_str());
    if (tls_) {
      requesterTls_ = std::make_unique<MemoryTls>(Tls().client, true);
      serviceTls_ = std::make_unique<MemoryTls>(Tls().client, true);
    } else {
      // A ROUTER drops what it cannot route yet: both peers say hello, and
      // the router has heard them, before the first request can go out.
      // (With TLS the handshakes do this.)
      zmq_send(requester_, "", 0, 0);
      zmq_send(service_, "", 0, 0);
      std::vector<std::string> parts;
      for (int heard = 0; heard < 2 && ReceiveAll(router_, parts); ++heard) {
      }
    }
    loop_ = std::thread([this] { Loop(); });
    worker_ = std::thread([this] { Work(); });
    delivery_ = std::thread([this] { Deliver(); });
    if (tls_) {
      Post(requester_, requesterTls_->Pending());
      Post(service_, serviceTls_->Pending());
      std::unique_lock<std::mutex> lock(readyMutex_);
      readyCv_.wait(lock, [&] { return ready_.load(); });
    }
  }
  ~HandoffRelay() override {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      stopping_ = true;
    }
    Wake();
    loop_.join();
    requests_.Close();
    replies_.Close();
    worker_.join();
    delivery_.join();
    for (void* socket : {router_, requester_, service_}) zmq_close(socket);
    zmq_ctx_term(context_);
    close(wake_);
  }
  void Send() override {
    if (!tls_) {
      Post(requester_, payload_);
      return;
    }
    std::string wire;
    {
      std::lock_guard<std::mutex> lock(requesterMutex_);
      requesterTls_->Write(payload_);
      wire = requesterTls_->Pending();
    }
    Post(requester_, std::move(wire));
  }
  void Wait(long count) override {
    std::unique_lock<std::mutex> lock(doneMutex_);
    awaited_ = count;
    doneCv_.wait(lock, [&] { return done_ >= count; });
  }

 private:
  void Wake() {
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
      // Only EAGAIN, with the counter already set.
    }
  }
  // A send from any thread: queued for the loop, which owns the sockets.
  void Post(void* socket, std::string wire) {
    bool wasEmpty = false;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      wasEmpty = queue_.empty();
      queue_.emplace_back(socket, std::move(wire));
    }
    if (wasEmpty) Wake();
  }
  static void SendTo(void* socket, const std::string& to, const std::string& wire) {
    zmq_send(socket, to.data(), to.size(), ZMQ_SNDMORE);
    zmq_send(socket, wire.data(), wire.size(), 0);
  }
  void Loop() {
    std::unordered_map<std::string, std::unique_ptr<MemoryTls>> sessions;
    std::vector<std::pair<void*, std::string>> sending;
    zmq_pollitem_t items[] = {{router_, 0, ZMQ_POLLIN, 0},
                              {requester_, 0, ZMQ_POLLIN, 0},
                              {service_, 0, ZMQ_POLLIN, 0},
                              {nullptr, wake_, ZMQ_POLLIN, 0}};
    for (;;) {
      if (zmq_poll(items, 4, -1) < 0) continue;
      if (items[3].revents & ZMQ_POLLIN) {
        std::uint64_t value = 0;
        if (read(wake_, &value, sizeof value) < 0) {
          // Already read.
        }
        {
          std::lock_guard<std::mutex> lock(queueMutex_);
          if (stopping_) return;
          sending.swap(queue_);
        }
        for (auto& [socket, wire] : sending) zmq_send(socket, wire.data(), wire.size(), 0);
        sending.clear();
      }
      std::vector<std::string> parts;
      while (items[0].revents & ZMQ_POLLIN && ReceiveAll(router_, parts, ZMQ_DONTWAIT))
        Relay(sessions, parts);
      while (items[1].revents & ZMQ_POLLIN && ReceiveAll(requester_, parts, ZMQ_DONTWAIT))
        FromRelay(requester_, requesterTls_.get(), requesterMutex_, parts[0], replies_);
      while (items[2].revents & ZMQ_POLLIN && ReceiveAll(service_, parts, ZMQ_DONTWAIT))
        FromRelay(service_, serviceTls_.get(), serviceMutex_, parts[0], requests_);
    }
  }
  // The relay's routing, on the loop as the broker's is.
  void Relay(std::unordered_map<std::string, std::unique_ptr<MemoryTls>>& sessions,
             std::vector<std::string>& parts) {
    const std::string& from = parts[0];
    const std::string to = from == "service" ? "requester" : "service";
    if (!tls_) {
      SendTo(router_, to, parts[1]);
      return;
    }
    auto& session = sessions[from];
    if (!session) session = std::make_unique<MemoryTls>(Tls().server, false);
    const std::string plain = session->Receive(parts[1]);
    const std::string answer = session->Pending();
    if (!answer.empty()) SendTo(router_, from, answer);
    if (!ready_ && sessions.size() == 2 && sessions["requester"]->Ready() &&
        sessions["service"]->Ready()) {
      std::lock_guard<std::mutex> lock(readyMutex_);
      ready_ = true;
      readyCv_.notify_all();
    }
    if (plain.empty()) return;
    auto& next = sessions[to];
    if (!next) return;
    next->Write(plain);
    SendTo(router_, to, next->Pending());
  }
  // A client's side: read on the loop; what it completes goes to its thread.
  void FromRelay(void* socket, MemoryTls* session, std::mutex& mutex, const std::string& wire,
                 HandoffQueue& next) {
    if (session == nullptr) {
      next.Push(wire);
      return;
    }
    std::string plain;
    std::string flight;
    {
      std::lock_guard<std::mutex> lock(mutex);
      plain = session->Receive(wire);
      flight = session->Pending();
    }
    if (!flight.empty()) zmq_send(socket, flight.data(), flight.size(), 0);
    if (!plain.empty()) next.Push(std::move(plain));
  }
  // The service: answers each request from a thread of its own.
  void Work() {
    for (;;) {
      std::deque<std::string> batch = requests_.TakeAll();
      if (batch.empty()) return;
      for (std::string& request : batch) {
        if (!tls_) {
          Post(service_, std::move(request));
          continue;
        }
        std::string wire;
        {
          std::lock_guard<std::mutex> lock(serviceMutex_);
          serviceTls_->Write(request);
          wire = serviceTls_->Pending();
        }
        Post(service_, std::move(wire));
      }
    }
  }
  // The requester's completions, counted on a thread of their own.
  void Deliver() {
    for (;;) {
      std::deque<std::string> batch = replies_.TakeAll();
      if (batch.empty()) return;
      bool reached = false;
      {
        std::lock_guard<std::mutex> lock(doneMutex_);
        done_ += static_cast<long>(batch.size());
        reached = done_ >= awaited_;
      }
      if (reached) doneCv_.notify_all();
    }
  }

  std::string payload_;
  bool tls_;
  void* context_;
  void* router_;
  void* requester_;
  void* service_;
  int wake_;
  std::unique_ptr<MemoryTls> requesterTls_;
  std::unique_ptr<MemoryTls> serviceTls_;
  std::mutex requesterMutex_;
  std::mutex serviceMutex_;
  std::mutex queueMutex_;
  std::vector<std::pair<void*, std::string>> queue_;
  bool stopping_ = false;
  std::mutex readyMutex_;
  std::condition_variable readyCv_;
  std::atomic<bool> ready_{false};
  HandoffQueue requests_;
  HandoffQueue replies_;
  std::mutex doneMutex_;
  std::condition_variable doneCv_;
  long done_ = 0;
  long awaited_ = 0;
  std::thread loop_;
  std::thread worker_;
  std::thread delivery_;
};

class Echo : public tavro::MessageHandlerInterface {
 public:
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string&, const void* data,
                                                     size_t size) override {
    return std::make_shared<tavro::VectorMessage>(data, size);
  }
  void OnNotify(const std::string&, const void*, size_t) override {}
};

// Counts completions; Wait blocks until a given number have arrived.
class Completions : public tavro::RequestCallbackInterface {
 public:
  void OnReply(const void*, size_t) override { Done(); }
  void OnRequestError(const VI18NError&) override { Done(); }
  void WaitFor(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = count;
    cv_.wait(lock, [&] { return done_ >= count; });
  }

 private:
  // Wakes the waiter only once its count is reached, and unlocked, so the
  // harness adds no wake-ups of its own to the measured path.
  void Done() {
    bool reached = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reached = ++done_ == awaited_;
    }
    if (reached) cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  long done_ = 0;
  long awaited_ = 0;
};

// The broker with two clients over TCP, one of them serving "Echo".
class BrokerEcho : public Path {
 public:
  BrokerEcho(std::size_t size, bool tls) : payload_(size, 'p'), tls_(tls) {
    pump_ = tavro::test::MakeOwned<tavro::ZMQMessagePump>([&](tavro::test::TestLifetime& lifetime) {
      return std::make_unique<tavro::ZMQMessagePump>(context_, pool_, lifetime, strategy_,
                                                     &patterns::win::NewGuidString);
    });
    pump_->Start();
    tavro::BrokerServiceConfiguration configuration;
    configuration.address = "127.0.0.1";
    configuration.port = 0;
    broker_ =
        tavro::test::MakeOwned<tavro::ZMQBrokerService>([&](tavro::test::TestLifetime& lifetime) {
          return std::make_unique<tavro::ZMQBrokerService>(
              context_, *pump_, lifetime, pool_, serializer_, xlog_, trace_, sockets_, nullptr,
              [this]() -> std::shared_ptr<tavro::MessageProtocolInterface> {
                if (!tls_) return std::make_shared<tavro::PassthroughProtocol>();
                return std::make_shared<tavro::TLSProtocol>(Tls().server, xlog_, trace_);
              },
              &patterns::win::NewGuidString, configuration);
        });
    broker_->Start();
    worker_ = Client("worker");
    requester_ = Client("requester");
    worker_->PublishService("Echo", echo_, 64);
    // Until the publication has arrived, requests come back as errors.
    for (;;) {
      auto probe = std::make_shared<ReplyProbe>();
      requester_->RequestAsync("worker", "Echo", "x", 1, probe);
      if (probe->Wait()) break;
    }
  }
  ~BrokerEcho() override {
    requester_.reset();
    worker_.reset();
    broker_->Stop();
    pump_->Stop();
    pool_.Shutdown();
  }
  void Send() override {
    requester_->RequestAsync("worker", "Echo", payload_.data(), payload_.size(), completions_);
  }
  void Wait(long count) override { completions_->WaitFor(count); }
  int PoolPeak() const override { return static_cast<int>(pool_.PeakThreadCount()); }

 private:
  struct ReplyProbe : tavro::RequestCallbackInterface {
    std::promise<bool> replied;
    void OnReply(const void*, size_t) override { replied.set_value(true); }
    void OnRequestError(const VI18NError&) override { replied.set_value(false); }
    bool Wait() { return replied.get_future().get(); }
  };

  std::shared_ptr<tavro::ZMQBrokerClient> Client(const std::string& identity) {
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(broker_->BoundPort());
    return tavro::test::MakeOwned<tavro::ZMQBrokerClient>([&](tavro::test::TestLifetime& lifetime) {
      return std::make_unique<tavro::ZMQBrokerClient>(
          context_, *pump_, lifetime, pool_, serializer_, xlog_, trace_,
          [this]() -> std::shared_ptr<tavro::MessageProtocolInterface> {
            if (!tls_) return std::make_shared<tavro::PassthroughProtocol>();
            return std::make_shared<tavro::TLSProtocol>(Tls().client, xlog_, trace_);
          },
          &patterns::win::NewGuidString, identity, "", endpoint, 0x0806, 0x0806);
    });
  }

  std::string payload_;
  bool tls_;
  tavro::ZMQContext context_;
  tavro::test::RecordingStrategy strategy_;
  patterns::win::Threadpool pool_{strategy_};
  patterns::JSONI18NMessageSerializer serializer_;
  patterns::NullXLogWriter xlog_;
  patterns::NullTraceWriter trace_;
  patterns::win::Sockets sockets_;
  std::shared_ptr<tavro::ZMQMessagePump> pump_;
  std::shared_ptr<tavro::ZMQBrokerService> broker_;
  std::shared_ptr<Echo> echo_ = std::make_shared<Echo>();
  std::shared_ptr<tavro::ZMQBrokerClient> worker_;
  std::shared_ptr<tavro::ZMQBrokerClient> requester_;
  std::shared_ptr<Completions> completions_ = std::make_shared<Completions>();
};

enum class Kind { Echo, Relay, RelayTls, Handoff, HandoffTls, Broker, BrokerTls };
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Echo:
      return "raw_echo";
    case Kind::Relay:
      return "raw_relay";
    case Kind::RelayTls:
      return "raw_relay_tls";
    case Kind::Handoff:
      return "handoff_relay";
    case Kind::HandoffTls:
      return "handoff_relay_tls";
    case Kind::Broker:
      return "broker";
    case Kind::BrokerTls:
      return "broker_tls";
  }
  return "";
}

template <typename Measure>
void Run(benchmark::State& state, Kind kind, std::size_t size, const char* mode, Measure measure) {
  const std::string name = std::string(KindName(kind)) + "/" + std::to_string(size) + "/" + mode;
  switch (kind) {
    case Kind::Echo: {
      RawEcho echo(size);
      measure(state, echo.path(), name);
      return;
    }
    case Kind::Relay:
    case Kind::RelayTls: {
      RawRelay relay(size, kind == Kind::RelayTls);
      measure(state, relay.path(), name);
      return;
    }
    case Kind::Handoff:
    case Kind::HandoffTls: {
      HandoffRelay relay(size, kind == Kind::HandoffTls);
      measure(state, relay, name);
      return;
    }
    case Kind::Broker:
    case Kind::BrokerTls: {
      BrokerEcho broker(size, kind == Kind::BrokerTls);
      measure(state, broker, name);
      return;
    }
  }
}

void Register() {
  // Round after round through every case, so the repetitions of a case
  // are spread over the run.
  for (int round = 0; round < kRepetitions; ++round) {
    for (Kind kind : {Kind::Echo, Kind::Relay, Kind::RelayTls, Kind::Handoff, Kind::HandoffTls,
                      Kind::Broker, Kind::BrokerTls}) {
      for (std::size_t size : {std::size_t{64}, std::size_t{1024}}) {
        const std::string base = std::string(KindName(kind)) + "/" + std::to_string(size);
        using Measure = void (*)(benchmark::State&, Path&, const std::string&);
        const std::pair<const char*, Measure> modes[] = {{"pingpong", PingPong},
                                                         {"pipelined", Pipelined}};
        for (const auto& [mode, measure] : modes) {
          benchmark::RegisterBenchmark(
              (base + "/" + mode).c_str(),
              [=](benchmark::State& state) { Run(state, kind, size, mode, measure); })
              ->Iterations(1)
              ->UseRealTime()
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

void PrintRatios() {
  auto results = Results();
  std::printf("\n%-34s %10s %10s %12s %12s %9s %8s %6s\n", "case", "median_us", "p99_us", "msgs/s",
              "cpu_us/msg", "vcsw/msg", "threads", "pool");
  for (const auto& [name, r] : results) {
    std::printf("%-34s %10.1f %10.1f %12.0f %12.2f %9.2f %8d %6d\n", name.c_str(), r.medianUs,
                r.p99Us, r.perSecond, r.cpuUsPerMessage, r.switchesPerMessage, r.peakThreads,
                r.poolPeak);
  }
  std::printf("\n%-26s %6s %-12s %12s %12s %12s\n", "ratio", "size", "against", "throughput",
              "median", "cpu/msg");
  auto ratio = [&](const char* label, const char* subject, const char* baseline, std::size_t size) {
    const std::string s = std::string(subject) + "/" + std::to_string(size);
    const std::string b = std::string(baseline) + "/" + std::to_string(size);
    if (!results.count(s + "/pipelined") || !results.count(b + "/pipelined") ||
        !results.count(s + "/pingpong") || !results.count(b + "/pingpong"))
      return;
    const Result& sp = results[s + "/pipelined"];
    const Result& bp = results[b + "/pipelined"];
    std::printf("%-26s %6zu %-12s %11.2fx %11.2fx %11.2fx\n", label, size, baseline,
                sp.perSecond / bp.perSecond,
                results[s + "/pingpong"].medianUs / results[b + "/pingpong"].medianUs,
                sp.cpuUsPerMessage / bp.cpuUsPerMessage);
  };
  for (std::size_t size : {std::size_t{64}, std::size_t{1024}}) {
    ratio("broker_tls (goal)", "broker_tls", "handoff_relay_tls", size);
    ratio("broker (goal)", "broker", "handoff_relay", size);
    ratio("broker_tls", "broker_tls", "raw_relay_tls", size);
    ratio("broker", "broker", "raw_relay", size);
    ratio("broker (long term)", "broker", "raw_echo", size);
    ratio("broker_tls", "broker_tls", "raw_echo", size);
  }
  std::printf(
      "goals against the handoff relay: throughput >= 0.80x, median <= 1.20x, cpu/msg <= "
      "1.50x\n"
      "long term against raw_echo: throughput >= 0.50x, median <= 2.00x\n");
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  // As the service's executable does: the broker and the relays run on its
  // allocator settings.
  platform::PrepareProcessMemory();
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
