#pragma once
// The task schedules: one file "<id>.schedule.cfg" per schedule, written
// through a transacted writer, and the observers told around every change.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/core/task_interface.h"
#include "formats/schedule_mask.h"
#include "patterns/enumerator.h"
#include "patterns/observer_list.h"

namespace patterns {
class ExceptionStrategyInterface;
class InStreamInterface;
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
  // The schedule file's bytes as stored, readable or not; none without a
  // file. What a failed change takes back to.
  virtual std::optional<std::string> storedBytes(const std::string& id) = 0;
  // Writes bytes that storedBytes gave back as the schedule's file. The
  // observers are told as by save when they read as a schedule; a file
  // that does not read runs nothing, so they are told nothing then.
  virtual void restoreBytes(const std::string& id, const std::string& bytes) = 0;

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
  std::optional<std::string> storedBytes(const std::string& id) override;
  void restoreBytes(const std::string& id, const std::string& bytes) override;

  class ScheduleEnumerator;

 private:
  std::shared_ptr<TaskSchedule> read(patterns::InStreamInterface& in);

  TaskSerializerInterface& taskSerializer_;
  patterns::PropertySetSerializerInterface& serializer_;
  patterns::TransactionalStorageInterface& storage_;
  patterns::XLogWriterInterface& xlog_;
  patterns::ObserverList<ScheduleInventoryObserverInterface> observers_;
};

}  // namespace agent::coordinator
