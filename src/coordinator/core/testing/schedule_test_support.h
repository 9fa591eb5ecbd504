#pragma once
// Tasks that record what they are asked, their serializer, and an XLog
// writer whose entries a test can wait for.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "coordinator/core/schedule_inventory.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/property_set.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::testing {

// A journal of lines that tests wait on.
class Events {
 public:
  void add(const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }
  std::size_t count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l == line;
    return n;
  }
  // Waits until the line was added at least n times; false after 5 s.
  bool waitFor(const std::string& line, std::size_t n = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      std::size_t seen = 0;
      for (const auto& l : lines_) seen += l == line;
      return seen >= n;
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Message numbers as "xlog <n>"; 9574 also as "armed <seconds>".
class RecordingXLog : public patterns::XLogWriterInterface {
 public:
  explicit RecordingXLog(Events& events) : events_(events) {}
  void Write(const I18NMessage::Message& message) override {
    events_.add("xlog " + std::to_string(message.GetNumber()));
    if (message.GetNumber() == msg::kSchedulesPlanned && message.GetParameters().size() == 2)
      events_.add("armed " + message.GetParameters()[1].GetText());
  }

 private:
  Events& events_;
};

class CountingExceptionStrategy : public patterns::ExceptionStrategyInterface {
 public:
  explicit CountingExceptionStrategy(Events& events) : events_(events) {}
  void HandleException(std::exception_ptr error, std::int32_t) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      events_.add(std::string("exception ") + e.what());
    } catch (...) {
      events_.add("exception");
    }
  }

 private:
  Events& events_;
};

// Writes "run <name> <schedule id>", "missed <name> hh:mm" and the like.
class RecordingTask : public TaskInterface {
 public:
  RecordingTask(std::string name, Events& events) : name_(std::move(name)), events_(events) {}
  void writeProperties(patterns::PropertySetInterface& target) override {
    patterns::WriteString(target, "Name", name_);
  }
  std::string run(const std::string& scheduleId) override {
    events_.add("run " + name_ + " " + scheduleId);
    if (onRun) onRun();
    return "BACKUP " + name_;
  }
  I18NMessage::Message describe() override {
    return I18NMessage::Message(msg::kBackupOfPlan, "NONE", 1, I18NMessage::Parameter(name_));
  }
  bool ownerLists(const std::string& scheduleId) override {
    return unlisted.count(scheduleId) == 0;
  }
  void raiseMissed(const std::string&, const isotime& at) override {
    events_.add("missed " + name_ + " " + std::to_string(at.hour) + ":" +
                std::to_string(at.minute));
    if (onMissed) onMissed();
    if (throwOnMissed) throw std::runtime_error("Not implemented");
  }
  const std::string& name() const { return name_; }
  std::function<void()> onRun;
  std::function<void()> onMissed;
  bool throwOnMissed = false;
  // Schedule ids its owner does not list.
  std::set<std::string> unlisted;

 private:
  std::string name_;
  Events& events_;
};

// "__type" "RecordingTask" with the task's "Name"; tasks of one name are
// shared, so tests can reach them.
class RecordingTaskSerializer : public TaskSerializerInterface {
 public:
  explicit RecordingTaskSerializer(Events& events) : events_(events) {}
  void serialize(TaskInterface& task, patterns::PropertySetInterface& target) override {
    patterns::WriteString(target, "__type", "RecordingTask");
    task.writeProperties(target);
  }
  std::shared_ptr<TaskInterface> deserialize(
      const patterns::PropertyReaderInterface& source) override {
    if (patterns::ReadString(source, "__type") != "RecordingTask")
      throw VI18NError(facility::kOstv, msg::kTaskTypeUnknown,
                       VI18NError::Parameter(patterns::ReadString(source, "__type")));
    return task(patterns::ReadString(source, "Name"));
  }
  std::shared_ptr<RecordingTask> task(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = tasks_[name];
    if (!slot) slot = std::make_shared<RecordingTask>(name, events_);
    return slot;
  }

 private:
  Events& events_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<RecordingTask>> tasks_;
};

}  // namespace agent::testing
