#include "patterns/win/observable_file_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/testing/recorders.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/testing/temp_folder.h"

namespace patterns {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempFolder;

// Events as "kind:name", with a way to wait for one.
class Recorder : public StorageObserverInterface {
 public:
  void OnResourceCreated(StorageInterface&, const std::string& name) override { Add("RC:" + name); }
  void OnResourceDeleted(StorageInterface&, const std::string& name) override { Add("RD:" + name); }
  void OnResourceModified(StorageInterface&, const std::string& name) override {
    Add("RM:" + name);
  }
  void OnContainerCreated(StorageInterface&, const std::string& name) override {
    Add("CC:" + name);
  }
  void OnContainerDeleted(StorageInterface&, const std::string& name) override {
    Add("CD:" + name);
  }

  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] {
      for (const auto& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }
  // Consecutive repeats folded into one.
  std::vector<std::string> Folded() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> folded;
    for (const auto& e : events_) {
      if (folded.empty() || folded.back() != e) folded.push_back(e);
    }
    return folded;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 protected:
  virtual void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

struct LogRecorder : XLogWriterInterface {
  std::mutex mutex;
  std::vector<std::pair<int, int>> messages;  // number, severity
  void Write(const I18NMessage::Message& m) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.emplace_back(m.GetNumber(), m.GetSeverity());
  }
  bool Has(int number, int severity) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& m : messages) {
      if (m == std::make_pair(number, severity)) return true;
    }
    return false;
  }
};

using CountingStrategy = testing::RecordingStrategy;

void Shell(const TempFolder& folder, const std::string& script) {
  const std::string command = "cd '" + folder.path() + "' && " + script;
  ASSERT_EQ(std::system(command.c_str()), 0) << script;
}

TEST(ObservableFileStorage, ReportsChangesOfAnyProcess) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  win::ObservableFileStorage storage(strategy, log, folder.path());
  auto recorder = std::make_shared<Recorder>();
  storage.Attach(recorder);
  Shell(folder,
        "touch a && echo x >> a && mv a b && rm b && mkdir d && touch d/inner && rm d/inner && "
        "rmdir d");
  ASSERT_TRUE(recorder->WaitFor("CD:d"));
  EXPECT_EQ(recorder->Folded(),
            (std::vector<std::string>{"RC:a", "RM:a", "RD:a", "RC:b", "RD:b", "CC:d", "CD:d"}));
  EXPECT_EQ(strategy.Count(), 0u);
}

TEST(ObservableFileStorage, TransactedWriteShowsAsRenameToTarget) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  win::ObservableFileStorage storage(strategy, log, folder.path());
  auto recorder = std::make_shared<Recorder>();
  storage.Attach(recorder);
  auto writer = storage.CreateTransactedResource("config.cfg");
  writer->Write("{}", 2);
  writer->Commit();
  ASSERT_TRUE(recorder->WaitFor("RC:config.cfg"));
}

// Blocks in its first call until released, so the kernel queue overflows.
class SlowRecorder : public Recorder {
 public:
  void Release() {
    std::lock_guard<std::mutex> lock(gate_);
    released_ = true;
    open_.notify_all();
  }

 protected:
  void Add(const std::string& event) override {
    {
      std::unique_lock<std::mutex> lock(gate_);
      open_.wait_for(lock, 20s, [&] { return released_; });
    }
    Recorder::Add(event);
  }

 private:
  std::mutex gate_;
  std::condition_variable open_;
  bool released_ = false;
};

TEST(ObservableFileStorage, OverflowIsAWarningAndTheWatchGoesOn) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  win::ObservableFileStorage storage(strategy, log, folder.path());
  auto slow = std::make_shared<SlowRecorder>();
  storage.Attach(slow);
  Shell(folder, "touch first");
  for (int i = 0; i < 20000; ++i) {
    std::ofstream(folder / ("f" + std::to_string(i)));
  }
  slow->Release();
  for (int i = 0; i < 500 && !log.Has(msg::kFolderChangesLost, 2); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log.Has(msg::kFolderChangesLost, 2));
  Shell(folder, "touch after");
  EXPECT_TRUE(slow->WaitFor("RC:after"));
}

class ThrowingOnce : public Recorder {
 protected:
  void Add(const std::string& event) override {
    Recorder::Add(event);
    if (!thrown_.exchange(true)) throw std::runtime_error("observer failed");
  }

 private:
  std::atomic<bool> thrown_{false};
};

TEST(ObservableFileStorage, ObserverFailureIsHandledAndTheWatchGoesOn) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  win::ObservableFileStorage storage(strategy, log, folder.path());
  auto throwing = std::make_shared<ThrowingOnce>();
  storage.Attach(throwing);
  Shell(folder, "touch one");
  Shell(folder, "mkdir two");
  EXPECT_TRUE(throwing->WaitFor("CC:two"));
  EXPECT_EQ(strategy.Count(), 1u);
}

TEST(ObservableFileStorage, GoneAndDetachedObserversAreNotCalled) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  win::ObservableFileStorage storage(strategy, log, folder.path());
  auto kept = std::make_shared<Recorder>();
  auto detached = std::make_shared<Recorder>();
  auto gone = std::make_shared<Recorder>();
  storage.Attach(detached);
  storage.Attach(gone);
  storage.Attach(kept);
  storage.Attach(detached);
  storage.Detach(detached);
  std::weak_ptr<Recorder> watch = gone;
  gone.reset();
  Shell(folder, "touch x");
  ASSERT_TRUE(kept->WaitFor("RC:x"));
  EXPECT_EQ(detached->Count(), 0u);
  EXPECT_TRUE(watch.expired());
}

class Releaser : public Recorder {
 public:
  std::shared_ptr<win::ObservableFileStorage> held;

 protected:
  void Add(const std::string& event) override {
    held.reset();  // may destroy the storage on its own watch thread
    Recorder::Add(event);
  }
};

TEST(ObservableFileStorage, ObserverMayReleaseTheLastOwner) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  auto storage = std::make_shared<win::ObservableFileStorage>(strategy, log, folder.path());
  auto releaser = std::make_shared<Releaser>();
  auto second = std::make_shared<Recorder>();
  releaser->held = storage;
  storage->Attach(releaser);
  storage->Attach(second);
  std::weak_ptr<win::ObservableFileStorage> watch = storage;
  storage.reset();
  Shell(folder, "touch a b c");
  ASSERT_TRUE(releaser->WaitFor("RC:a"));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(second->Count(), 0u);  // nobody is called once the storage is gone
}

// Holds the watch thread in its reports until released.
class HeldRecorder : public Recorder {
 public:
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(gate_);
    return changed_.wait_for(lock, 10s, [&] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(gate_);
    released_ = true;
    changed_.notify_all();
  }
  bool Returned() {
    std::lock_guard<std::mutex> lock(gate_);
    return returned_;
  }

 protected:
  void Add(const std::string& event) override {
    {
      std::unique_lock<std::mutex> lock(gate_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    Recorder::Add(event);
    std::lock_guard<std::mutex> lock(gate_);
    returned_ = true;
  }

 private:
  std::mutex gate_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  bool returned_ = false;
};

TEST(ObservableFileStorage, StopJoinsTheWatchAfterTheReportInProgress) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  win::ObservableFileStorage storage(strategy, log, folder.path());
  auto held = std::make_shared<HeldRecorder>();
  storage.Attach(held);
  Shell(folder, "touch a");
  ASSERT_TRUE(held->WaitEntered());
  bool reportEndedFirst = false;
  std::thread stopper([&] {
    storage.Stop();
    reportEndedFirst = held->Returned();
  });
  held->Release();
  stopper.join();
  EXPECT_TRUE(reportEndedFirst);
  storage.Stop();  // again: nothing left to stop
}

class StoppingRecorder : public Recorder {
 public:
  win::ObservableFileStorage* storage = nullptr;

 protected:
  void Add(const std::string& event) override {
    storage->Stop();
    Recorder::Add(event);
  }
};

TEST(ObservableFileStorage, AnObserverMayStopTheWatch) {
  TempFolder folder;
  CountingStrategy strategy;
  LogRecorder log;
  win::ObservableFileStorage storage(strategy, log, folder.path());
  auto stopping = std::make_shared<StoppingRecorder>();
  auto second = std::make_shared<Recorder>();
  stopping->storage = &storage;
  storage.Attach(stopping);
  storage.Attach(second);
  Shell(folder, "touch a b c");
  ASSERT_TRUE(stopping->WaitFor("RC:a"));
  EXPECT_EQ(stopping->Count(), 1u);
  EXPECT_EQ(second->Count(), 0u);  // the watch ended with the observer's call
}

TEST(ObservableFileStorage, MissingFolderIsRefused) {
  CountingStrategy strategy;
  LogRecorder log;
  // The storage creates its folder; a path through a file cannot be watched.
  TempFolder folder;
  platform::testing::Put(folder / "file", "x");
  try {
    win::ObservableFileStorage storage(strategy, log, folder / "file/sub");
    FAIL();
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetFacility(), "PLIB");
  }
}

}  // namespace
}  // namespace patterns
