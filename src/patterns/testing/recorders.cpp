#include "patterns/testing/recorders.h"

#include <stdexcept>

#include "csl/v_error.h"

namespace patterns::testing {

void RecordingTrace::Trace(int level, const std::string& text) {
  waiter.Change([&] { lines.emplace_back(level, text); });
}

bool RecordingTrace::Has(const std::string& text) {
  std::lock_guard<std::mutex> lock(waiter.Mutex());
  for (auto& line : lines) {
    if (line.second == text) return true;
  }
  return false;
}

bool RecordingTrace::WaitFor(const std::string& text) {
  return waiter.WaitFor([&] {
    for (auto& line : lines) {
      if (line.second == text) return true;
    }
    return false;
  });
}

void RecordingXLog::Write(const I18NMessage::Message& message) {
  waiter.Change([&] { messages.push_back(message); });
}

bool RecordingXLog::WaitForNumber(int number) {
  return waiter.WaitFor([&] {
    for (auto& m : messages) {
      if (m.GetNumber() == number) return true;
    }
    return false;
  });
}

std::vector<I18NMessage::Message> RecordingXLog::Snapshot() {
  std::lock_guard<std::mutex> lock(waiter.Mutex());
  return messages;
}

std::string ExceptionText(const std::exception_ptr& error) {
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const VI18NError& e) {
    return e.GetMessage() ? std::to_string(e.GetMessage()->GetNumber()) : "VI18NError";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown";
  }
}

void RecordingStrategy::HandleException(std::exception_ptr error, std::int32_t severityOverride) {
  const std::string text = ExceptionText(error);
  waiter.Change([&] {
    texts.push_back(text);
    overrides.push_back(severityOverride);
  });
}

bool RecordingStrategy::WaitForCount(std::size_t n) {
  return waiter.WaitFor([&] { return texts.size() >= n; });
}

std::size_t RecordingStrategy::Count() {
  std::lock_guard<std::mutex> lock(waiter.Mutex());
  return texts.size();
}

}  // namespace patterns::testing
