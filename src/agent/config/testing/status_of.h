#pragma once
// The status a call throws as a PelmarException; 0 when it returns.
#include <functional>

#include "agent/config/pelmar_exception.h"

namespace vorm::config_testing {

inline int StatusOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const PelmarException& e) {
    return e.code;
  }
  return 0;
}

}  // namespace vorm::config_testing
