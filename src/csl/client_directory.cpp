#include "csl/client_directory.h"

#include <atomic>

namespace csl {
namespace {
std::atomic<ClientDirectoryResolver> g_resolver{nullptr};
}

void SetClientDirectoryResolver(ClientDirectoryResolver resolver) { g_resolver.store(resolver); }

bool ResolveClientDirectoryIfSet(const std::string& name, std::string& value,
                                 const std::string& defaultText) {
  const ClientDirectoryResolver resolver = g_resolver.load();
  if (resolver == nullptr) return false;
  resolver(name, value, defaultText);
  return true;
}

}  // namespace csl
