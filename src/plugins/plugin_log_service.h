#pragma once
// The logging service handed to plug-ins: a lockable with three logging
// operations.

#include <cstdint>

#include "csl/i18n_message.h"
#include "csl/lockable.h"

class VError;

namespace Plugins {

class ILogService : public OS::LockableImpl<OS::Traits::CriticalSection> {
 public:
  explicit ILogService(const char* name = "")
      : OS::LockableImpl<OS::Traits::CriticalSection>(name) {}
  virtual void Log(const VError& error) = 0;
  // type 0..3; flags as the older code passes them.
  virtual void Log(const char* text, std::int32_t type, std::uint32_t flags) = 0;
  // The logger that receives the logging (null when there is none).
  virtual I18NMessage::Logger* GetLogger() = 0;
};

}  // namespace Plugins
