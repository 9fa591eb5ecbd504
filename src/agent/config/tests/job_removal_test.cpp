#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "agent/config/agent_info.h"
#include "agent/config/job_files.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/job_file.h"
#include "agent/config/testing/status_of.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::job_removal_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

constexpr char kTaskId[] = "6f1c2a1e-0000-4000-8000-00000000abcd";

class JobRemovalTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string());
    vorn::SetupNotificationContext(&proxy_);
  }
  // The job file, its folder with a catalogue and a status document, a
  // "v??" file and two parameter files.
  void MakeJob(const std::string& name, const std::string& taskId = kTaskId) {
    config_testing::WriteJobFile(path(name + ".wyvc"), {{"TASK_ID", taskId}});
    std::filesystem::create_directories(dir_ / name / "sub");
    Put(name + "/00000001.CAT");
    Put(name + "/sub/BackupStatus.xml");
    Put(name + ".vvc");
    Put(name + "_00000001.vpb");
    Put(name + "_00000002.vpr");
  }
  void Put(const std::string& relative, const std::string& text = "x") const {
    std::ofstream(path(relative), std::ios::binary) << text;
  }
  std::string Files() const { return ShellOutput("cd '" + dir_.string() + "' && find . | sort"); }
  std::unique_ptr<agentdata__JobConfig> Job(const std::string& name, const std::string& id) {
    auto job = std::make_unique<agentdata__JobConfig>();
    job->soap = &proxy_;
    job->agentInfo = info_.get();
    job->name = name;
    job->jobId = id;
    job->nativeJob = false;
    return job;
  }

  pelmar_notificationProxy proxy_;
  std::unique_ptr<AgentInfo> info_;
};

TEST_F(JobRemovalTest, RemovesEveryFileOfTheJobAndNothingElse) {
  MakeJob("Nightly");
  MakeJob("Nightly2");
  const std::string before = Files();
  ASSERT_NE(before.find("./Nightly_00000001.vpb"), std::string::npos) << before;
  EXPECT_EQ(Job("", std::string("Nightly:") + kTaskId)->remove(), 0);
  EXPECT_EQ(Files(),
            ".\n./Nightly2\n./Nightly2.vvc\n./Nightly2.wyvc\n./Nightly2/00000001.CAT\n"
            "./Nightly2/sub\n./Nightly2/sub/BackupStatus.xml\n./Nightly2_00000001.vpb\n"
            "./Nightly2_00000002.vpr");
}

TEST_F(JobRemovalTest, RefusedRemovalsDeleteNothing) {
  MakeJob("Nightly");
  config_testing::WriteJobFile(path("Global.wyvc"), {});
  const std::string before = Files();
  const struct {
    const char* name;
    std::string jobId;
    int status;
  } cases[] = {
      {"", "", -603},
      {"Missing", "", -602},
      {"Global", "", -602},
      {"../Nightly", "", -602},
      {"Night*", "", -602},
      {"Nightl?", "", -602},
      {"", "Nightly:0000", -601},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusOf([&] { Job(c.name, c.jobId)->remove(); }), c.status) << c.name;
    EXPECT_EQ(Files(), before) << c.name;
  }
  EXPECT_TRUE(jobFileExists("Nightly", *info_));
}

TEST_F(JobRemovalTest, ABadJobIsRemovedWhateverItsId) {
  MakeJob("Bad", "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Job("", "Bad:anything")->remove(), 0);
  EXPECT_FALSE(jobFileExists("Bad", *info_));
  MakeJob("Bare");
  EXPECT_EQ(Job("", "Bare")->remove(), 0) << "a bare name skips the identity check";
  EXPECT_FALSE(jobFileExists("Bare", *info_));
}

// A file in the job folder that cannot be deleted: a folder without write
// permission for an ordinary user, an immutable file for root.
class Undeletable {
 public:
  explicit Undeletable(const std::string& file) : file_(file), folder_(Parent(file)) {
    if (geteuid() != 0) {
      works_ = chmod(folder_.c_str(), 0500) == 0;
      return;
    }
    const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    works_ = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
             (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
  }
  ~Undeletable() {
    if (geteuid() != 0) {
      chmod(folder_.c_str(), 0700);
      return;
    }
    const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) close(fd);
  }
  bool works() const { return works_; }

 private:
  static std::string Parent(const std::string& file) {
    return std::filesystem::path(file).parent_path().string();
  }
  std::string file_;
  std::string folder_;
  bool works_ = false;
};

TEST_F(JobRemovalTest, AFolderThatCannotBeEmptiedStays) {
  MakeJob("Stuck");
  {
    Undeletable stuck(path("Stuck/sub/BackupStatus.xml"));
    if (!stuck.works()) GTEST_SKIP() << "no file here can be made undeletable";
    EXPECT_EQ(Job("Stuck", "")->remove(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(path("Stuck/sub/BackupStatus.xml")));
  EXPECT_FALSE(std::filesystem::exists(path("Stuck.wyvc")));
  EXPECT_FALSE(std::filesystem::exists(path("Stuck_00000001.vpb")));
  EXPECT_FALSE(std::filesystem::exists(path("Stuck.vvc")));
}

TEST_F(JobRemovalTest, StatusDocuments) {
  std::filesystem::create_directories(dir_ / "Nightly");
  auto job = Job("Nightly", "");
  std::string text = "left over";
  EXPECT_EQ(StatusOf([&] { job->readStatusXml(0, text); }), 604) << "never ran";
  EXPECT_EQ(text, "");
  Put("Nightly/BackupStatus.xml", "A\nB\n");
  Put("Nightly/RestoreStatus.xml", "A\r\nB\r\n");
  EXPECT_EQ(job->readStatusXml(0, text), 0);
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(job->readStatusXml(1, text), 0);
  EXPECT_EQ(text, "A\rB\r");
  if (geteuid() != 0) {
    chmod(path("Nightly/BackupStatus.xml").c_str(), 0);
    EXPECT_EQ(StatusOf([&] { job->readStatusXml(0, text); }), -604);
  }
  EXPECT_EQ(StatusOf([&] { Job("Night*", "")->readStatusXml(0, text); }), -602);
  auto byId = Job("", "Nightly:whatever");
  EXPECT_EQ(byId->readStatusXml(1, text), 0);
  EXPECT_EQ(text, "A\rB\r");
}

TEST_F(JobRemovalTest, ANativeJobTakesItsScheduleEntriesAlong) {
  config_testing::WriteJobFile(path("Global.wyvc"), {});
  MakeJob("Nightly");
  auto job = Job("", std::string("Nightly:") + kTaskId);
  job->nativeJob = true;
  EXPECT_EQ(StatusOf([&] { job->remove(); }), 757) << "no schedule file: the files are gone";
  EXPECT_FALSE(jobFileExists("Nightly", *info_));

  MakeJob("Nightly");
  MakeJob("Other");
  const std::string options =
      " /deferafter=0 /delta=false /quickscan=false /compression=NORMAL /type=FULL\r\n";
  Put("Schedule.cfg",
      "30/19/*/*/1-5 Wyv backup Nightly" + options + "0/4/*/*/* Wyv backup Other" + options);
  auto again = Job("Nightly", "");
  again->nativeJob = true;
  EXPECT_EQ(again->remove(), 0);
  const std::string schedule = ShellOutput("grep -c 'Wyv backup' '" + path("Schedule.cfg") + "'");
  EXPECT_EQ(schedule, "1");
  EXPECT_NE(ShellOutput("cat '" + path("Schedule.cfg") + "'").find("backup Other"),
            std::string::npos);
  EXPECT_EQ(again->m_scheduleSignature.size(), 40u);
}

}  // namespace vorm::job_removal_test
