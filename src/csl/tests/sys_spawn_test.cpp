#include "csl/sys_spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "csl/client_directory.h"
#include "csl/message_ids.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/testing/test_support.h"
#include "platform/testing/temp_folder.h"
#include "platform/user_account.h"

namespace {

namespace fs = std::filesystem;

std::string g_dataDir;

int ResolveData(const std::string& name, std::string& value, const std::string& defaultText) {
  value = name == "ClientDataDir" || name == "ClientProgramsDir" ? g_dataDir : defaultText;
  return 1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SysSpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(m_folder.c_str(), 0777);  // so a program run as another user can write here
  }
  void TearDown() override { m_resolver.reset(); }
  std::string Logged() const { return csl_test::LoggedNumbers(m_logger); }
  void UseDataDirectory() {
    g_dataDir = m_folder;
    m_resolver.emplace(ResolveData);
  }

  platform::testing::TempFolder m_temp;
  std::string m_folder = m_temp.path();
  std::optional<csl::testing::ScopedClientDirectoryResolver> m_resolver;
  csl_test::RecordingLogger m_logger;
  csl_test::ScopedGlobalLogger m_scope{&m_logger};
};

TEST(CommandLineTest, Splitting) {
  const struct {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"  \"a b\" c  ", {"a b", "c"}},
      {R"(a\\b "c\"d" e\\\"f g\\\\"h i")", {R"(a\\b)", R"(c"d)", R"(e\"f)", R"(g\\h i)"}},
      {"x\"\"", {"x"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(csl::splitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CommandLineTest, PasswordSwitchesAreMasked) {
  const struct {
    const char* line;
    const char* masked;
  } cases[] = {
      {"wyv.exe /password=s3cret /user=bob", "wyv.exe /password=**** /user=bob"},
      {"tool -pw s3cret -v", "tool -pw **** -v"},
      {"tool /AMPPASSWORD \"two words\" /x", "tool /AMPPASSWORD **** /x"},
      {"tool --db-passwd:abc", "tool --db-passwd:****"},
      {"tool password s3cret /pwx=1", "tool password s3cret /pwx=1"},
      {"tool /pw", "tool /pw"},
  };
  for (const auto& c : cases) EXPECT_EQ(csl::maskPasswordSwitches(c.line), c.masked) << c.line;
}

TEST_F(SysSpawnTest, OutputFileReplacedAndUserIgnored) {
  const std::string out = m_folder + "/out.txt";
  std::ofstream(out) << "old contents that are longer";
  int pid = 0;
  SpawnHandles handles;
  ASSERT_EQ(
      sys_spawn("/bin/sh -c \"echo hello; echo err >&2\"", &pid, "bob", "pw", "", &handles, 5, out),
      1);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(handles.process, pid);
  EXPECT_EQ(handles.user, -1);
  int exitCode = -1;
  ASSERT_EQ(waitSpawnedProcess(handles, -1, &exitCode), 1);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(ReadFile(out), "hello\n");
  EXPECT_EQ(Logged(), "8123 ");
  // A new output file is the owner's only.
  const std::string fresh = m_folder + "/fresh.txt";
  ASSERT_EQ(sys_spawn("/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr, 0, fresh), 1);
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SysSpawnTest, OnlyTheStandardHandlesAreInherited) {
  // A descriptor the caller opened without close-on-exec stays behind.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const std::string out = m_folder + "/fds.txt";
  SpawnHandles handles;
  ASSERT_EQ(
      sys_spawn("/bin/ls /proc/self/fd", nullptr, nullptr, nullptr, nullptr, &handles, 5, out), 1);
  ASSERT_EQ(waitSpawnedProcess(handles, -1, nullptr), 1);
  close(leaked);
  // ls's own directory descriptor is the only one above 2.
  std::istringstream in(ReadFile(out));
  int count = 0;
  for (int fd = 0; in >> fd;) count += fd > 2 ? 1 : 0;
  EXPECT_EQ(count, 1) << ReadFile(out);
}

TEST_F(SysSpawnTest, ExitCodesThroughTheHandleRecord) {
  for (int code : {0, 3, 42}) {
    SpawnHandles handles;
    const std::string line = "/bin/sh -c \"exit " + std::to_string(code) + "\"";
    ASSERT_EQ(sys_spawn(line.c_str(), nullptr, nullptr, nullptr, nullptr, &handles, 0, ""), 1);
    int exitCode = -1;
    ASSERT_EQ(waitSpawnedProcess(handles, -1, &exitCode), 1);
    EXPECT_EQ(exitCode, code);
    EXPECT_EQ(handles.process, -1);
  }
}

TEST_F(SysSpawnTest, WorkingFolderAndSession) {
  UseDataDirectory();
  const std::string out = m_folder + "/where.txt";
  // The fields after the command name in /proc/<pid>/stat: state ppid pgrp session.
  const std::string script =
      "\"pwd > " + out + "; read -r _ _ _ _ _ s _ < /proc/$$/stat; echo $s $$ >> " + out + "\"";
  for (const bool cmd : {false, true}) {
    SpawnHandles handles;
    const std::string line = "/bin/sh -c " + script + (cmd ? " CMD.EXE" : "");
    ASSERT_EQ(sys_spawn(line.c_str(), nullptr, nullptr, nullptr, nullptr, &handles, 0, ""), 1);
    ASSERT_EQ(waitSpawnedProcess(handles, -1, nullptr), 1);
    std::istringstream in(ReadFile(out));
    std::string folder;
    long session = 0;
    long pid = 0;
    in >> folder >> session >> pid;
    EXPECT_EQ(fs::canonical(folder), fs::canonical(m_folder));
    // Detached programs lead a session of their own; "CMD.EXE" ones stay in ours.
    EXPECT_EQ(session == pid, !cmd) << line;
    if (cmd) {
      EXPECT_EQ(session, static_cast<long>(getsid(0)));
    }
  }
}

TEST_F(SysSpawnTest, TimeoutWithoutOutputFileIsLoggedAndLeavesTheProgram) {
  int pid = 0;
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(sys_spawn("/bin/sh -c \"sleep 30\" /password=s3cret", &pid, nullptr, nullptr, nullptr,
                      nullptr, 1, ""),
            1);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
  EXPECT_EQ(kill(pid, 0), 0);  // still running
  kill(pid, SIGKILL);
  EXPECT_EQ(Logged(), "8897 ");
  ASSERT_EQ(m_logger.texts.size(), 1u);
  EXPECT_EQ(m_logger.texts[0].find("s3cret"), std::string::npos);
  EXPECT_NE(m_logger.texts[0].find("/password=****"), std::string::npos);
}

TEST_F(SysSpawnTest, TimeoutWithOutputFileKillsAndThrows) {
  SpawnHandles handles;
  try {
    sys_spawn("/bin/sh -c \"sleep 30\" -pw s3cret", nullptr, nullptr, nullptr, nullptr, &handles, 1,
              m_folder + "/o.txt");
    FAIL() << "no time-out";
  } catch (const VI18NError& error) {
    ASSERT_NE(error.GetMessage(), nullptr);
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kCommandTimedOut);
    EXPECT_EQ(error.GetMessage()->GetParameters()[0].GetText(), "/bin/sh -c \"sleep 30\" -pw ****");
    EXPECT_EQ(error.GetMessage()->GetParameters()[1].GetText(), "1");
  }
  int exitCode = 0;
  ASSERT_EQ(waitSpawnedProcess(handles, -1, &exitCode), 1);
  EXPECT_EQ(exitCode, 128 + SIGKILL);
}

TEST_F(SysSpawnTest, StartFailures) {
  EXPECT_EQ(
      sys_spawn("/no/such/program -pw s3cret", nullptr, nullptr, nullptr, nullptr, nullptr, 0, ""),
      0);
  EXPECT_EQ(Logged(), "4101 ");
  try {
    sys_spawn("/no/such/program -pw s3cret", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
              m_folder + "/o");
    FAIL() << "no error";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kCommandStartFailed);
    EXPECT_EQ(error.GetMessage()->GetParameters()[0].GetText(), "/no/such/program -pw ****");
    EXPECT_EQ(error.GetMessage()->GetParameters()[1].GetText(), "sys_spawn()");
  }
  try {
    sys_spawn("/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr, 0, m_folder + "/missing/o");
    FAIL() << "no error";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kOutputFileCreateFailed);
  }
  try {
    sys_spawn("/bin/true \xff", nullptr, nullptr, nullptr, nullptr, nullptr, 0, "");
    FAIL() << "no error";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetFacility(), "VSS ");
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kCharsetConversionFailed);
  }
}

// The pidfd names the started program (also a detached one, which is
// nobody's child here) and reports its end; a failed start hands out none.
TEST_F(SysSpawnTest, StartHandsOutAPidfdOfTheProgram) {
  for (const bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detached" : "own child");
    csl::ProgramStart start;
    start.arguments = {"/bin/sleep", "60"};
    start.detach = detach;
    int pid = 0;
    int pidfd = -1;
    ASSERT_EQ(csl::startProgram(start, pid, &pidfd), 0);
    ASSERT_GE(pidfd, 0);
    EXPECT_NE(ReadFile("/proc/self/fdinfo/" + std::to_string(pidfd))
                  .find("Pid:\t" + std::to_string(pid) + "\n"),
              std::string::npos);
    pollfd running{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&running, 1, 0), 0);
    ASSERT_EQ(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0), 0);
    pollfd ended{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, -1), 1);
    if (!detach) {
      int status = 0;
      EXPECT_EQ(waitpid(pid, &status, 0), pid);
    }
    close(pidfd);
  }
  csl::ProgramStart missing;
  missing.arguments = {"/no/such/program"};
  int pid = 0;
  int pidfd = 7;
  EXPECT_EQ(csl::startProgram(missing, pid, &pidfd), ENOENT);
  EXPECT_EQ(pidfd, -1);
  missing.detach = true;
  EXPECT_EQ(csl::startProgram(missing, pid, &pidfd), ENOENT);
  EXPECT_EQ(pidfd, -1);
}

TEST_F(SysSpawnTest, UserThatCannotLogOnStartsNothing) {
  UseDataDirectory();
  const std::string marker = m_folder + "/ran";
  const std::string line = "/bin/sh -c \"touch " + marker + "\"";
  for (const char* user : {"DOMAIN\\no-such-user-ostravel", "nobody"}) {
    m_logger.texts.clear();
    if (std::string(user) == "nobody" &&
        (getpwnam("nobody") == nullptr || geteuid() == getpwnam("nobody")->pw_uid)) {
      continue;
    }
    SpawnHandles handles;
    EXPECT_EQ(sys_spawn(line.c_str(), nullptr, user, "wrong", "WORKGROUP", &handles, 0, ""), 0)
        << user;
    EXPECT_EQ(handles.process, -1);
    EXPECT_EQ(Logged(), "8122 4763 4101 ") << user;
    EXPECT_FALSE(fs::exists(marker)) << user;
  }
}

TEST_F(SysSpawnTest, RunAsUserGetsTheLoginEnvironment) {
  UseDataDirectory();
  const passwd* self = getpwuid(geteuid());
  ASSERT_NE(self, nullptr);
  const std::string user = std::string("HOSTNAME\\") + self->pw_name;
  const std::string out = m_folder + "/env.txt";
  setenv("OSTRAVEL_SPAWN_MARKER", "inherited", 1);
  SpawnHandles handles;
  const std::string script = "/bin/sh -c \"echo $USER:$HOME:$OSTRAVEL_SPAWN_MARKER > " + out + "\"";
  ASSERT_EQ(sys_spawn(script.c_str(), nullptr, user.c_str(), "", "WORKGROUP", &handles, 0, ""), 1);
  unsetenv("OSTRAVEL_SPAWN_MARKER");
  EXPECT_EQ(handles.user, static_cast<int>(geteuid()));
  ASSERT_EQ(waitSpawnedProcess(handles, -1, nullptr), 1);
  // The user's own environment, not the service's.
  EXPECT_EQ(ReadFile(out), std::string(self->pw_name) + ":" + self->pw_dir + ":\n");
  EXPECT_EQ(Logged(), "8122 ");
  EXPECT_NE(m_logger.texts[0].find("HOSTNAME"), std::string::npos);
}

TEST_F(SysSpawnTest, RunsAsAnotherUserWhenRoot) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  platform::UserAccount account;
  account.name = "nobody";
  account.uid = nobody->pw_uid;
  account.gid = nobody->pw_gid;
  account.groups = {nobody->pw_gid};
  account.home = "/";
  account.shell = "/bin/sh";
  const std::string out = m_folder + "/id.txt";
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  csl::ProgramStart start;
  start.arguments = {"/bin/sh", "-c", "id -u; id -G; echo $USER"};
  start.outputDescriptor = fd;
  start.account = &account;
  int pid = 0;
  ASSERT_EQ(csl::startProgram(start, pid), 0);
  close(fd);
  SpawnHandles handles;
  handles.process = pid;
  ASSERT_EQ(waitSpawnedProcess(handles, -1, nullptr), 1);
  EXPECT_EQ(ReadFile(out),
            std::to_string(nobody->pw_uid) + "\n" + std::to_string(nobody->pw_gid) + "\nnobody\n");
}

}  // namespace
