#include "console/notify_queue.h"

#include <utility>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "management/enumerations/configuration_enumerations.h"

namespace vorn {

std::string NotifyRequest::typeName() const { return vorm::NotificationCallType::to_str(type); }

bool NotifyQueue::Earlier::operator()(const isotime& a, const isotime& b) const {
  return VDateTime::Compare(&a, &b) == 1;
}

NotifyQueue::~NotifyQueue() { clear(); }

void NotifyQueue::push(std::int32_t type, std::int32_t repeatSeconds) {
  pushRequest(std::make_shared<NotifyRequest>(type, repeatSeconds));
}

void NotifyQueue::pushCopy(const NotifyRequest& request) {
  pushRequest(std::make_shared<NotifyRequest>(request));
}

void NotifyQueue::pushRequest(std::shared_ptr<NotifyRequest> request) {
  Request dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped = MakeRoomLocked();
    immediate_.push_back(std::move(request));
  }
  LogDropped(dropped);
}

std::shared_ptr<NotifyRequest> NotifyQueue::pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (immediate_.empty()) return nullptr;
  Request front = std::move(immediate_.front());
  immediate_.pop_front();
  return front;
}

void NotifyQueue::schedule(const isotime& due, std::shared_ptr<NotifyRequest> request) {
  const isotime current = now();
  const isotime key = VDateTime::Compare(&current, &due) == 1 ? due : current;
  Request dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped = MakeRoomLocked();
    schedule_[key].push_back(std::move(request));
    ++scheduled_;
  }
  LogDropped(dropped);
}

void NotifyQueue::promoteDue() {
  const isotime current = now();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = schedule_.begin();
  // Keys are in ascending order: the first key later than now ends the walk.
  while (it != schedule_.end() && VDateTime::Compare(&current, &it->first) != 1) {
    for (Request& request : it->second) immediate_.push_back(std::move(request));
    scheduled_ -= it->second.size();
    it = schedule_.erase(it);
  }
}

void NotifyQueue::clear() {
  // Requests are released after unlocking: a last reference may go here.
  std::deque<Request> immediate;
  std::map<isotime, std::deque<Request>, Earlier> scheduled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    immediate.swap(immediate_);
    scheduled.swap(schedule_);
    scheduled_ = 0;
  }
}

isotime NotifyQueue::now() {
  isotime t{};
  VDateTime::SetToSystemTime(&t);
  return t;
}

NotifyQueue::Request NotifyQueue::MakeRoomLocked() {
  if (immediate_.size() + scheduled_ < kMaxNotifyRequests) return nullptr;
  Request dropped;
  if (!immediate_.empty()) {
    dropped = std::move(immediate_.front());
    immediate_.pop_front();
    return dropped;
  }
  auto earliest = schedule_.begin();
  dropped = std::move(earliest->second.front());
  earliest->second.pop_front();
  --scheduled_;
  if (earliest->second.empty()) schedule_.erase(earliest);
  return dropped;
}

void NotifyQueue::LogDropped(const Request& dropped) {
  if (!dropped) return;
  I18NMessage::LogMessage(msg::kNotifyRequestDropped, GetFacilityName(facility::kVadi),
                          csl::kSeverityWarning,
                          I18NMessage::Parameter(static_cast<int>(kMaxNotifyRequests)),
                          I18NMessage::Parameter(dropped->typeName()));
}

}  // namespace vorn
