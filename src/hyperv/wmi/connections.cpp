#include "hyperv/wmi/connections.h"

#include "hyperv/wmi/windows_api_exception.h"
#include "patterns/current_thread_interface.h"
#include "patterns/secure_string.h"
#include "platform/ascii_case.h"

namespace wmi {

namespace connections {

bool IsTransient(std::int32_t hr) {
  return hr == platform::WBEM_E_SERVER_TOO_BUSY || hr == platform::RPC_S_SERVER_UNAVAILABLE_HR ||
         hr == platform::RPC_S_SERVER_TOO_BUSY_HR;
}

// Server, backslash, namespace, comma, user, lowered; never the password.
std::string CacheKey(const std::string& nameSpace, const std::string& server,
                     const std::string& user) {
  return platform::LowerAscii(server + "\\" + nameSpace + "," + user);
}

}  // namespace connections

Sleeper AbortableSleeper(patterns::CurrentThreadInterface& thread) {
  return [&thread](std::chrono::milliseconds delay) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay);
    thread.Sleep(static_cast<std::int32_t>(seconds.count()));
  };
}

Namespace RetryingConnection::connectWithRetry(const std::string& nameSpace,
                                               const std::string& server, const std::string& user,
                                               const std::string& password) const {
  for (int attempt = 1;; ++attempt) {
    try {
      return connect_(nameSpace, server, user, password);
    } catch (const agent::win::WindowsApiException& error) {
      if (attempt >= kAttempts || !connections::IsTransient(error.GetHResult())) throw;
    }
    sleep_(kRetryDelay);
  }
}

Namespace CachingConnection::connect(const std::string& nameSpace, const std::string& server,
                                     const std::string& user, const std::string& password) {
  const std::string key = connections::CacheKey(nameSpace, server, user);
  {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
      if (it->second.instance()->IsHandlerConnected()) return it->second;
      cache_.erase(it);
    }
  }
  Namespace result = connect_(nameSpace, server, user, password);
  if (result.instance()) {
    std::lock_guard lock(mutex_);
    cache_.insert_or_assign(key, result);
  }
  return result;
}

NamespaceFactory MakeNamespaceFactory(std::shared_ptr<CachingConnection> cache,
                                      const std::string& user,
                                      const patterns::SecureString& password) {
  auto secret = std::make_shared<const patterns::SecureString>(password);
  return [cache = std::move(cache), user, secret](const std::string& nameSpace,
                                                  const std::string& server) {
    // The connect functions take the password as text; that copy is wiped
    // on every way out.
    struct WipedText {
      std::string text;
      ~WipedText() { patterns::WipeMemory(text.data(), text.size()); }
    } clear{std::string(secret->view())};
    return cache->connect(nameSpace, server, user, clear.text);
  };
}

NamespaceFactory MakeNamespaceFactory(std::shared_ptr<CachingConnection> cache,
                                      const std::string& user, const std::string& password) {
  return MakeNamespaceFactory(std::move(cache), user, patterns::SecureString(password));
}

NamespaceFactory MakeNamespaceFactory(const std::string& user,
                                      const patterns::SecureString& password, Sleeper sleep) {
  auto retrying = std::make_shared<RetryingConnection>(&Namespace::Connect, std::move(sleep));
  auto cache = std::make_shared<CachingConnection>(
      [retrying](const std::string& nameSpace, const std::string& server, const std::string& u,
                 const std::string& p) {
        return retrying->connectWithRetry(nameSpace, server, u, p);
      });
  return MakeNamespaceFactory(std::move(cache), user, password);
}

NamespaceFactory MakeNamespaceFactory(const std::string& user, const std::string& password,
                                      Sleeper sleep) {
  return MakeNamespaceFactory(user, patterns::SecureString(password), std::move(sleep));
}

}  // namespace wmi
