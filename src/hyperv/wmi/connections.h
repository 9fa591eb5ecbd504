#pragma once

// Connection function objects around Namespace::Connect: retries on busy or
// unreachable servers, and a cache of connected namespaces.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "hyperv/wmi/namespace.h"

namespace patterns {
class CurrentThreadInterface;
class SecureString;
}  // namespace patterns

namespace wmi {

// (namespace path, server, user name, password).
using ConnectFunction = std::function<Namespace(const std::string&, const std::string&,
                                                const std::string&, const std::string&)>;
// (namespace path, server), bound to one host's credentials.
using NamespaceFactory = std::function<Namespace(const std::string&, const std::string&)>;
// Blocks the calling thread; throws patterns::WaitAbortedException when the
// application shuts down meanwhile.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// A sleeper over the framework's abortable sleep (whole seconds, rounded up).
Sleeper AbortableSleeper(patterns::CurrentThreadInterface& thread);

class RetryingConnection {
 public:
  static constexpr int kAttempts = 3;
  static constexpr std::chrono::milliseconds kRetryDelay{30000};

  RetryingConnection(ConnectFunction connect, Sleeper sleep)
      : connect_(std::move(connect)), sleep_(std::move(sleep)) {}
  Namespace connectWithRetry(const std::string& nameSpace, const std::string& server,
                             const std::string& user, const std::string& password) const;

 private:
  ConnectFunction connect_;
  Sleeper sleep_;
};

// Thread-safe: the map is locked only around look-ups and inserts, never
// across a connect.
class CachingConnection {
 public:
  explicit CachingConnection(ConnectFunction connect) : connect_(std::move(connect)) {}
  Namespace connect(const std::string& nameSpace, const std::string& server,
                    const std::string& user, const std::string& password);

 private:
  ConnectFunction connect_;
  std::mutex mutex_;
  std::unordered_map<std::string, Namespace> cache_;
};

// The factory an environment receives: a cache around retries around
// Namespace::Connect, bound to the host's user name and password. The
// password is kept in a buffer wiped when the factory goes; the clear-text
// copy each connection takes is wiped as soon as the connect returns.
NamespaceFactory MakeNamespaceFactory(const std::string& user,
                                      const patterns::SecureString& password, Sleeper sleep);
NamespaceFactory MakeNamespaceFactory(const std::string& user, const std::string& password,
                                      Sleeper sleep);
// The same over another connect function.
NamespaceFactory MakeNamespaceFactory(std::shared_ptr<CachingConnection> cache,
                                      const std::string& user,
                                      const patterns::SecureString& password);
NamespaceFactory MakeNamespaceFactory(std::shared_ptr<CachingConnection> cache,
                                      const std::string& user, const std::string& password);

}  // namespace wmi
