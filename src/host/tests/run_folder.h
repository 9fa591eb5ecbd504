#pragma once
// Runs one test in a run folder of its own. The registrations keep their
// data beside the program (its configuration under "Data/Configuration",
// logs, status files), so a test that needs a configuration of its own runs
// in a copy of the test program inside a fresh folder:
//
//   TEST(Suite, Name) {
//     if (!agent::testing::InRunFolder()) {
//       agent::testing::RunFolder run;
//       EXPECT_EQ(run.RunCurrentTest(), 0);
//       return;
//     }
//     ... the test proper, in the copy ...
//   }

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace agent::testing {

inline constexpr const char* kRunFolderVariable = "OSTRAVEL_TEST_IN_RUN_FOLDER";

// Whether this process is the copy that runs inside a run folder.
inline bool InRunFolder() { return std::getenv(kRunFolderVariable) != nullptr; }

// A TCP port that was free a moment ago, for the broker the components
// start, so that tests running side by side do not meet on one port.
inline std::int32_t FreeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

class RunFolder {
 public:
  RunFolder() {
    namespace fs = std::filesystem;
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // Beside the program, so a hard link is possible (the copy is large).
    std::string folder = (program.parent_path() / "run-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "Cannot make a run folder");
    }
    folder_ = folder;
    program_ = (folder_ / program.filename()).string();
    if (link(program.c_str(), program_.c_str()) != 0) fs::copy_file(program, program_);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& Path() const { return folder_; }

  // Runs the current test in the copy, with a further "NAME=value" in its
  // environment when given; its output joins ours. The exit status (0 when
  // it passed), or -1 when it did not end normally.
  int RunCurrentTest(const std::string& extraVariable = "") const {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    environment.push_back(std::string(kRunFolderVariable) + "=1");
    if (!extraVariable.empty()) environment.push_back(extraVariable);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = program_;
    std::string argument = filter;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::filesystem::path folder_;
  std::string program_;
};

}  // namespace agent::testing
