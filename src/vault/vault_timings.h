#pragma once

#include <chrono>
#include <cstdint>

namespace patterns {
class SteadyClockInterface;
}  // namespace patterns

// The waits and pauses of a vault connection. Each connection manager,
// client handle and session keeps its own copy, so a test shortens them (or
// passes a clock whose sleeps cost no real time) without touching any other
// connection of the process.
struct VaultTimings {
  // One "second" of the reconnection wait and of the throttle.
  std::chrono::milliseconds second{1000};
  // How long a re-receive after a resend waits for the vault's first packet.
  std::chrono::milliseconds rerecvWait{10000};
  // The slice a reply wait is cut into.
  std::chrono::milliseconds callSlice{5000};
  // How long a storage-server or registration call waits for its reply.
  std::chrono::milliseconds replyTimeout{90000};
  // How long a connect may take.
  std::chrono::milliseconds connectWait{10000};
  // How long a TLS handshake may take: as long as any TLS read may wait.
  std::chrono::milliseconds tlsHandshakeWait{45000};
  // How long a handshake step waits for the vault's message.
  std::chrono::milliseconds handshakeMessageWait{120000};
  // The pause between two `ss_connect` attempts.
  std::chrono::milliseconds retryPause{30000};
  // One second of the retry countdown of a handshake attempt.
  std::chrono::milliseconds countdownSecond{1000};
  // Sleeps and the retry deadline of a handshake attempt; the process's
  // steady clock when null. Not owned.
  patterns::SteadyClockInterface* clock = nullptr;

  patterns::SteadyClockInterface& Clock() const;
  // `replyTimeout` as the RPC call takes it.
  int32_t ReplyTimeoutMs() const;
  // Sleeps on the clock; nothing for a zero or negative duration, and
  // nothing more once the service stops (`requestVaultStop`).
  void Sleep(std::chrono::milliseconds duration) const;
};
