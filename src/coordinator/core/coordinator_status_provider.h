#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "coordinator/core/agent_identity.h"
#include "coordinator/core/email_notify.h"
#include "csl/v_date_time.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/storage_interface.h"

namespace agent::coordinator {

// The coordinator's own status record. Every operation is serialised by
// one lock; setters save the record at once.
class CoordinatorStatusProviderInterface {
 public:
  virtual bool getCleanShutdown() = 0;
  virtual void setCleanShutdown(bool value) = 0;
  // 0 Normal, 1 Warning, 2 Error, 3 any other stored text.
  virtual std::int32_t getOperationStatus() = 0;
  // 2 (Error) sends the disaster mail at most once per 24 hours.
  virtual void setOperationStatus(std::int32_t value) = 0;
  virtual isotime getScheduleTime() = 0;
  virtual void setScheduleTime(const isotime& value) = 0;
  virtual ~CoordinatorStatusProviderInterface() = default;
};

// Keeps the record in "<name>.status.cfg" of its storage (written under a
// temporary name and renamed over the file).
class CoordinatorStatusProvider : public CoordinatorStatusProviderInterface {
 public:
  static constexpr std::uint32_t kDisasterMailPeriodSeconds = 86400;

  // Reads the file when it exists; nothing is written here.
  CoordinatorStatusProvider(patterns::TransactionalStorageInterface& storage,
                            patterns::PropertySetSerializerInterface& serializer,
                            EmailNotifyInterface& sender, const std::string& name);

  bool getCleanShutdown() override;
  void setCleanShutdown(bool value) override;
  std::int32_t getOperationStatus() override;
  void setOperationStatus(std::int32_t value) override;
  isotime getScheduleTime() override;
  void setScheduleTime(const isotime& value) override;

  const std::string& fileName() const { return fileName_; }

 private:
  void Save();

  patterns::TransactionalStorageInterface& storage_;
  patterns::PropertySetSerializerInterface& serializer_;
  CoordinatorStatus status_;
  EmailNotifyInterface& sender_;
  std::recursive_mutex lock_;
  std::string fileName_;
};

}  // namespace agent::coordinator
