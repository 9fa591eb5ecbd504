#include "coordinator/core/section_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace section_lock_test {

using agent::coordinator::SectionLock;

// A plain read-change-write under the lock; letter case differs between
// threads, so a lock per spelling would lose increments.
TEST(SectionLockTest, NamesInAnyLetterCaseShareOneLock) {
  const std::vector<std::string> spellings = {"VaultProfiles", "vaultprofiles", "VAULTPROFILES",
                                              "vaultProfiles"};
  long counter = 0;
  std::vector<std::thread> threads;
  for (const std::string& name : spellings)
    threads.emplace_back([&counter, name] {
      for (int i = 0; i < 20000; ++i) {
        SectionLock lock(name);
        const long seen = counter;
        counter = seen + 1;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 20000L * static_cast<long>(spellings.size()));
}

// Opposite orders of the same pair (and a repeated name) must neither
// deadlock nor self-deadlock.
TEST(SectionLockTest, OverlappingSetsInOppositeOrderDoNotDeadlock) {
  long counter = 0;
  std::thread first([&counter] {
    for (int i = 0; i < 20000; ++i) {
      SectionLock lock({"Identity", "ProtectedHosts"});
      ++counter;
    }
  });
  std::thread second([&counter] {
    for (int i = 0; i < 20000; ++i) {
      SectionLock lock({"protectedhosts", "IDENTITY", "Identity"});
      ++counter;
    }
  });
  first.join();
  second.join();
  EXPECT_EQ(counter, 40000);
}

TEST(SectionLockTest, DifferentSectionsDoNotExcludeEachOther) {
  SectionLock held("RetentionPolicies");
  bool entered = false;
  // Would hang if two names shared one lock.
  std::thread other([&entered] {
    SectionLock lock("AlternatrIvavus");
    entered = true;
  });
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace section_lock_test
