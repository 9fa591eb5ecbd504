#include "coordinator/core/scheduler.h"

#include <algorithm>
#include <optional>

#include "coordinator/core/weak_with_lifetime.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/system_clock_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

namespace {

constexpr int kInformation = 1;
constexpr int kWarning = 2;

using I18NMessage::Message;
using I18NMessage::MessageParameter;
using I18NMessage::Parameter;

// a is later than b: the heap keeps the earliest run at the front.
bool later(const isotime& a, const isotime& b) { return VDateTime::Compare(&a, &b) == -1; }

// Heap order over run-list entries.
struct EarliestFirst {
  template <class Entry>
  bool operator()(const Entry& a, const Entry& b) const {
    return later(a.nextRun, b.nextRun);
  }
};

void writeError(patterns::XLogWriterInterface& xlog, const VI18NError& error) {
  if (error.GetMessage() != nullptr) xlog.Write(*error.GetMessage());
}

}  // namespace

Scheduler::Scheduler(ScheduleInventoryInterface& schedules, patterns::SystemClockInterface& clock,
                     patterns::ThreadpoolInterface& threadpool,
                     patterns::LifetimeManagerInterface& lifetime,
                     patterns::ExceptionStrategyInterface& exceptionStrategy,
                     patterns::XLogWriterInterface& xlog, std::function<isotime()> readScheduleTime,
                     std::function<void(const isotime&)> writeScheduleTime,
                     OwnersGate whilePlansUnchanged)
    : schedules_(schedules),
      clock_(clock),
      threadpool_(threadpool),
      lifetime_(lifetime),
      exceptionStrategy_(exceptionStrategy),
      xlog_(xlog),
      readScheduleTime_(std::move(readScheduleTime)),
      writeScheduleTime_(std::move(writeScheduleTime)),
      whilePlansUnchanged_(whilePlansUnchanged
                               ? std::move(whilePlansUnchanged)
                               : [](const std::function<void()>& action) { action(); }) {
  lifetime_.OnCreated([this] { clock_.Attach(clockObserver()); });
}

std::shared_ptr<patterns::SystemClockObserverInterface> Scheduler::clockObserver() {
  return std::shared_ptr<patterns::SystemClockObserverInterface>(lifetime_.GetOwner(), this);
}

Scheduler::~Scheduler() { Stop(); }

std::size_t Scheduler::runListSize() {
  std::lock_guard<std::mutex> hold(lock_);
  return runList_.size();
}

bool Scheduler::nextRunOf(const std::vector<ScheduleSpecification>& specs, const isotime& base,
                          isotime& next) {
  bool found = false;
  for (const ScheduleSpecification& spec : specs) {
    const std::string text = spec.text();
    if (text.empty()) continue;
    isotime candidate = base;
    if (computeNextScheduledRun(candidate, text.c_str()) != 1) continue;
    if (!found || later(next, candidate)) next = candidate;
    found = true;
  }
  return found;
}

void Scheduler::leftOut(const std::string& scheduleId) {
  xlog_.Write(Message(msg::kScheduleLeftOut, "NONE", kWarning, Parameter(scheduleId)));
}

bool Scheduler::unlisted(const std::string& scheduleId, const std::string& group,
                         TaskInterface& task) {
  if (group.empty()) return false;
  try {
    if (task.ownerLists(scheduleId)) return false;
  } catch (...) {
    // What the owner cannot tell, the run reports.
    return false;
  }
  return true;
}

void Scheduler::notListed(const std::string& scheduleId, const std::string& group) {
  xlog_.Write(
      Message(msg::kScheduleNotListed, "NONE", kWarning, Parameter(scheduleId), Parameter(group)));
}

bool Scheduler::makeEntry(const std::string& scheduleId, const TaskSchedule& schedule,
                          const isotime& base, RunEntry& entry) {
  entry.scheduleId = scheduleId;
  entry.specs = schedule.entries;
  entry.group = schedule.group;
  entry.priority = schedule.priority;
  entry.task = schedule.task;
  // A schedule that can never match would otherwise fall due at every pass.
  return !schedule.entries.empty() && schedule.task &&
         nextRunOf(schedule.entries, base, entry.nextRun);
}

void Scheduler::Start() {
  const isotime now = clock_.LocalNow();
  const isotime saved = readScheduleTime_();
  isotime base = now;
  if (!isNullDateTime(saved)) {
    const std::uint32_t behind = VDateTime::SecondsUntil(&saved, &now);
    if (behind >= 2) VDateTime::SubtractSeconds(&base, behind - 1);
  }
  std::vector<std::string> leftOutIds;
  std::vector<std::pair<std::string, std::string>> notListedIds;  // (schedule, group)
  bool began = false;
  bool reattach = false;
  // A plan save half-written would leave its new schedule out until a restart.
  whilePlansUnchanged_([&] {
    std::lock_guard<std::mutex> hold(lock_);
    if (started_) return;
    began = true;
    reattach = detachedFromClock_;
    detachedFromClock_ = false;
    asObserver_ = weakWithLifetime<ScheduleInventoryObserverInterface>(lifetime_, this);
    schedules_.attach(asObserver_);
    started_ = true;
    auto all = schedules_.enumerate();
    while (all->MoveNext()) {
      const auto& [scheduleId, schedule] = all->Current();
      if (schedule.entries.empty()) {
        leftOutIds.push_back(scheduleId);
        continue;
      }
      // Asked under the lock: a task's owner only reads its plan.
      if (schedule.task && unlisted(scheduleId, schedule.group, *schedule.task)) {
        notListedIds.emplace_back(scheduleId, schedule.group);
        continue;
      }
      if (!schedule.enabled) continue;
      RunEntry entry;
      if (makeEntry(scheduleId, schedule, base, entry))
        runList_.push_back(std::move(entry));
      else
        leftOutIds.push_back(scheduleId);
    }
    std::make_heap(runList_.begin(), runList_.end(), EarliestFirst());
  });
  if (!began) return;
  if (reattach) clock_.Attach(clockObserver());
  for (const std::string& scheduleId : leftOutIds) leftOut(scheduleId);
  for (const auto& [scheduleId, group] : notListedIds) notListed(scheduleId, group);
  xlog_.Write(Message(msg::kSchedulerStarted, "NONE", kInformation));
  arm();
}

void Scheduler::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    schedules_.detach(asObserver_);
    runList_.clear();
    started_ = false;
  }
  // The clock's monitor must not be calling in while the service releases
  // the instances; a later Start attaches again. Gone with its owner (the
  // destructor's stop), the clock drops the entry itself.
  if (std::shared_ptr<void> owner = lifetime_.GetWeakOwner().lock()) {
    clock_.Detach(std::shared_ptr<patterns::SystemClockObserverInterface>(owner, this));
    std::lock_guard<std::mutex> hold(lock_);
    detachedFromClock_ = true;
  }
  xlog_.Write(Message(msg::kSchedulerStopped, "NONE", kInformation));
}

void Scheduler::removeEntries(const std::string& scheduleId) {
  std::erase_if(runList_, [&](const RunEntry& e) { return e.scheduleId == scheduleId; });
  std::make_heap(runList_.begin(), runList_.end(), EarliestFirst());
}

void Scheduler::onScheduleSaved(ScheduleInventoryInterface&, const std::string& scheduleId,
                                const TaskSchedule& schedule) {
  const isotime now = clock_.LocalNow();
  bool neverRuns = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    // A run due before this save whose timer has not fired yet (it fires up
    // to a second late) is made, or reported missed, under the saved cycle.
    std::optional<isotime> due;
    for (const RunEntry& entry : runList_)
      if (entry.scheduleId == scheduleId && !later(entry.nextRun, now)) due = entry.nextRun;
    removeEntries(scheduleId);
    if (schedule.enabled) {
      RunEntry entry;
      if (makeEntry(scheduleId, schedule, now, entry)) {
        if (due) entry.nextRun = *due;
        runList_.push_back(std::move(entry));
        std::push_heap(runList_.begin(), runList_.end(), EarliestFirst());
      } else {
        neverRuns = true;
      }
    }
  }
  if (neverRuns) leftOut(scheduleId);
  arm();
}

void Scheduler::onScheduleRemoved(ScheduleInventoryInterface&, const std::string& scheduleId) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    removeEntries(scheduleId);
  }
  arm();
}

void Scheduler::timeChanged() {
  writeError(xlog_, VI18NError(facility::kOstv, msg::kSystemTimeChanged, kInformation));
  arm();
}

std::uint16_t Scheduler::currentZone() { return zoneWordFor(refreshLocalZoneOffset()); }

void Scheduler::applyZone(std::uint16_t zone) {
  // Runs stay on local wall-clock time across a zone or daylight change.
  if (!runList_.empty() && runList_.front().nextRun.zone != zone) {
    for (RunEntry& entry : runList_) entry.nextRun.zone = zone;
  }
}

void Scheduler::arm() {
  const isotime now = clock_.LocalNow();
  const std::uint16_t zone = currentZone();
  std::uint32_t seconds = 0;
  std::uint64_t delayMs = 0;
  std::uint64_t generation = 0;
  std::size_t runs = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    runs = runList_.size();
    if (runs > 0) {
      applyZone(zone);
      seconds = VDateTime::SecondsUntil(&now, &runList_.front().nextRun);
      delayMs = std::min<std::uint64_t>(std::uint64_t{seconds} * 1000, longestDelayMs_);
      generation = ++generation_;
    }
  }
  if (runs == 0) {
    xlog_.Write(Message(msg::kNoSchedulePlanned, "NONE", kInformation));
    return;
  }
  // Outside the lock: a pool may run the pass at once. Should two armings
  // race, only the later generation's timer runs a pass.
  threadpool_.ScheduleAfter(patterns::MakeAsync(weakWithLifetime<Scheduler>(lifetime_, this),
                                                &Scheduler::timerPass, generation),
                            static_cast<std::uint32_t>(delayMs));
  xlog_.Write(Message(msg::kSchedulesPlanned, "NONE", kInformation,
                      Parameter(static_cast<unsigned long long>(runs)), Parameter(seconds)));
}

void Scheduler::guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
  }
}

void Scheduler::timerPass(std::uint64_t generation) {
  const isotime now = clock_.LocalNow();
  const std::uint16_t zone = currentZone();
  std::vector<RunEntry> due;
  std::vector<RunEntry> missed;
  std::vector<std::string> leftOutIds;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A timer made obsolete by a later arming is spent.
    if (!started_ || generation != generation_ || runList_.empty()) return;
    applyZone(zone);
    const EarliestFirst order;
    while (!runList_.empty() && !later(runList_.front().nextRun, now)) {
      std::pop_heap(runList_.begin(), runList_.end(), order);
      // Taken out while its task is called: a task may change schedules.
      RunEntry entry = std::move(runList_.back());
      runList_.pop_back();
      if (VDateTime::SecondsUntil(&entry.nextRun, &now) <= kMissedAfterSeconds)
        due.push_back(entry);
      else
        missed.push_back(entry);
      isotime base = entry.nextRun;
      VDateTime::AddSeconds(&base, 1);
      if (nextRunOf(entry.specs, base, entry.nextRun)) {
        runList_.push_back(std::move(entry));
        std::push_heap(runList_.begin(), runList_.end(), order);
      } else {
        leftOutIds.push_back(entry.scheduleId);
      }
    }
  }
  if (!due.empty() || !missed.empty()) guarded([&] { writeScheduleTime_(now); });
  // A schedule its plan does not list (a change whose rollback failed) runs
  // no more than one found at the start, and is not reported missed. Asked
  // once a plan change in progress is written, so a run due during a save
  // is judged by the plan the save stores.
  std::vector<std::pair<std::string, std::string>> notListedIds;  // (schedule, group)
  guarded([&] {
    whilePlansUnchanged_([&] {
      for (std::vector<RunEntry>* entries : {&missed, &due})
        std::erase_if(*entries, [&](const RunEntry& entry) {
          if (!unlisted(entry.scheduleId, entry.group, *entry.task)) return false;
          notListedIds.emplace_back(entry.scheduleId, entry.group);
          return true;
        });
    });
  });
  // Calls made with no lock held: a task may change schedules.
  for (const RunEntry& entry : missed) {
    guarded([&] { entry.task->raiseMissed(entry.scheduleId, entry.nextRun); });
    guarded([&] {
      writeError(xlog_, VI18NError(facility::kOstv, msg::kScheduledRunMissed, kWarning,
                                   MessageParameter(entry.task->describe()), Parameter(75)));
    });
  }
  for (const std::string& scheduleId : leftOutIds) guarded([&] { leftOut(scheduleId); });
  for (const auto& [scheduleId, group] : notListedIds)
    guarded([&] { notListed(scheduleId, group); });

  std::sort(due.begin(), due.end(), [](const RunEntry& a, const RunEntry& b) {
    return a.group != b.group ? a.group < b.group : a.priority < b.priority;
  });
  std::vector<RunEntry> kept;
  for (RunEntry& entry : due) {
    if (!kept.empty() && !entry.group.empty() && kept.back().group == entry.group) {
      const RunEntry& winner = kept.back();
      guarded([&] {
        writeError(xlog_, VI18NError(facility::kOstv, msg::kScheduledTaskLeftOut, kWarning,
                                     MessageParameter(entry.task->describe()),
                                     MessageParameter(winner.task->describe())));
      });
      continue;
    }
    kept.push_back(std::move(entry));
  }
  if (!kept.empty())
    xlog_.Write(Message(msg::kScheduledTasksStarting, "NONE", kInformation,
                        Parameter(static_cast<unsigned long long>(kept.size()))));
  // Re-armed after every pass, also one that found nothing due (an early
  // timer), so the scheduler never goes without a timer.
  arm();
  for (RunEntry& entry : kept) {
    guarded([&] {
      writeError(xlog_, VI18NError(facility::kOstv, msg::kScheduledTaskStarting, kInformation,
                                   MessageParameter(entry.task->describe())));
      entry.task->run(entry.scheduleId);
    });
  }
}

}  // namespace agent
