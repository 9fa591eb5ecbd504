#include "coordinator/core/coordinator_status_provider.h"

#include "patterns/in_memory_property_set.h"

namespace agent::coordinator {

CoordinatorStatusProvider::CoordinatorStatusProvider(
    patterns::TransactionalStorageInterface& storage,
    patterns::PropertySetSerializerInterface& serializer, EmailNotifyInterface& sender,
    const std::string& name)
    : storage_(storage), serializer_(serializer), sender_(sender), fileName_(name + ".status.cfg") {
  if (auto in = storage_.OpenResource(fileName_)) {
    patterns::InMemoryPropertySet record;
    serializer_.Deserialize(*in, record);
    status_ = readCoordinatorStatus(record);
  } else {
    status_ = CoordinatorStatus();
    status_.cleanShutdown = true;
  }
}

void CoordinatorStatusProvider::Save() {
  patterns::InMemoryPropertySet record;
  writeCoordinatorStatus(status_, record);
  auto out = storage_.CreateTransactedResource(fileName_);
  serializer_.Serialize(record, *out);
  out->Commit();
}

bool CoordinatorStatusProvider::getCleanShutdown() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return status_.cleanShutdown;
}

void CoordinatorStatusProvider::setCleanShutdown(bool value) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  status_.cleanShutdown = value;
  Save();
}

std::int32_t CoordinatorStatusProvider::getOperationStatus() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const std::int32_t s = status_.operationStatus;
  return s >= StatusNormal && s <= StatusError ? s : StatusUnknown;
}

void CoordinatorStatusProvider::setOperationStatus(std::int32_t value) {
  isotime lastNotify{};
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    status_.operationStatus = value;
    Save();
    lastNotify = status_.lastNotifyTime;
  }
  if (value != StatusError) return;
  isotime now{};
  VDateTime::SetToNow(&now);
  // Compare gives -1 when now is later than the last notice.
  if (VDateTime::Compare(&now, &lastNotify) > 0) return;
  if (VDateTime::SecondsUntil(&lastNotify, &now) < kDisasterMailPeriodSeconds &&
      !isNullDateTime(lastNotify))
    return;
  // Sent outside the lock; its own failures are traced by the sender.
  sender_.notifyDisaster();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  status_.lastNotifyTime = now;
  Save();
}

isotime CoordinatorStatusProvider::getScheduleTime() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return status_.scheduleTime;
}

void CoordinatorStatusProvider::setScheduleTime(const isotime& value) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  status_.scheduleTime = value;
  Save();
}

}  // namespace agent::coordinator
