#pragma once
// The direct-console listeners: how a listener mode and a binding address
// become a listening socket, and the listener's own certificate.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "legacy/agent.h"

namespace legacy {

// One listener as it is started: where it binds ("" every interface), with
// TLS or not, with client certificates required or not.
struct ListenerPlan {
  std::string host;
  bool tls = true;
  bool clientCertificate = false;
};

// The listeners of one direct console for the binding addresses of
// vorm::GetBindingAddresses. LOCAL modes, unrecognised modes and
// unauthenticated modes without the opt-in bind loopback only; AUTH modes
// need the client CA file; PLAIN_*_AUTH modes start nothing. Duplicates go,
// and with every interface bound the loopback listener goes too (the second
// bind would fail). Each refusal or narrowing is logged once.
std::vector<ListenerPlan> PlanListeners(const std::vector<std::string>& addresses, int port,
                                        int mode, const AgentNetworkSettings& network);

// "server.pem" in the agent's folder: key and self-signed certificate in
// one PEM, owner-only; made when missing. Its path; VI18NError when it can
// be neither read nor made.
std::string EnsureServerPem(const std::string& agentFolder);

// The direct-console connections being served, each on a thread of its own,
// at most `bound` at once, each dropped when a deadline its thread set
// passes. Thread-safe.
class ConsoleConnections {
  struct Slot;

 public:
  using Clock = std::chrono::steady_clock;

  // What a serving thread sees of its own connection.
  class Connection {
   public:
    // Shuts the socket down once `deadline` passes, unless set again or
    // cleared first.
    void SetDeadline(Clock::time_point deadline);
    void ClearDeadline() { SetDeadline(Clock::time_point::max()); }

   private:
    friend class ConsoleConnections;
    Connection(ConsoleConnections& owner, Slot& slot) : owner_(owner), slot_(slot) {}
    ConsoleConnections& owner_;
    Slot& slot_;
  };

  explicit ConsoleConnections(std::size_t bound);
  // Stops and joins.
  ~ConsoleConnections();
  ConsoleConnections(const ConsoleConnections&) = delete;
  ConsoleConnections& operator=(const ConsoleConnections&) = delete;

  // Runs `serve` on a new thread for the connection on `socket`, which
  // `serve` owns and closes. False, with nothing started, past the bound,
  // after Stop or when no thread can be made.
  bool Start(int socket, std::function<void(Connection&)> serve);
  // Refuses new connections and shuts every served socket down both ways:
  // handshakes, reads and writes in progress end at once. Does not wait.
  void Stop();
  // Waits for every serving thread.
  void Join();
  // Readable once Stop was called: for the accept loops' poll.
  int StopEvent() const { return stopEvent_; }

 private:
  struct Slot {
    std::thread thread;
    // A duplicate of the served socket, so that Stop and the deadline can
    // shut it down while its own descriptor may already be closed and its
    // number reused.
    int watch = -1;
    bool done = false;
    Clock::time_point deadline = Clock::time_point::max();
  };
  // Joins the threads that ended; under lock_.
  void Reap();
  // Shuts down the sockets whose deadline passed, until Stop.
  void WatchDeadlines();

  const std::size_t bound_;
  const int stopEvent_;
  // Guards everything below; taken last.
  std::mutex lock_;
  std::condition_variable deadlineChanged_;
  // When the deadline watch wakes next: an earlier deadline wakes it sooner.
  Clock::time_point nextWake_ = Clock::time_point::max();
  bool stopping_ = false;
  std::list<Slot> slots_;
  std::thread deadlineWatch_;
};

}  // namespace legacy
