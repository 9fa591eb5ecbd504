#pragma once

#include <cstddef>
#include <functional>

#include "messaging/tavro_export.h"

class VI18NError;

namespace tavro {

// What the broker asks of a remote client's protocol beyond the message
// contract, so that a peer that never finishes its handshake, or stops
// taking its data, cannot make the broker keep more and more for it.
// Protocols without a session (passthrough) do not implement it.
class TAVRO_API PeerSessionInterface {
 public:
  using FaultSink = std::function<void(const VI18NError&)>;

  // The handshake has finished: application data can flow both ways.
  virtual bool Established() = 0;
  // Bytes held for the peer: messages written and not yet encrypted, and
  // records not yet taken by GetDataToSend.
  virtual std::size_t PendingBytes() = 0;
  // Faults the peer's data caused go to the sink instead of the log. The
  // sink is called under the protocol's lock and must not call back into it.
  virtual void ReportFaultsTo(FaultSink sink) = 0;

 protected:
  ~PeerSessionInterface() = default;
};

}  // namespace tavro
