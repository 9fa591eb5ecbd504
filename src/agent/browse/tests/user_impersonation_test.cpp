#include "agent/browse/user_impersonation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "csl/testing/recording_logger.h"

namespace browse_impersonation_test {

using vorm::UserImpersonation;

// Counts the steps; every step succeeds, the logon hands out a token.
class CountingApi : public platform::ImpersonationApi {
 public:
  uint32_t logonUser(const std::string&, const std::string&, const std::string&,
                     Handle& token) override {
    ++logons;
    token = this;
    return logonError;
  }
  uint32_t enableTcbPrivilege(int& step) override {
    step = 0;
    return 0;
  }
  uint32_t loadUserProfile(Handle token, const std::string&, Handle& profile) override {
    profile = token;
    return 0;
  }
  uint32_t impersonateLoggedOnUser(Handle) override {
    ++impersonations;
    return 0;
  }
  void closeToken(Handle) override { ++closedTokens; }
  void closeProfile(Handle) override { ++closedProfiles; }
  uint32_t revertToSelf() override {
    ++reverts;
    return 0;
  }

  uint32_t logonError = 0;
  int logons = 0;
  int impersonations = 0;
  int closedTokens = 0;
  int closedProfiles = 0;
  int reverts = 0;
};

class ImpersonationTest : public ::testing::Test {
 protected:
  void Install() {
    api_ = std::make_shared<CountingApi>();
    platform::installImpersonationApi(api_);
  }
  void TearDown() override { platform::installImpersonationApi(nullptr); }

  std::string Logged() const {
    std::string all;
    for (const std::string& text : logger_.texts) all += text + "\n";
    return all;
  }

  std::shared_ptr<CountingApi> api_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(ImpersonationTest, UnknownAndTokenMethodsRefuseWithoutLogon) {
  Install();
  UserImpersonation unknown;
  unknown.credentials.methodCode = UserImpersonation::kMethodUnknown;
  EXPECT_FALSE(unknown.impersonate());
  UserImpersonation token;
  token.credentials.methodCode = UserImpersonation::kMethodNtlmToken;
  logger_.texts.clear();
  EXPECT_FALSE(token.impersonate());
  EXPECT_TRUE(logger_.texts.empty()) << Logged();
  EXPECT_EQ(api_->logons, 0);
  EXPECT_FALSE(unknown.active || token.active);
}

TEST_F(ImpersonationTest, UnsetMethodFailsAtTheProfileStep) {
  Install();
  UserImpersonation unset;
  unset.credentials.username = "backup";
  EXPECT_FALSE(unset.impersonate());
  EXPECT_EQ(api_->logons, 0);
  EXPECT_EQ(api_->impersonations, 0);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_), "6097 ");
  EXPECT_NE(Logged().find("Can't impersonate user - LoadUserProfile failed"), std::string::npos)
      << Logged();
}

TEST_F(ImpersonationTest, PasswordLogonImpersonatesAndRevertClosesTheProfile) {
  Install();
  UserImpersonation user;
  user.credentials.methodCode = UserImpersonation::kMethodPassword;
  user.credentials.username = "backup";
  EXPECT_TRUE(user.impersonate());
  EXPECT_TRUE(user.active);
  EXPECT_EQ(api_->closedTokens, 1);
  user.revert();
  EXPECT_FALSE(user.active);
  EXPECT_EQ(api_->closedProfiles, 1);
  EXPECT_EQ(api_->reverts, 1);
  // Reverting an object that is not active still reverts the thread.
  user.revert();
  EXPECT_EQ(api_->reverts, 2);
  EXPECT_EQ(api_->closedProfiles, 1);
}

TEST_F(ImpersonationTest, ScopedImpersonationRevertsAtTheEnd) {
  Install();
  UserImpersonation user;
  user.credentials.methodCode = UserImpersonation::kMethodPassword;
  {
    vorm::ScopedImpersonation scope(user);
    EXPECT_TRUE(user.active);
    EXPECT_EQ(api_->reverts, 0);
  }
  EXPECT_FALSE(user.active);
  EXPECT_EQ(api_->reverts, 1);
}

TEST_F(ImpersonationTest, ThisPlatformRefusesTheLogon) {
  UserImpersonation user;
  user.credentials.methodCode = UserImpersonation::kMethodPassword;
  user.credentials.username = "root";
  user.credentials.password = "secret";
  EXPECT_FALSE(user.impersonate());
  EXPECT_FALSE(user.active);
  EXPECT_NE(Logged().find("Can't impersonate user - LogonUser"), std::string::npos) << Logged();
  // The logon's system error follows the message.
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_), "6097 4101 ");
  EXPECT_EQ(Logged().find("secret"), std::string::npos);
}

}  // namespace browse_impersonation_test
