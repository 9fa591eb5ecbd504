#include "platform/embedded_resources.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Table {
  std::mutex mutex;
  std::map<std::uint32_t, EmbeddedData> entries;
};

// Built on first use, so registrations from any translation unit's static
// initialisation find it.
Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

std::optional<EmbeddedData> FindEmbeddedResource(std::uint32_t id) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.entries.find(id);
  if (it == table.entries.end()) return std::nullopt;
  return it->second;
}

EmbeddedResourceRegistration::EmbeddedResourceRegistration(std::uint32_t id,
                                                           const unsigned char* data,
                                                           std::size_t size) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  table.entries.emplace(id, EmbeddedData{data, size});
}

}  // namespace platform
