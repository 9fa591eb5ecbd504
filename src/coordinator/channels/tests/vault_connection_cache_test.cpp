#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/channels/vault_connections.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/manual_threadpool.h"
#include "patterns/testing/test_lifetime.h"

namespace vault_cache_test {

using agent::VaultProfile;
using agent::coordinator::VaultConnectionCache;
using patterns::testing::At;

// A connection that is only compared, never used.
class InertConnection : public agent::VaultInterface {
 public:
  std::vector<agent::AlternatrIvavu> getAlternatrIvavus() override { return {}; }
  std::vector<agent::VaultJob> listJobs(const std::string&) override { return {}; }
  std::string getVaultId() override { return {}; }
  std::string registerJob(const std::string&, const std::string&) override { return {}; }
  std::vector<agent::ComputerRegistration> getComputers() override { return {}; }
  std::string registerComputer(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&) override {
    return {};
  }
  std::vector<VSynchEntry> getSafesets(const std::string&, const std::string&) override {
    return {};
  }
  bool validateJob(const std::string&, const std::string&) override { return false; }
};

VaultProfile ProfileOf(const std::string& computerId) {
  VaultProfile profile;
  profile.computerId = computerId;
  return profile;
}

class VaultConnectionCacheTest : public ::testing::Test {
 protected:
  VaultConnectionCacheTest() {
    cache_ = patterns::testing::MakeOwned<VaultConnectionCache>(
        [this](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<VaultConnectionCache>(
              lifetime, pool_, clock_, [this](const VaultProfile& profile) {
                made_.push_back(profile.computerId);
                if (failNext_) {
                  failNext_ = false;
                  throw std::runtime_error("factory failed");
                }
                return std::make_shared<InertConnection>();
              });
        });
  }
  void at(int seconds) { clock_.Set(At(2026, 3, 1, 10, 0, seconds)); }
  // Runs the one timer that must be pending and says what it was armed for.
  std::uint32_t runTimer() {
    EXPECT_EQ(pool_.pending.size(), 1u);
    const std::uint32_t delay = pool_.pending.front().second;
    pool_.RunNext();
    return delay;
  }

  patterns::testing::FakeClock clock_{At(2026, 3, 1, 10, 0, 0)};
  patterns::testing::ManualThreadpool pool_;
  std::vector<std::string> made_;
  bool failNext_ = false;
  std::shared_ptr<VaultConnectionCache> cache_;
};

TEST_F(VaultConnectionCacheTest, ReusedWithinThirtySecondsAndRenewedAfterExpiry) {
  at(0);
  auto first = cache_->getConnection(ProfileOf("COMP-A"));
  at(10);
  EXPECT_EQ(cache_->getConnection(ProfileOf("COMP-A")).get(), first.get());
  // Armed at the first request; the entry was used at 10 s, so at 30 s it
  // is 20 s old and stays, and the timer is due again when it reaches 30.
  at(30);
  EXPECT_EQ(runTimer(), 30000u);
  EXPECT_EQ(pool_.pending.front().second, 10000u);
  at(41);
  runTimer();
  EXPECT_TRUE(pool_.pending.empty());
  auto renewed = cache_->getConnection(ProfileOf("COMP-A"));
  EXPECT_NE(renewed.get(), first.get());
  EXPECT_EQ(made_, (std::vector<std::string>{"COMP-A", "COMP-A"}));
}

TEST_F(VaultConnectionCacheTest, EachEntryExpiresThirtySecondsAfterItsLastUse) {
  at(0);
  auto a = cache_->getConnection(ProfileOf("COMP-A"));
  at(20);
  auto b = cache_->getConnection(ProfileOf("COMP-B"));
  at(30);
  runTimer();
  // COMP-A is gone; the timer is due when COMP-B reaches 30 s.
  ASSERT_EQ(pool_.pending.size(), 1u);
  EXPECT_EQ(pool_.pending.front().second, 20000u);
  EXPECT_EQ(cache_->getConnection(ProfileOf("COMP-B")).get(), b.get());
  EXPECT_EQ(made_.size(), 2u);
  at(50);
  runTimer();
  // COMP-B was used again at 30 s, so it stays until 60 s.
  EXPECT_EQ(pool_.pending.front().second, 10000u);
  at(60);
  runTimer();
  EXPECT_TRUE(pool_.pending.empty());
  EXPECT_NE(cache_->getConnection(ProfileOf("COMP-A")).get(), a.get());
}

TEST_F(VaultConnectionCacheTest, AProfileWithoutComputerIdIsNeverKept) {
  auto first = cache_->getConnection(ProfileOf(""));
  auto second = cache_->getConnection(ProfileOf(""));
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(pool_.pending.empty());
}

TEST_F(VaultConnectionCacheTest, IdsDifferingInLetterCaseAreDifferentEntries) {
  // The lookup by id is case-insensitive; the cache keys the profile's own
  // spelling.
  auto upper = cache_->getConnection(ProfileOf("COMP-A"));
  EXPECT_NE(cache_->getConnection(ProfileOf("comp-a")).get(), upper.get());
}

TEST_F(VaultConnectionCacheTest, AClockMovedBackExpiresNothing) {
  at(40);
  auto first = cache_->getConnection(ProfileOf("COMP-A"));
  at(0);
  runTimer();
  EXPECT_EQ(pool_.pending.front().second, 30000u);
  EXPECT_EQ(cache_->getConnection(ProfileOf("COMP-A")).get(), first.get());
}

TEST_F(VaultConnectionCacheTest, AFailedFactoryIsAskedAgainByTheNextRequest) {
  failNext_ = true;
  EXPECT_THROW(cache_->getConnection(ProfileOf("COMP-A")), std::runtime_error);
  EXPECT_NE(cache_->getConnection(ProfileOf("COMP-A")), nullptr);
  EXPECT_EQ(made_.size(), 2u);
}

TEST_F(VaultConnectionCacheTest, ATimerFiringAfterTheCacheIsGoneDoesNothing) {
  cache_->getConnection(ProfileOf("COMP-A"));
  cache_.reset();
  at(59);
  runTimer();
  EXPECT_TRUE(pool_.pending.empty());
}

}  // namespace vault_cache_test
