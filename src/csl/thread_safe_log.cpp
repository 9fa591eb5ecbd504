#include "csl/thread_safe_log.h"

#include <cstdio>
#include <mutex>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/v_error.h"

namespace csl {
namespace {

// One for the process: every adapter's lines go through it.
std::mutex& logSection() {
  static std::mutex section;
  return section;
}

void writeAs(const I18NMessage::Message& source, int facility, int severity) {
  try {
    I18NMessage::Message message(source);
    message.SetFacility(GetFacilityName(facility));
    message.SetSeverity(severity);
    message.Log(nullptr);
  } catch (...) {
    std::fprintf(stderr, "Message %d cannot be logged\n", source.GetNumber());
  }
}

}  // namespace

std::shared_ptr<ThreadSafeLog> ThreadSafeLog::instance() {
  static const std::shared_ptr<ThreadSafeLog> log = std::make_shared<ThreadSafeLog>();
  return log;
}

void ThreadSafeLog::logError(int facility, const VI18NError& error, int severity) {
  const I18NMessage::Message* message = error.GetMessage();
  if (message == nullptr) return;
  const auto* nested = dynamic_cast<const VI18NError*>(error.GetInnerError());
  std::lock_guard<std::mutex> hold(logSection());
  writeAs(*message, facility, severity);
  if (nested != nullptr && nested->GetMessage() != nullptr)
    writeAs(*nested->GetMessage(), facility, severity);
}

}  // namespace csl
