#include "platform/user_account.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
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

TEST(UserAccountTest, ProcessUserName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  std::string name;
  ASSERT_EQ(platform::GetProcessUserName(name), 0);
  EXPECT_EQ(name, "SYSTEM");
  // An ordinary account answers with its login name; a uid without an
  // account entry with ENOENT.
  const struct {
    uid_t uid;
    int exitCode;
  } cases[] = {{65534, 0}, {54321, 0}};
  for (const auto& c : cases) {
    const pid_t child = fork();
    if (child == 0) {
      if (setresuid(c.uid, c.uid, c.uid) != 0) _exit(10);
      std::string own = "untouched";
      const int result = platform::GetProcessUserName(own);
      passwd* entry = getpwuid(c.uid);
      if (entry != nullptr) _exit(result == 0 && own == entry->pw_name ? 0 : 11);
      _exit(result == ENOENT && own == "untouched" ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.uid;
  }
}

}  // namespace
