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

// The connections one listener refuses past the bound, as its log shows
// them: the first with its peer (11649), the later ones as a count (11650),
// at most one line a period, so that a client cannot grow the log at will.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  RefusalLog(int port, int bound, Clock::duration period = std::chrono::minutes(1));
  void Refused(const std::string& peer, Clock::time_point now);
  // Writes the count once it is due.
  void Tick(Clock::time_point now);
  // Milliseconds until a count is due, for poll; -1 when none waits.
  int WaitMs(Clock::time_point now) const;
  // Writes the count not written yet: the listener ends.
  void Flush(Clock::time_point now);

 private:
  const int port_;
  const int bound_;
  const Clock::duration period_;
  Clock::time_point quietUntil_ = Clock::time_point::min();
  unsigned long pending_ = 0;
};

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
    // A request was read: a stop now leaves the connection to send its
    // answer, within the stop's grace.
    void RequestRead();
    // The connection waits for its next request: false once stopping, when
    // it must end instead.
    bool AwaitRequest();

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
  // Refuses new connections and shuts every served socket down both ways,
  // except those whose request was read: they may send its answer within
  // kStopGrace, then close. Handshakes, waits for a request and reads end at
  // once. Does not wait.
  void Stop();
  // Waits for every serving thread.
  void Join();
  // How long a call in progress at a stop may still take to answer.
  static constexpr std::chrono::seconds kStopGrace{3};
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
    // Between a request read and the wait for the next one.
    bool inCall = false;
    Clock::time_point deadline = Clock::time_point::max();
  };
  // Joins the threads that ended; under lock_.
  void Reap();
  // Shuts down the sockets whose deadline passed, until Stop and the last
  // served socket's end.
  void WatchDeadlines();

  const std::size_t bound_;
  const int stopEvent_;
  // Guards everything below; taken last.
  std::mutex lock_;
  std::condition_variable deadlineChanged_;
  // When the deadline watch wakes next: an earlier deadline wakes it sooner.
  Clock::time_point nextWake_ = Clock::time_point::max();
  bool stopping_ = false;
  // Set by Stop: no deadline lies past it.
  Clock::time_point stopDeadline_ = Clock::time_point::max();
  std::list<Slot> slots_;
  std::thread deadlineWatch_;
};

}  // namespace legacy
