// The stand-in job engine itself: what the process manager's tests rely on.
#include "agent/process/testing/test_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "csl/operator_request.h"
#include "csl/sys_spawn.h"
#include "csl/testing/temp_folder_test.h"

namespace vorm::process_testing {
namespace {

class TestEngineTest : public csl::testing::TempFolderTest {};

TEST_F(TestEngineTest, RecordsItsArgumentsAndFilesRegistersActiveAndEndsOnTerminate) {
  ScopedTestIndex index;
  TestEngine engine(path("engine"), path("config"), index);
  std::filesystem::create_directories(path("config"));
  std::ofstream(path("config/Pay roll_00000001.vpr")) << "first";
  std::ofstream(path("config/second.vpr")) << "second";

  csl::ProgramStart start;
  start.arguments = {TestEngine::Program(), "RESTORE", "/operator=remote", "Pay roll",
                     "/param=Pay roll_00000001.vpr,second.vpr"};
  int pid = -1;
  ASSERT_EQ(csl::startProgram(start, pid), 0);
  ASSERT_TRUE(engine.WaitFor(pid, "ready"));

  EXPECT_EQ(engine.Arguments(pid),
            (std::vector<std::string>{"RESTORE", "/operator=remote", "Pay roll",
                                      "/param=Pay roll_00000001.vpr,second.vpr"}));
  EXPECT_EQ(engine.ParameterFile(pid, "Pay roll_00000001.vpr"), "first");
  EXPECT_EQ(engine.ParameterFile(pid, "second.vpr"), "second");
  auto entry = index.Index().findProcess(static_cast<uint32_t>(pid));
  ASSERT_TRUE(entry);
  csl::PROCESS_INFO info{};
  ASSERT_TRUE(entry->get(info));
  EXPECT_EQ(info.state, csl::kProcessActive);

  // The index and the events are the owner's alone.
  struct stat fileStatus {};
  ASSERT_EQ(stat(("/dev/shm" + index.Settings().indexName).c_str(), &fileStatus), 0);
  EXPECT_EQ(fileStatus.st_mode & 077, 0u);
  ASSERT_EQ(stat((path("engine/events/Wyv-Terminate-") + std::to_string(pid)).c_str(), &fileStatus),
            0);
  EXPECT_EQ(fileStatus.st_mode & 077, 0u);

  ASSERT_EQ(signalGlobalEvent("Terminate", static_cast<unsigned>(pid)), 1);
  EXPECT_TRUE(engine.WaitFor(pid, "exit"));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vorm::process_testing
