#pragma once
// The state of the Callback File System driver that live mounts need.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct CbfsModuleStatus {
  bool installed = false;
  std::uint32_t versionHigh = 0;
  std::uint32_t versionLow = 0;
  int serviceState = 0;  // 4 running
};

// What the driver kit answers. This platform has no kit; tests give one.
class CbfsDriverQuery {
 public:
  virtual ~CbfsDriverQuery() = default;
  // The driver service "cbfs6" exists and is marked for deletion.
  virtual bool markedForDeletion() = 0;
  // The module's state; none when the kit's status query is not available.
  virtual std::optional<CbfsModuleStatus> moduleStatus(const std::string& productId,
                                                       int module) = 0;
};

// Null: back to none. Thread-safe.
void installCbfsDriverQuery(std::shared_ptr<CbfsDriverQuery> query);

// 0 not installed or no status to be had, 1 the expected version running,
// 2 the expected version stopped, 3 another version, 4 the driver service
// is marked for deletion.
int getCbfsDriverStatus();
