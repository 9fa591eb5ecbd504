#pragma once
// Trace, XLog and exception-strategy doubles that keep what they are given
// and let a test wait for it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "csl/i18n_message.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/testing/waiter.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace patterns::testing {

class RecordingTrace : public TraceWriterInterface {
 public:
  void Trace(int level, const std::string& text) override;
  bool Has(const std::string& text);
  bool WaitFor(const std::string& text);

  Waiter waiter;
  std::vector<std::pair<int, std::string>> lines;
};

class RecordingXLog : public XLogWriterInterface {
 public:
  void Write(const I18NMessage::Message& message) override;
  bool WaitForNumber(int number);
  std::vector<I18NMessage::Message> Snapshot();

  Waiter waiter;
  std::vector<I18NMessage::Message> messages;
};

// An exception in a few words: an I18N error's message number ("VI18NError"
// without a message), a standard exception's what(), else "unknown".
std::string ExceptionText(const std::exception_ptr& error);

// Keeps the text (ExceptionText) and severity override of every exception
// handed to it.
class RecordingStrategy : public ExceptionStrategyInterface {
 public:
  void HandleException(std::exception_ptr error, std::int32_t severityOverride) override;
  bool WaitForCount(std::size_t n);
  std::size_t Count();

  Waiter waiter;
  std::vector<std::string> texts;
  std::vector<std::int32_t> overrides;
};

}  // namespace patterns::testing
