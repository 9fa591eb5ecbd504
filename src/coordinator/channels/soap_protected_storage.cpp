#include "coordinator/channels/soap_protected_storage.h"

#include <sstream>

#include "agent/config/status.h"
#include "coordinator/channels/console_call_lock.h"
#include "coordinator/channels/console_calls.h"
#include "coordinator/core/coordinator_status_provider.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "management/schema/notification_context.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/stream_interface.h"
#include "patterns/synchronization_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/xlog_writer_interface.h"
#include "soappelmar_notificationProxy.h"

namespace agent::coordinator {

namespace {

constexpr std::int32_t kNormal = 0;
constexpr std::int32_t kError = 2;
constexpr int kLoggedFailures = 5;
constexpr std::int32_t kPairListObject = 0;

}  // namespace

// Reports a call that hangs. Holds the storage weakly, so a cancelled
// watchdog or a storage already gone does nothing.
class SoapProtectedStorage::FailOnTimeoutCallback : public patterns::AsyncCallbackInterface {
 public:
  FailOnTimeoutCallback(std::weak_ptr<SoapProtectedStorage> storage, std::uint32_t watchdogMs)
      : storage_(std::move(storage)), watchdogMs_(watchdogMs) {}

  void Run() override {
    std::lock_guard<std::mutex> guard(mutex_);
    auto storage = storage_.lock();
    if (!storage) return;
    storage->logLine(
        "Failed to upload private data for " + std::to_string(watchdogMs_ / 60000) + " minutes.",
        csl::kSeverityError);
    storage->status_.setOperationStatus(kError);
  }

  void cancel() {
    std::lock_guard<std::mutex> guard(mutex_);
    storage_.reset();
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<SoapProtectedStorage> storage_;
  std::uint32_t watchdogMs_;
};

SoapProtectedStorage::SoapProtectedStorage(
    ConsoleCallsInterface& console, patterns::SynchronizationInterface& callLock,
    patterns::ThreadpoolInterface& threadpool, patterns::LifetimeManagerInterface& lifetime,
    CoordinatorStatusProviderInterface& status, patterns::XLogWriterInterface& log,
    patterns::ExceptionStrategyInterface& strategy, Periods periods)
    : console_(console),
      callLock_(callLock),
      threadpool_(threadpool),
      lifetime_(lifetime),
      status_(status),
      log_(log),
      strategy_(strategy),
      periods_(periods) {}

void SoapProtectedStorage::store(const std::string& name, patterns::InStreamInterface& data) {
  std::string content = ReadItemText(data);
  std::lock_guard<std::mutex> guard(mutex_);
  Entry& entry = entries_[name];
  entry.content = std::move(content);
  entry.dirty = true;
  // Without a console the data is only kept: failing on purpose every
  // retry period would report an error that is no fault.
  if (!uploadScheduled_ && console_.configured()) {
    uploadScheduled_ = true;
    schedule(0, 0);
  }
}

void SoapProtectedStorage::schedule(int attempt, std::uint32_t delayMs) {
  std::weak_ptr<SoapProtectedStorage> self = patterns::ShareWithLifetime(lifetime_, this);
  threadpool_.ScheduleAfter(
      patterns::MakeAsync(self, &SoapProtectedStorage::uploadPrivateData, attempt), delayMs);
}

void SoapProtectedStorage::logLine(const std::string& line, int severity) {
  log_.Write(I18NMessage::Message(msg::kFreeText, "OSTV", severity, line));
}

void SoapProtectedStorage::uploadPrivateData(int attempt) {
  try {
    pass(attempt);
  } catch (...) {
    strategy_.HandleException(std::current_exception(), 0);
    logLine("Fatal internal error while trying to upload private data.", csl::kSeverityError);
    status_.setOperationStatus(kError);
    // The data is kept and the pass stays scheduled: a passing fault must
    // not leave it unsent until the next store.
    schedule(attempt, periods_.retryMs);
  }
}

void SoapProtectedStorage::pass(int& attempt) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  agentdata__PairList list;
  list.soap_default(&context);
  std::vector<std::string> sent;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [name, entry] : entries_) {
      list.entries.emplace_back(name, entry.content);
      list.entries.back().soap = &context;
      entry.dirty = false;
      sent.push_back(name);
    }
  }
  std::ostringstream xml;
  agentdata__PairList::writeXml(xml, list);
  agentdata__CustomObject data(kPairListObject, xml.str());
  data.soap = &context;

  auto watchdog = std::make_shared<FailOnTimeoutCallback>(
      std::weak_ptr<SoapProtectedStorage>(patterns::ShareWithLifetime(lifetime_, this)),
      periods_.watchdogMs);
  threadpool_.ScheduleAfter(watchdog, periods_.watchdogMs);
  ConsoleAnswer answer;
  {
    ConsoleCallLock hold(callLock_);
    try {
      answer = console_.uploadPrivateAgentData(data);
    } catch (...) {
      watchdog->cancel();
      throw;
    }
    watchdog->cancel();
  }

  if (!answer.accepted()) {
    if (attempt < kLoggedFailures) {
      logLine("Failed to upload private data (result " + std::to_string(answer.callResult) +
                  "; status " + vorm::Status::to_str(answer.status) + ").",
              csl::kSeverityError);
      if (++attempt == kLoggedFailures) {
        logLine(
            "The service will continue trying to upload private data but will log no "
            "further messages.",
            csl::kSeverityError);
        status_.setOperationStatus(kError);
      }
    }
    schedule(attempt, periods_.retryMs);
    return;
  }

  status_.setOperationStatus(kNormal);
  if (attempt > 0)
    logLine("Successfully uploaded private data after " + std::to_string(attempt) + " attempt(s)",
            csl::kSeverityInformation);
  std::lock_guard<std::mutex> guard(mutex_);
  for (const std::string& name : sent) {
    auto found = entries_.find(name);
    if (found != entries_.end() && !found->second.dirty) entries_.erase(found);
  }
  // Whatever is left was stored during the call, under a name sent or a new
  // one.
  const bool storedAnew = !entries_.empty();
  if (storedAnew)
    schedule(0, 0);
  else
    uploadScheduled_ = false;
}

}  // namespace agent::coordinator
