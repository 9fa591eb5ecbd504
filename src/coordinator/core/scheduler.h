#pragma once
// Turns the schedules of the schedule inventory into runs of their tasks on
// one-shot thread-pool timers.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/core/schedule_inventory.h"
#include "csl/v_date_time.h"
#include "patterns/component_interface.h"
#include "patterns/system_clock_observer_interface.h"

namespace patterns {
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class SystemClockInterface;
class ThreadpoolInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent {

// Runs due schedules that are at most 4500 s late and reports later ones as
// missed; among the tasks due in one pass, one per non-empty group runs. A
// schedule of a group that its task's owner does not list never runs nor is
// reported missed; that is asked once a change of the owners in progress is
// written (whilePlansUnchanged). A saved schedule keeps a run that fell due
// before the save and has not been made.
//
// Thread-safety: timer passes (thread pool), schedule notifications (the
// saving thread), clock changes (the clock's monitor thread) and Start/Stop
// are serialised by one lock, which is released before tasks are called and
// logs written, so a task may save schedules. Lock order: the owners' lock
// (whilePlansUnchanged), then lock_.
class Scheduler : public patterns::ComponentInterface,
                  public ScheduleInventoryObserverInterface,
                  public patterns::SystemClockObserverInterface {
 public:
  static constexpr std::uint32_t kMissedAfterSeconds = 4500;
  static constexpr std::uint32_t kLongestDelayMs = 0xFFFFFFFFu;

  // Runs an action while no change of the schedules' owners is being
  // written: the caller holds the lock those changes take.
  using OwnersGate = std::function<void(const std::function<void()>&)>;

  Scheduler(ScheduleInventoryInterface& schedules, patterns::SystemClockInterface& clock,
            patterns::ThreadpoolInterface& threadpool, patterns::LifetimeManagerInterface& lifetime,
            patterns::ExceptionStrategyInterface& exceptionStrategy,
            patterns::XLogWriterInterface& xlog, std::function<isotime()> readScheduleTime,
            std::function<void(const isotime&)> writeScheduleTime,
            OwnersGate whilePlansUnchanged = {});
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  virtual ~Scheduler();

  void Start() override;
  void Stop() override;

  void onScheduleSaving(ScheduleInventoryInterface&, const std::string&,
                        const TaskSchedule&) override {}
  void onScheduleSaved(ScheduleInventoryInterface& inventory, const std::string& scheduleId,
                       const TaskSchedule& schedule) override;
  void onScheduleRemoving(ScheduleInventoryInterface&, const std::string&) override {}
  void onScheduleRemoved(ScheduleInventoryInterface& inventory,
                         const std::string& scheduleId) override;

  void SystemTimeChanged() override { timeChanged(); }
  void timeChanged();

  // Longest timer delay; a later run is re-checked when it fires. Tests
  // shorten it.
  void setLongestDelayMs(std::uint32_t delayMs) { longestDelayMs_ = delayMs; }
  std::size_t runListSize();

 private:
  struct RunEntry {
    std::string scheduleId;
    std::vector<ScheduleSpecification> specs;
    std::string group;
    std::int32_t priority = 0;
    std::shared_ptr<TaskInterface> task;
    isotime nextRun{};
  };

  // The earliest run at or after base over the specs; false when no spec
  // can be written or matched.
  static bool nextRunOf(const std::vector<ScheduleSpecification>& specs, const isotime& base,
                        isotime& next);
  // Builds the entry; false when it can never run (the caller logs 9575).
  bool makeEntry(const std::string& scheduleId, const TaskSchedule& schedule, const isotime& base,
                 RunEntry& entry);
  void removeEntries(const std::string& scheduleId);
  // The zone word of the current local offset, refreshed.
  static std::uint16_t currentZone();
  // Moves every run onto the zone; lock_ held.
  void applyZone(std::uint16_t zone);
  void arm();
  void timerPass(std::uint64_t generation);
  void guarded(const std::function<void()>& action);
  void leftOut(const std::string& scheduleId);
  // A schedule of a group whose task's owner does not list it: it never
  // runs, and is logged (9578).
  static bool unlisted(const std::string& scheduleId, const std::string& group,
                       TaskInterface& task);
  void notListed(const std::string& scheduleId, const std::string& group);
  // This scheduler as the clock's observer, sharing its owner.
  std::shared_ptr<patterns::SystemClockObserverInterface> clockObserver();

  ScheduleInventoryInterface& schedules_;
  patterns::SystemClockInterface& clock_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::XLogWriterInterface& xlog_;
  const std::function<isotime()> readScheduleTime_;
  const std::function<void(const isotime&)> writeScheduleTime_;
  const OwnersGate whilePlansUnchanged_;

  // Guards everything below. Held only over the scheduler's own state and
  // the schedule inventory's attach, detach and enumeration (taken after
  // lock_; the inventory never calls an observer while holding its own).
  // Logs, the thread pool, the exception strategy and tasks are called after
  // it is released, but for the start's ownerLists, which only reads.
  std::mutex lock_;
  bool started_ = false;
  std::vector<RunEntry> runList_;  // a min-heap on nextRun
  // Only the timer of the latest arming runs a pass; older ones are spent.
  std::uint64_t generation_ = 0;
  std::weak_ptr<ScheduleInventoryObserverInterface> asObserver_;
  // A Stop detached it from the clock.
  bool detachedFromClock_ = false;
  std::uint32_t longestDelayMs_ = kLongestDelayMs;
};

}  // namespace agent
