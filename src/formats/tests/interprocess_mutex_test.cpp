#include "formats/interprocess_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"
#include "formats/tests/format_test_files.h"
#include "platform/testing/child_process.h"

namespace interprocess_mutex_test {

using platform::testing::ExitStatus;
using platform::testing::ForkChild;
using platform::testing::Pipe;

class InterprocessMutexTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    name_ = path("events.unsent") + ".OrvantaRecordFileLock";
  }
  void TearDown() override {
    shm_unlink(csl::InterprocessMutex::SharedObjectName(name_).c_str());
    TempFolderTest::TearDown();
  }
  std::shared_ptr<csl::InterprocessMutex> open() const {
    auto mutex = std::make_shared<csl::InterprocessMutex>(name_);
    EXPECT_TRUE(mutex->Initialize());
    return mutex;
  }
  std::string name_;
};

TEST_F(InterprocessMutexTest, ProcessesOpeningOneNameShareOneOwnerOnlyMutex) {
  auto mutex = std::make_shared<csl::InterprocessMutex>(name_);
  EXPECT_EQ(mutex->GetOpenedName(), "Not initialized");
  ASSERT_TRUE(mutex->Initialize());
  EXPECT_EQ(mutex->GetOpenedName(), name_);
  struct stat st {};
  ASSERT_EQ(stat(("/dev/shm" + csl::InterprocessMutex::SharedObjectName(name_)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Each process increments a number kept in a file, reading and writing it
  // separately: only a shared mutex keeps every increment.
  const std::string counter = path("counter");
  formats_test::WriteFile(counter, "0");
  constexpr int kProcesses = 4;
  constexpr int kRounds = 200;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(ForkChild([&] {
      csl::InterprocessMutex own(name_);  // a mutex object of its own
      if (!own.Initialize()) return 1;
      for (int i = 0; i < kRounds; ++i) {
        if (own.lock() != csl::kWaitObject0) return 2;
        const int value = std::stoi(formats_test::ReadFile(counter));
        formats_test::WriteFile(counter, std::to_string(value + 1));
        own.unlock();
      }
      return 0;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0);
  EXPECT_EQ(formats_test::ReadFile(counter), std::to_string(kProcesses * kRounds));
}

// A process that keeps a mutex open (a service, for its whole run) must not
// keep the object's set-up lock: a new process opening the name would wait
// for it forever.
TEST_F(InterprocessMutexTest, AnOpenedMutexLeavesTheObjectFreeForTheNextOpener) {
  auto mutex = open();
  const int fd = shm_open(csl::InterprocessMutex::SharedObjectName(name_).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the set-up lock is still held";
  close(fd);
  // And a new process opens it while this one holds it open.
  EXPECT_EQ(ExitStatus(ForkChild([&] {
              const int child =
                  shm_open(csl::InterprocessMutex::SharedObjectName(name_).c_str(), O_RDWR, 0);
              return child >= 0 && flock(child, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
            })),
            0);
}

TEST_F(InterprocessMutexTest, AHolderKilledWhileHoldingLeavesItAbandonedToTheNextWaiter) {
  auto mutex = open();
  Pipe held;
  Pipe never;
  const pid_t holder = ForkChild([&] {
    auto own = std::make_shared<csl::InterprocessMutex>(name_);
    if (!own->Initialize()) return 1;
    own->lock();
    own->lock();  // held twice: the whole ownership is abandoned
    held.Send('h');
    never.Receive();
    return 0;
  });
  ASSERT_EQ(held.Receive(), 'h');
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  EXPECT_EQ(ExitStatus(holder), 200 + SIGKILL);

  EXPECT_EQ(mutex->lock(), csl::kWaitAbandoned);
  // Held now: the owner takes it again without blocking.
  EXPECT_EQ(mutex->lock(), csl::kWaitObject0);
  EXPECT_EQ(mutex->unlock(), 1);
  EXPECT_EQ(mutex->unlock(), 1);
  // Released and consistent again: the next process gets it plainly.
  const pid_t next = ForkChild([&] {
    csl::InterprocessMutex own(name_);
    if (!own.Initialize()) return 1;
    const int result = own.lock();
    own.unlock();
    return result == csl::kWaitObject0 ? 0 : 3;
  });
  EXPECT_EQ(ExitStatus(next), 0);
}

TEST_F(InterprocessMutexTest, TimedLockGivesUpOnAHeldMutexAndTakesAnAbandonedOne) {
  auto mutex = open();
  Pipe held;
  Pipe never;
  const pid_t holder = ForkChild([&] {
    auto own = std::make_shared<csl::InterprocessMutex>(name_);
    if (!own->Initialize()) return 1;
    own->lock();
    held.Send('h');
    never.Receive();
    return 0;
  });
  ASSERT_EQ(held.Receive(), 'h');
  EXPECT_EQ(mutex->timedLock(0), csl::kWaitTimeout);
  EXPECT_EQ(mutex->timedLock(30), csl::kWaitTimeout);
  // A time-out owns nothing.
  EXPECT_THROW(mutex->unlock(), VI18NError);

  ASSERT_EQ(kill(holder, SIGKILL), 0);
  EXPECT_EQ(ExitStatus(holder), 200 + SIGKILL);
  EXPECT_EQ(mutex->timedLock(1000), csl::kWaitAbandoned);
  EXPECT_EQ(mutex->timedLock(0), csl::kWaitObject0);  // recursive for its owner
  EXPECT_EQ(mutex->unlock(), 1);
  EXPECT_EQ(mutex->unlock(), 1);
}

TEST_F(InterprocessMutexTest, TheOwnerRelocksAndEachLockNeedsItsUnlock) {
  auto first = open();
  auto second = open();  // another object of the same name in this process
  EXPECT_EQ(first->lock(), csl::kWaitObject0);
  EXPECT_EQ(second->lock(), csl::kWaitObject0);
  EXPECT_EQ(first->lock(), csl::kWaitObject0);

  // Another process gets it only once every lock is released.
  const std::string state = path("state");
  formats_test::WriteFile(state, "held");
  Pipe ready;
  const pid_t other = ForkChild([&] {
    csl::InterprocessMutex own(name_);
    if (!own.Initialize()) return 1;
    ready.Send('r');
    own.lock();
    const bool released = formats_test::ReadFile(state) == "released";
    own.unlock();
    return released ? 0 : 5;
  });
  ASSERT_EQ(ready.Receive(), 'r');
  EXPECT_EQ(first->unlock(), 1);
  EXPECT_EQ(second->unlock(), 1);
  formats_test::WriteFile(state, "released");
  EXPECT_EQ(first->unlock(), 1);
  EXPECT_EQ(ExitStatus(other), 0);
  // A fourth release fails: the thread no longer owns it.
  try {
    first->unlock();
    ADD_FAILURE() << "unlock of a mutex not owned";
  } catch (const VI18NError& error) {
    ASSERT_TRUE(error.HasMessage());
    EXPECT_EQ(error.GetMessage()->GetNumber(), 8377);
    EXPECT_EQ(error.GetMessage()->GetParameters().at(1).GetText(),
              "csl::InterprocessMutex::unlock");
  }
}

TEST_F(InterprocessMutexTest, ScopedLockMisuseRaisesWithoutTouchingTheMutex) {
  auto mutex = open();
  struct Case {
    const char* operation;
    std::function<void(csl::InterprocessMutexScopedLock&)> misuse;
  };
  const std::vector<Case> cases = {
      {"csl::InterprocessMutexScopedLock::lock",
       [](csl::InterprocessMutexScopedLock& s) {
         s.lock();
         s.lock();
       }},
      {"csl::InterprocessMutexScopedLock::unlock",
       [](csl::InterprocessMutexScopedLock& s) { s.unlock(); }},
  };
  for (const Case& c : cases) {
    {
      csl::InterprocessMutexScopedLock scoped(mutex);
      try {
        c.misuse(scoped);
        ADD_FAILURE() << c.operation;
      } catch (const VI18NError& error) {
        ASSERT_TRUE(error.HasMessage());
        EXPECT_EQ(error.GetMessage()->GetNumber(), 8377);
        EXPECT_EQ(error.GetMessage()->GetFacility(), "UTIL");
        ASSERT_EQ(error.GetMessage()->GetParameters().size(), 2u);
        EXPECT_EQ(error.GetMessage()->GetParameters()[0].GetText(), "");
        EXPECT_EQ(error.GetMessage()->GetParameters()[1].GetText(), c.operation);
      }
    }
    // The scoped lock released what it took, and only that: another
    // process gets the mutex plainly.
    const pid_t other = ForkChild([&] {
      csl::InterprocessMutex own(name_);
      if (!own.Initialize()) return 1;
      const int result = own.lock();
      own.unlock();
      return result == csl::kWaitObject0 ? 0 : 3;
    });
    EXPECT_EQ(ExitStatus(other), 0) << c.operation;
    EXPECT_THROW(mutex->unlock(), VI18NError) << c.operation;
  }

  // Before Initialize nothing can be locked.
  csl::InterprocessMutex unopened(name_ + ".other");
  EXPECT_THROW(unopened.lock(), VI18NError);
}

}  // namespace interprocess_mutex_test
