#include "host/framework_registrations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "host/registrations.h"
#include "host/tests/run_folder.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"
#include "patterns/wait_aborted_exception.h"

namespace patterns {
namespace {

namespace fs = std::filesystem;

class Work final : public AsyncCallbackInterface {
 public:
  explicit Work(std::function<void()> body) : body_(std::move(body)) {}
  void Run() override { body_(); }

 private:
  std::function<void()> body_;
};

TEST(FrameworkRegistrations, ProcessIsNewOnEachResolution) {
  InjectionContainer container;
  auto a = container.Resolve<ProcessInterface, agent::key::kProcess>();
  auto b = container.Resolve<ProcessInterface, agent::key::kProcess>();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->GetProcessId(), b->GetProcessId());
  EXPECT_EQ(agent::ConfigurationFileName(*a), "host_tests.cfg");
}

TEST(FrameworkRegistrations, WriterFactoryGivesIndependentWriters) {
  const fs::path folder =
      fs::temp_directory_path() / ("ostravel-key16-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  {
    InjectionContainer container;
    InjectionContext frame(container);
    FactoryMethod<XLogWriterInterface, agent::key::kRollingXLogWriter> factory(container);
    auto storage = std::make_shared<win::FileStorage>(folder.string());
    auto one = factory(storage, std::string("one.XLOG"), std::uint64_t{1000}, std::uint64_t{2});
    auto two = factory(storage, std::string("two.XLOG"), std::uint64_t{1000}, std::uint64_t{2});
    EXPECT_NE(one.get(), two.get());
    one->Write(I18NMessage::Message(1));
    two->Write(I18NMessage::Message(2));
    two->Write(I18NMessage::Message(3));
  }
  EXPECT_EQ(fs::file_size(folder / "one.XLOG") * 2, fs::file_size(folder / "two.XLOG"));
  fs::remove_all(folder);
}

TEST(FrameworkRegistrations, FinalizersStopThePoolAndSleepersBeforeRelease) {
  for (bool poolFirst : {true, false}) {
    SCOPED_TRACE(poolFirst);
    std::promise<bool> aborted;
    std::atomic<bool> started{false};
    auto container = std::make_unique<InjectionContainer>();
    std::shared_ptr<ThreadpoolInterface> pool;
    if (poolFirst) pool = container->Resolve<ThreadpoolInterface>();
    auto currentThread = container->Resolve<CurrentThreadInterface>();
    if (!poolFirst) pool = container->Resolve<ThreadpoolInterface>();
    CurrentThreadInterface* sleeper = currentThread.get();
    pool->Schedule(std::make_shared<Work>([&, sleeper] {
      started = true;
      try {
        sleeper->Sleep(600);
        aborted.set_value(false);
      } catch (const WaitAbortedException&) {
        aborted.set_value(true);
      }
    }));
    while (!started) std::this_thread::yield();
    pool.reset();
    currentThread.reset();
    const auto start = std::chrono::steady_clock::now();
    container.reset();  // must not wait for the ten-minute sleep
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(aborted.get_future().get());
  }
}

TEST(FrameworkRegistrations, TraceWriterIsClosedWithoutTheAdvancedSection) {
  InjectionContainer container;
  auto configuration = container.Resolve<ConfigurationInterface, agent::key::kPlainConfiguration>();
  InMemoryPropertySet advanced;
  if (configuration->ReadSection("Advanced", advanced)) GTEST_SKIP() << "a configuration exists";
  InjectionContext frame(container);
  auto writer = container.Resolve<TraceWriterInterface>();
  EXPECT_EQ(static_cast<TraceFilter&>(*writer).GetThreshold(), -1);
}

// Holds the watch thread inside its report of the "Probe" section until
// released.
class HeldReload : public ConfigurationObserverInterface {
 public:
  void SectionChanged(ConfigurationInterface&, const std::string& name,
                      const PropertyReaderInterface&) override {
    if (name != "Probe") return;
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// A reload holds the watched configuration while it reports; the container
// must still be the one that lets go of it, after the watch thread is
// joined, or the configuration goes on that thread while the program exits.
TEST(FrameworkRegistrations, TheConfigurationWatchIsJoinedBeforeTheConfigurationGoes) {
  if (!agent::testing::InRunFolder()) {
    agent::testing::RunFolder run;
    EXPECT_EQ(run.RunCurrentTest(), 0) << "the test failed in its run folder";
    return;
  }
  auto container = std::make_unique<InjectionContainer>();
  auto watched = container->Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>();
  auto observer = std::make_shared<HeldReload>();
  watched->Attach(observer);
  const std::weak_ptr<ConfigurationInterface> weak = watched;
  watched.reset();
  // Another writer of the file: the watch thread reloads it.
  InMemoryPropertySet probe;
  WriteInteger(probe, "Value", 1);
  container->Resolve<ConfigurationInterface, agent::key::kPlainConfiguration>()->WriteSection(
      "Probe", probe);
  ASSERT_TRUE(observer->WaitEntered());

  std::thread destroyer([&] { container.reset(); });
  observer->Release();
  destroyer.join();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace patterns
