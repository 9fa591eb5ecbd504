#pragma once

#include <string>
#include <vector>

// Logging on as another local user, for starting programs as that user.
namespace platform {

struct UserAccount {
  std::string name;
  unsigned int uid = 0;
  unsigned int gid = 0;
  std::vector<unsigned int> groups;
  std::string home;
  std::string shell;
};

// Checks the user's password and fills the account: 0, or ENOENT (no such
// user), EACCES (wrong password, or an account without a usable password),
// EPERM (switching users needs root). The process's own account needs no
// password: starting a program as it gains nothing.
int LogonUser(const std::string& name, const std::string& password, UserAccount& account);

// True when the password matches a crypt(3) hash; locked or empty hashes
// ("!", "*", "") never match.
bool PasswordMatches(const std::string& password, const std::string& hash);

// A login environment for the account ("NAME=value" entries), not
// inheriting the service's own.
std::vector<std::string> UserEnvironment(const UserAccount& account);

// The name of the process's account: "SYSTEM" for root (the counterpart of
// the Windows system account), else the login name of the effective user.
// 0, or ENOENT when the user has no account entry (name untouched).
int GetProcessUserName(std::string& name);

}  // namespace platform
