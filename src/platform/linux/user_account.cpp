#include "platform/user_account.h"

#include <crypt.h>
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// getspnam is not reentrant.
std::mutex g_shadowMutex;

}  // namespace

bool PasswordMatches(const std::string& password, const std::string& hash) {
  if (hash.empty() || hash[0] == '!' || hash[0] == '*') return false;
  crypt_data data{};
  const char* computed = crypt_r(password.c_str(), hash.c_str(), &data);
  if (computed == nullptr || computed[0] == '*') return false;
  // Compared in full; the lengths match for a matching hash.
  const size_t n = std::strlen(computed);
  if (n != hash.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(computed[i] ^ hash[i]);
  return diff == 0;
}

int LogonUser(const std::string& name, const std::string& password, UserAccount& account) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int rc = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0) return rc;
  if (found == nullptr) return ENOENT;
  account.name = entry.pw_name;
  account.uid = entry.pw_uid;
  account.gid = entry.pw_gid;
  account.home = entry.pw_dir != nullptr ? entry.pw_dir : "/";
  account.shell = entry.pw_shell != nullptr && *entry.pw_shell != '\0' ? entry.pw_shell : "/bin/sh";
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  while (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count) + 64);
    count = static_cast<int>(groups.size());
  }
  account.groups.assign(groups.begin(), groups.begin() + count);
  if (account.uid == geteuid()) return 0;
  if (geteuid() != 0) return EPERM;
  std::string hash = entry.pw_passwd != nullptr ? entry.pw_passwd : "";
  {
    std::lock_guard<std::mutex> lock(g_shadowMutex);
    if (const spwd* shadow = getspnam(name.c_str());
        shadow != nullptr && shadow->sp_pwdp != nullptr) {
      hash = shadow->sp_pwdp;
    }
  }
  return PasswordMatches(password, hash) ? 0 : EACCES;
}

std::vector<std::string> UserEnvironment(const UserAccount& account) {
  return {
      "HOME=" + account.home,
      "USER=" + account.name,
      "LOGNAME=" + account.name,
      "SHELL=" + account.shell,
      std::string("PATH=") + (account.uid == 0
                                  ? "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                                  : "/usr/local/bin:/usr/bin:/bin"),
  };
}

int GetProcessUserName(std::string& name) {
  const uid_t uid = geteuid();
  if (uid == 0) {
    name = "SYSTEM";
    return 0;
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
    return ENOENT;
  name = found->pw_name;
  return 0;
}

}  // namespace platform
