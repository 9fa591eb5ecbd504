#pragma once

// The pending notification requests of the older agent: an immediate
// first-in-first-out queue and a schedule of requests keyed by their due
// time. Nothing drains it in this system, so it is bounded.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "csl/v_date_time.h"

namespace vorn {

// One report or action for the console: a NotificationCallType code, its
// parameters, and the seconds after which its handler files it again (0: once).
class NotifyRequest {
 public:
  NotifyRequest() = default;
  NotifyRequest(std::int32_t requestType, std::int32_t repeat)
      : type(requestType), repeatSeconds(repeat) {}

  std::vector<std::string> getParameters() const { return parameters; }
  // The upper-case name of the type; "UNKNOWN" for a code without one.
  std::string typeName() const;

  std::int32_t type = 0;
  std::vector<std::string> parameters;
  std::int32_t repeatSeconds = 0;
};

// Most requests the queue holds, immediate and scheduled together.
inline constexpr std::size_t kMaxNotifyRequests = 1000;

// Thread-safe: producers and the consumer may run on different threads. A
// popped request is shared, so it stays valid while its handler uses it.
class NotifyQueue {
 public:
  NotifyQueue() = default;
  virtual ~NotifyQueue();
  NotifyQueue(const NotifyQueue&) = delete;
  NotifyQueue& operator=(const NotifyQueue&) = delete;

  // Appends a new request without parameters to the immediate queue.
  void push(std::int32_t type, std::int32_t repeatSeconds);
  // Appends a copy of the request (type, repeat, parameters).
  void pushCopy(const NotifyRequest& request);
  // Appends the shared request itself.
  void pushRequest(std::shared_ptr<NotifyRequest> request);
  // The front of the immediate queue, or null when it is empty. The schedule
  // is not looked at: due requests come out only after promoteDue.
  std::shared_ptr<NotifyRequest> pop();
  // Files the request under its due time, or under now when that is later;
  // requests filed under one time keep their filing order.
  void schedule(const isotime& due, std::shared_ptr<NotifyRequest> request);
  // Moves every request whose key is not later than now behind the immediate
  // queue, earliest key first.
  void promoteDue();
  void clear();

  // The current universal time from the system clock, without the shared
  // time skew; zone word 0.
  virtual isotime now();

 private:
  struct Earlier {
    bool operator()(const isotime& a, const isotime& b) const;
  };
  using Request = std::shared_ptr<NotifyRequest>;

  // Under mutex_: makes room for one more request by dropping the oldest
  // immediate one (the earliest scheduled one when none is immediate).
  // Returns what it dropped, for the caller to log after unlocking.
  Request MakeRoomLocked();
  static void LogDropped(const Request& dropped);

  // Guards both parts. A leaf lock: nothing is called under it but the
  // containers and the time comparison (now() is read before locking, the
  // log line written after unlocking).
  mutable std::mutex mutex_;
  std::deque<Request> immediate_;
  std::map<isotime, std::deque<Request>, Earlier> schedule_;
  std::size_t scheduled_ = 0;
};

}  // namespace vorn
