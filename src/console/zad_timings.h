#pragma once
// The waits and pauses of one console tunnel. Each connection manager keeps
// its own copy, so a test shortens them (or passes a clock whose sleeps cost
// no real time) without touching any other tunnel of the process.

#include <chrono>

namespace patterns {
class SteadyClockInterface;
}  // namespace patterns

namespace ZAD {

struct ZadTimings {
  // One readiness wait on the socket.
  std::chrono::milliseconds selectWait{5000};
  // How long the handshake waits for the proxy's answer.
  std::chrono::milliseconds answerWait{30000};
  // How long a TCP connect may take.
  std::chrono::milliseconds connectWait{10000};
  // One step of the start delay and of the retry pauses, which are given
  // in seconds.
  std::chrono::milliseconds second{1000};
  // Silence after which the client sends a keep-alive, and how long that
  // keep-alive may stay unanswered before the client reconnects.
  std::chrono::milliseconds keepAliveIdle{90000};
  std::chrono::milliseconds keepAliveAnswer{90000};
  // The pause between two passes of a call waiting for its response.
  std::chrono::milliseconds responsePass{1000};
  // How long a call of the agent's own waits for the client's lock, which a
  // reconnecting pump holds without bound.
  std::chrono::milliseconds sendWait{30000};
  // The answer deadline and the sleeps; the process's steady clock when
  // null. Not owned.
  patterns::SteadyClockInterface* clock = nullptr;

  patterns::SteadyClockInterface& Clock() const;
};

}  // namespace ZAD
