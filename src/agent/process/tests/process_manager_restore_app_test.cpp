#include <gtest/gtest.h>

#include <algorithm>

#include "agent/process/tests/process_manager_fixture.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace vorm::process_manager_test {
namespace {

using plugins_host_testing::ScopedPluginHost;
using plugins_host_testing::TestPluginScript;

// "VolumeImageRestore.WyvMountPid" and "Mount.VolumeMountMap".
constexpr int kMountPidKey = 1654;
constexpr int kMountMapKey = 2510;

vorm__JobStartParameters VolumeImageRestore() {
  vorm__JobStartParameters parameters = Restore(12, "VOLUMEIMAGE");
  agentdata__JobSource& source = parameters.restore[0].dataSources[0];
  source.parameters.emplace_back("VolumeImage_RestoreAppData", "VolB");
  source.parameters.emplace_back("Other", "ignored");
  source.parameters.emplace_back("volumeimage_restoreappdata", "VolA");
  return parameters;
}

class RestoreAppTest : public ProcessManagerStartTest {
 protected:
  void SetUp() override {
    ProcessManagerStartTest::SetUp();
    fs::create_directories(path("plugin"));
    script_ = std::make_unique<TestPluginScript>(
        path("plugin"),
        std::vector<std::string>{"resolve VolA=/dev/vol-a", "resolve VolB=/dev/vol-b"});
    host_ = std::make_unique<ScopedPluginHost>();
    InstallEngine(agent_ + "WYV.EXE");
    WriteJob("Payroll");
  }
  void TearDown() override {
    host_.reset();
    script_.reset();
    ProcessManagerStartTest::TearDown();
  }
  // The engine that reported ready with that type name first.
  pid_t EngineOfType(const std::vector<pid_t>& engines, const std::string& typeName) const {
    for (pid_t pid : engines) {
      const std::vector<std::string> arguments = engine_->Arguments(pid);
      if (!arguments.empty() && arguments[0] == typeName) return pid;
    }
    return -1;
  }
  std::string ValueIn(const std::string& fileText, int key) const {
    const std::string copy = path("copy.vpr");
    platform::testing::Put(copy, fileText);
    VTaskData data(copy);
    std::string value;
    if (data.LoadFromFile(copy) != 1 || data.GetValue(key, value) <= 0) return "<none>";
    return value;
  }
  int Count(const std::string& call) const {
    const std::vector<std::string> calls = script_->recorded();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  std::unique_ptr<TestPluginScript> script_;
  std::unique_ptr<ScopedPluginHost> host_;
};

TEST_F(RestoreAppTest, MountThenRestoreWithTheMountRunsPid) {
  const uint32_t returned = Start("Payroll", "restore_app", VolumeImageRestore());
  std::vector<pid_t> engines;
  for (int i = 0; i < 2; ++i) engines.push_back(engine_->NextReporting("ready"));
  const pid_t mount = EngineOfType(engines, "MOUNT");
  const pid_t restore = EngineOfType(engines, "RESTOREAPP");
  ASSERT_GT(mount, 0);
  ASSERT_GT(restore, 0);
  started_.push_back(static_cast<uint32_t>(mount));
  EXPECT_EQ(returned, static_cast<uint32_t>(restore));

  EXPECT_EQ(engine_->Arguments(mount),
            (std::vector<std::string>{"MOUNT", "/operator=remote", "Payroll",
                                      "/param=Payroll_00000012_MOUNT.vpr"}));
  EXPECT_EQ(engine_->Arguments(restore),
            (std::vector<std::string>{"RESTOREAPP", "/operator=remote", "Payroll",
                                      "/param=Payroll_00000012_RESTORE_APP.vpr"}));
  const std::string restoreFile =
      engine_->ParameterFile(restore, "Payroll_00000012_RESTORE_APP.vpr");
  EXPECT_EQ(ValueIn(restoreFile, kMountPidKey), std::to_string(mount));
  const std::string map = "\"VolA\"=\"/dev/vol-a\",\"VolB\"=\"/dev/vol-b\"";
  EXPECT_EQ(ValueIn(restoreFile, kMountMapKey), map);
  const std::string mountFile = engine_->ParameterFile(mount, "Payroll_00000012_MOUNT.vpr");
  EXPECT_EQ(ValueIn(mountFile, kMountMapKey), map);
  EXPECT_EQ(ValueIn(mountFile, kMountPidKey), "<none>");
  EXPECT_FALSE(fs::exists(config_ + "Payroll_00000012.vpr"));

  // One restore-application object per parameter file, each given back.
  EXPECT_EQ(Count("newRestoreApplication"), 2);
  EXPECT_EQ(Count("setLogService"), 2);
  EXPECT_EQ(Count("setRequest"), 2);
  EXPECT_EQ(Count("resolve"), 2);
  EXPECT_EQ(Count("releaseRestoreApplication"), 2);
}

TEST_F(RestoreAppTest, MountOnlyStartsOneRunAndReplacesAnOldFile) {
  platform::testing::Put(config_ + "Payroll_00000012_MOUNT.vpr", "stale");
  const uint32_t pid = Start("Payroll", "restore_app_mount_only", VolumeImageRestore());
  ASSERT_TRUE(engine_->WaitFor(static_cast<pid_t>(pid), "ready"));
  EXPECT_EQ(engine_->Arguments(static_cast<pid_t>(pid))[0], "MOUNT");
  EXPECT_NE(platform::testing::Slurp(config_ + "Payroll_00000012_MOUNT.vpr"), "stale");
  EXPECT_FALSE(fs::exists(config_ + "Payroll_00000012_RESTORE_APP.vpr"));
  EXPECT_EQ(IndexEntries(), 1u);
}

TEST_F(RestoreAppTest, SourcesOtherThanVolumeImagesFailTheStart) {
  vorm__JobStartParameters parameters = VolumeImageRestore();
  parameters.restore[0].dataSources.push_back(Source("LOCAL_FILE"));
  EXPECT_EQ(StatusOf([&] { Start("Payroll", "restore_app", parameters); }), -508);
  // The restore-application file was written before the sources were checked.
  EXPECT_TRUE(fs::exists(config_ + "Payroll_00000012_RESTORE_APP.vpr"));
  EXPECT_EQ(IndexEntries(), 0u);

  ProcessManager manager(info_.get());
  EXPECT_EQ(StatusOf([&] { manager.RenameRestoreAppVprFile("MOUNT", "Missing_00000001.vpr"); }),
            -612);
}

}  // namespace
}  // namespace vorm::process_manager_test
