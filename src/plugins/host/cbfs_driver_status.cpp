#include "plugins/host/cbfs_driver_status.h"

#include <mutex>

namespace {

constexpr const char* kProductId = "9E10D849-3AB2-4D37-80E9-AA78DFB8D853";
constexpr int kDriverModule = 2;
constexpr std::uint32_t kVersionHigh = 0x60001;  // 6.1
constexpr std::uint32_t kVersionLow = 0xB4006F;  // 180.111
constexpr int kServiceRunning = 4;

std::mutex queryMutex;
std::shared_ptr<CbfsDriverQuery> installedQuery;

}  // namespace

void installCbfsDriverQuery(std::shared_ptr<CbfsDriverQuery> query) {
  std::lock_guard<std::mutex> lock(queryMutex);
  installedQuery = std::move(query);
}

int getCbfsDriverStatus() {
  std::shared_ptr<CbfsDriverQuery> query;
  {
    std::lock_guard<std::mutex> lock(queryMutex);
    query = installedQuery;
  }
  if (!query) return 0;
  if (query->markedForDeletion()) return 4;
  const std::optional<CbfsModuleStatus> status = query->moduleStatus(kProductId, kDriverModule);
  if (!status || !status->installed) return 0;
  if (status->versionHigh != kVersionHigh || status->versionLow != kVersionLow) return 3;
  return status->serviceState == kServiceRunning ? 1 : 2;
}
