#include "platform/user_account.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

TEST(UserAccountTest, PasswordHashes) {
  crypt_data data{};
  const char* made = crypt_r("s3cret", "$6$abcdefgh$", &data);
  ASSERT_NE(made, nullptr);
  const std::string hash = made;
  EXPECT_TRUE(platform::PasswordMatches("s3cret", hash));
  EXPECT_FALSE(platform::PasswordMatches("s3cret ", hash));
  EXPECT_FALSE(platform::PasswordMatches("", hash));
  EXPECT_FALSE(platform::PasswordMatches("s3cret", "!" + hash));
  EXPECT_FALSE(platform::PasswordMatches("", "*"));
  EXPECT_FALSE(platform::PasswordMatches("", ""));
}

TEST(UserAccountTest, Logon) {
  platform::UserAccount account;
  EXPECT_EQ(platform::LogonUser("no-such-user-ostravel", "x", account), ENOENT);
  const passwd* self = getpwuid(geteuid());
  ASSERT_NE(self, nullptr);
  // The process's own account needs no password.
  ASSERT_EQ(platform::LogonUser(self->pw_name, "", account), 0);
  EXPECT_EQ(account.uid, geteuid());
  EXPECT_FALSE(account.groups.empty());
  const auto environment = platform::UserEnvironment(account);
  EXPECT_EQ(environment[0], "HOME=" + account.home);
  EXPECT_EQ(environment[1], "USER=" + account.name);
  // nobody has no usable password; only root may try to switch at all.
  if (getpwnam("nobody") != nullptr && geteuid() != getpwnam("nobody")->pw_uid) {
    EXPECT_EQ(platform::LogonUser("nobody", "guess", account), geteuid() == 0 ? EACCES : EPERM);
  }
}

}  // namespace
