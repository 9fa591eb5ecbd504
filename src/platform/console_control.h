#pragma once

// Console control events as the host sees them. On Linux: SIGINT is Ctrl-C,
// SIGQUIT is Ctrl-Break, and SIGTERM, a polite request to end, is delivered
// as Ctrl-C so that the program tears down in order.

#include <cstdint>

namespace platform {

constexpr std::uint32_t CTRL_C_EVENT = 0;
constexpr std::uint32_t CTRL_BREAK_EVENT = 1;

// Returns true when it handled the event; otherwise the next handler, and
// finally the signal's default action, applies.
using ConsoleCtrlHandler = bool (*)(std::uint32_t event);

// Adds (add = true) or removes a handler. Handlers run on one signal thread,
// the last added first. The thread starts with the first handler and is
// joined when the last one is removed. Returns false on failure.
bool SetConsoleCtrlHandler(ConsoleCtrlHandler handler, bool add);

}  // namespace platform
