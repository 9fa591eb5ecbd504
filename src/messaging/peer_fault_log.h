#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "messaging/tavro_export.h"

class VI18NError;

namespace patterns {
class XLogWriterInterface;
}  // namespace patterns

namespace tavro {

// The log for faults a peer can cause at will: the first fault of a kind
// from a peer is written, later ones within the interval are only counted,
// and the count is written once the interval is over. Thread-safe.
class TAVRO_API PeerFaultLog {
 public:
  // Peers tracked at once; faults of further peers are counted together.
  static constexpr std::size_t kMaximumPeers = 256;
  static constexpr const char* kOtherPeers = "other peers";

  PeerFaultLog(patterns::XLogWriterInterface& xlog, std::chrono::milliseconds interval);
  PeerFaultLog(const PeerFaultLog&) = delete;
  PeerFaultLog& operator=(const PeerFaultLog&) = delete;

  // The kind is the error's message number.
  void Report(const std::string& peer, const VI18NError& error,
              std::chrono::steady_clock::time_point now);
  // Writes the counts of the intervals that are over and forgets them.
  void Flush(std::chrono::steady_clock::time_point now);
  void SetInterval(std::chrono::milliseconds interval);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point since;
    std::size_t suppressed = 0;
  };
  using Key = std::pair<std::string, int>;
  void WriteSuppressed(const Key& key, std::size_t count);

  patterns::XLogWriterInterface& xlog_;
  std::mutex mutex_;
  std::chrono::milliseconds interval_;
  std::map<Key, Entry> entries_;
};

}  // namespace tavro
