#include "messaging/peer_fault_log.h"

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "messaging/tvo_error.h"
#include "patterns/xlog_writer_interface.h"

namespace tavro {

PeerFaultLog::PeerFaultLog(patterns::XLogWriterInterface& xlog, std::chrono::milliseconds interval)
    : xlog_(xlog), interval_(interval) {}

void PeerFaultLog::SetInterval(std::chrono::milliseconds interval) {
  std::lock_guard<std::mutex> lock(mutex_);
  interval_ = interval;
}

void PeerFaultLog::Report(const std::string& peer, const VI18NError& error,
                          std::chrono::steady_clock::time_point now) {
  const I18NMessage::Message* message = error.GetMessage();
  if (message == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Key key{peer, message->GetNumber()};
  auto found = entries_.find(key);
  if (found == entries_.end() && entries_.size() >= kMaximumPeers) {
    key.first = kOtherPeers;
    found = entries_.find(key);
  }
  if (found != entries_.end() && now - found->second.since < interval_) {
    ++found->second.suppressed;
    return;
  }
  if (found != entries_.end()) {
    if (found->second.suppressed > 0) WriteSuppressed(key, found->second.suppressed);
    found->second = Entry{now, 0};
  } else {
    entries_.emplace(key, Entry{now, 0});
  }
  xlog_.Write(*message);
}

void PeerFaultLog::Flush(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (now - entry->second.since < interval_) {
      ++entry;
      continue;
    }
    if (entry->second.suppressed > 0) WriteSuppressed(entry->first, entry->second.suppressed);
    entry = entries_.erase(entry);
  }
}

void PeerFaultLog::WriteSuppressed(const Key& key, std::size_t count) {
  const VI18NError summary =
      MakeTvoError(msg::kPeerFaultsSuppressed, kSeverityWarning,
                   {static_cast<std::uint64_t>(count), key.second, key.first});
  xlog_.Write(*summary.GetMessage());
}

}  // namespace tavro
