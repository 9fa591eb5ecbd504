#pragma once

#include "patterns/async_callback_interface.h"

namespace patterns {

// Runs the callback, then done(), also when the callback throws; its
// exception then continues to the scheduler that runs the caller.
template <class Done>
void RunCallbackThen(AsyncCallbackInterface& callback, Done&& done) {
  try {
    callback.Run();
  } catch (...) {
    done();
    throw;
  }
  done();
}

}  // namespace patterns
