#pragma once
// Installers of the vault's process-wide values for a test's duration; each
// puts back what was there before.

#include <cstdint>

#include "vault/reconnect_hook.h"
#include "vault/xdr_stream.h"

namespace vault_test {

// The largest RPC message size (rpc_maxmsgsize), which a handshake also sets.
class ScopedMaxMessageSize {
 public:
  ScopedMaxMessageSize() : saved_(rpc_maxmsgsize.load()) {}
  explicit ScopedMaxMessageSize(uint32_t value) : saved_(rpc_maxmsgsize.exchange(value)) {}
  ~ScopedMaxMessageSize() { rpc_maxmsgsize.store(saved_); }
  ScopedMaxMessageSize(const ScopedMaxMessageSize&) = delete;
  ScopedMaxMessageSize& operator=(const ScopedMaxMessageSize&) = delete;

 private:
  uint32_t saved_;
};

// The reconnection-exit mode.
class ScopedReconnectionExitMode {
 public:
  explicit ScopedReconnectionExitMode(int32_t mode)
      : saved_(reconnectionExitMode().exchange(mode)) {}
  ~ScopedReconnectionExitMode() { reconnectionExitMode().store(saved_); }
  ScopedReconnectionExitMode(const ScopedReconnectionExitMode&) = delete;
  ScopedReconnectionExitMode& operator=(const ScopedReconnectionExitMode&) = delete;

 private:
  int32_t saved_;
};

// A stop of the vault connections that the test requests; cleared again
// when the object goes.
class ScopedVaultStop {
 public:
  ScopedVaultStop() = default;
  ~ScopedVaultStop() { clearVaultStop(); }
  ScopedVaultStop(const ScopedVaultStop&) = delete;
  ScopedVaultStop& operator=(const ScopedVaultStop&) = delete;
  void request() { requestVaultStop(); }
};

}  // namespace vault_test
