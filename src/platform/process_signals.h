#pragma once

namespace platform {

// Call first in main, before any thread starts: resets the dispositions of
// the control signals (a parent may have started the process with them
// ignored) and blocks them, so that every later thread inherits the mask
// and only the thread that waits for them with sigwait receives them.
void PrepareProcessSignals();

}  // namespace platform
