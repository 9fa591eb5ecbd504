#pragma once
// The task schedules: one file "<id>.schedule.cfg" per schedule, written
// through a transacted writer, and the observers told around every change.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/core/task_interface.h"
#include "formats/schedule_mask.h"
#include "patterns/enumerator.h"
#include "patterns/observer_list.h"

namespace patterns {
class ExceptionStrategyInterface;
class PropertyReaderInterface;
class PropertySetInterface;
class PropertySetSerializerInterface;
class TransactionalStorageInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent {

// One entry of a schedule: the parsed text and whether it parsed.
struct ScheduleSpecification {
  ScheduleMask mask;
  bool parsed = false;

  static ScheduleSpecification fromText(const std::string& text);
  // The canonical text; empty when it cannot be written.
  std::string text() const;
};

struct TaskSchedule {
  bool enabled = false;
  std::vector<ScheduleSpecification> entries;
  std::string group;
  std::int32_t priority = 0;
  std::shared_ptr<TaskInterface> task;
};

// Stores tasks as property sets ("__type" plus the task's own properties)
// and makes them back.
class TaskSerializerInterface {
 public:
  virtual void serialize(TaskInterface& task, patterns::PropertySetInterface& target) = 0;
  // VI18NError "OSTV" 9579 with the type for an unknown "__type".
  virtual std::shared_ptr<TaskInterface> deserialize(
      const patterns::PropertyReaderInterface& source) = 0;

 protected:
  ~TaskSerializerInterface() = default;
};

class ScheduleInventoryInterface;

// Called on the thread that saves or removes, outside every lock.
class ScheduleInventoryObserverInterface {
 public:
  virtual ~ScheduleInventoryObserverInterface() = default;
  virtual void onScheduleSaving(ScheduleInventoryInterface& inventory, const std::string& id,
                                const TaskSchedule& schedule) = 0;
  virtual void onScheduleSaved(ScheduleInventoryInterface& inventory, const std::string& id,
                               const TaskSchedule& schedule) = 0;
  virtual void onScheduleRemoving(ScheduleInventoryInterface& inventory, const std::string& id) = 0;
  virtual void onScheduleRemoved(ScheduleInventoryInterface& inventory, const std::string& id) = 0;
};

using ScheduleEnumeratorPtr = patterns::EnumeratorPtr<std::pair<const std::string, TaskSchedule>>;

class ScheduleInventoryInterface {
 public:
  // Null when there is no such schedule.
  virtual std::shared_ptr<TaskSchedule> get(const std::string& id) = 0;
  // Skips files that cannot be read, with a log entry.
  virtual ScheduleEnumeratorPtr enumerate() = 0;
  virtual void save(const std::string& id, const TaskSchedule& schedule) = 0;
  // True when the file was deleted.
  virtual bool remove(const std::string& id) = 0;
  virtual void attach(const std::weak_ptr<ScheduleInventoryObserverInterface>& observer) = 0;
  virtual void detach(const std::weak_ptr<ScheduleInventoryObserverInterface>& observer) = 0;

 protected:
  ~ScheduleInventoryInterface() = default;
};

}  // namespace agent

namespace agent::coordinator {

// Ids become file names, so an id that is no plain name is refused with
// VI18NError "OSTV" 8383. Thread-safe; two saves of one id: the last commit
// wins.
class ScheduleInventory : public ScheduleInventoryInterface {
 public:
  ScheduleInventory(TaskSerializerInterface& taskSerializer,
                    patterns::PropertySetSerializerInterface& serializer,
                    patterns::TransactionalStorageInterface& storage,
                    patterns::XLogWriterInterface& xlog,
                    patterns::ExceptionStrategyInterface* observerExceptions = nullptr);
  virtual ~ScheduleInventory() = default;

  std::shared_ptr<TaskSchedule> get(const std::string& id) override;
  ScheduleEnumeratorPtr enumerate() override;
  void save(const std::string& id, const TaskSchedule& schedule) override;
  bool remove(const std::string& id) override;
  void attach(const std::weak_ptr<ScheduleInventoryObserverInterface>& observer) override;
  void detach(const std::weak_ptr<ScheduleInventoryObserverInterface>& observer) override;

  class ScheduleEnumerator;

 private:
  TaskSerializerInterface& taskSerializer_;
  patterns::PropertySetSerializerInterface& serializer_;
  patterns::TransactionalStorageInterface& storage_;
  patterns::XLogWriterInterface& xlog_;
  patterns::ObserverList<ScheduleInventoryObserverInterface> observers_;
};

}  // namespace agent::coordinator
