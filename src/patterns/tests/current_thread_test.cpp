#include "patterns/current_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "csl/message_ids.h"
#include "patterns/wait_aborted_exception.h"

namespace patterns {
namespace {

using namespace std::chrono_literals;

void ExpectAborted(CurrentThread& thread, std::int32_t seconds) {
  try {
    thread.Sleep(seconds);
    FAIL() << "no error";
  } catch (const WaitAbortedException& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kFreeText);
    EXPECT_EQ(error.GetMessage()->GetParameters().at(0).GetText(),
              "The wait was aborted because the application is shutting down.");
  }
}

TEST(CurrentThreadTest, ShortSleepsReturnUntilShutdownThenEverySleepRaises) {
  CurrentThread thread;
  const auto start = std::chrono::steady_clock::now();
  thread.Sleep(0);
  thread.Sleep(-5);
  thread.Sleep(1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  thread.Shutdown();
  ExpectAborted(thread, 0);
  ExpectAborted(thread, 30);
}

TEST(CurrentThreadTest, ShutdownWakesEverySleeperAtOnce) {
  CurrentThread thread;
  std::vector<std::future<void>> sleepers;
  for (int i = 0; i < 4; ++i) {
    sleepers.push_back(std::async(std::launch::async, [&] { ExpectAborted(thread, 30); }));
  }
  std::this_thread::sleep_for(50ms);  // let them block; the check holds either way
  const auto start = std::chrono::steady_clock::now();
  thread.Shutdown();
  for (auto& sleeper : sleepers) ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_NE(thread.GetId(), std::thread::id());
  EXPECT_EQ(thread.GetId(), std::this_thread::get_id());
}

TEST(CurrentThreadTest, WaitAbortedIsCaughtAsAnI18NError) {
  CurrentThread thread;
  thread.Shutdown();
  EXPECT_THROW(thread.Sleep(1), VI18NError);
}

}  // namespace
}  // namespace patterns
