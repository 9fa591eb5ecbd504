#pragma once
// Maps any failure into one coordinator error (facility OSTV), logs it and,
// for a management response, fills its result: the status, and either the
// message's parameters or, for a failure that is no status, the whole
// message as the "ErrorXml" custom object. Also the exception strategy of
// the coordinator's background callbacks. Free of gSOAP.

#include <cstdint>
#include <exception>

#include "patterns/exception_strategy_interface.h"

class agentdata__Result;

namespace patterns {
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// The message of a management status; the vault connect and login
// statuses (800, 804, either sign) have messages of their own here.
int vormStatusMessage(std::int32_t status);

class VormExceptionStrategy : public patterns::ExceptionStrategyInterface {
 public:
  // The writer is not owned. Keeps nothing between calls: any thread.
  explicit VormExceptionStrategy(patterns::XLogWriterInterface& log) : log_(log) {}
  virtual ~VormExceptionStrategy() = default;

  // Called inside a catch handler: maps the current exception. Severity 1,
  // 2 or 3 replaces the error's (I, W, E); others keep it. With a result,
  // fills it. Never throws.
  void handle(agentdata__Result* result, std::int32_t severity);

  // The same for an exception handed over; no result.
  void HandleException(std::exception_ptr error, std::int32_t severityOverride) override;

  // Maps `error` and fills `result` when one is given. Never throws.
  void handle(std::exception_ptr error, agentdata__Result* result, std::int32_t severity);

  // As handle(result, severity), but a management exception's arguments (a
  // file, a setting, an address) become the message's and the result's
  // parameters: the vault operations' failures name their cause.
  void handleNamingCause(agentdata__Result* result);

 private:
  void handle(std::exception_ptr error, agentdata__Result* result, std::int32_t severity,
              bool namingCause);

  patterns::XLogWriterInterface& log_;
};

}  // namespace agent::coordinator
