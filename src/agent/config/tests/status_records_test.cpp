// Job status files in a job's folder, the parameter file of a selection scan
// and the names of such files.
#include "agent/config/status_records.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/xml_document.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::status_records_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

// A status document as the job engine leaves it, one element per line.
std::string StatusLines(const std::string& result, const std::string& dateTime,
                        const std::string& type = "RESTORE",
                        const std::string& logFile = "Logs/Nightly.XLOG") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<agentdata:JobStatus xmlns:agentdata=\"urn:agent-management-data-structures\">\n"
         "  <agentdata:jobId>SomeOtherJob</agentdata:jobId>\n"
         "  <agentdata:type>" +
         type +
         "</agentdata:type>\n"
         "  <agentdata:result>" +
         result +
         "</agentdata:result>\n"
         "  <agentdata:dateTime>" +
         dateTime +
         "</agentdata:dateTime>\n"
         "  <agentdata:originalSize>1099511627776</agentdata:originalSize>\n"
         "  <agentdata:errors>2</agentdata:errors>\n"
         "  <agentdata:warnings>5</agentdata:warnings>\n"
         "  <agentdata:logFile>" +
         logFile +
         "</agentdata:logFile>\n"
         "  <agentdata:customInfo objectId=\"xsd__base64Binary\">\n"
         "    <agentdata:xmlObject></agentdata:xmlObject>\n"
         "    <agentdata:binaryObject>AQIDBA==</agentdata:binaryObject>\n"
         "  </agentdata:customInfo>\n"
         "</agentdata:JobStatus>\n";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class StatusFiles : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string());
    std::filesystem::create_directories(dir_ / "Nightly");
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(path("Nightly/" + name), std::ios::binary) << text;
  }
  // Loaded into a status with its own context, which outlives the reading one.
  agentdata__JobStatus* Status() {
    status_ = std::make_unique<agentdata__JobStatus>();
    status_->agentInfo = info_.get();
    return status_.get();
  }

  std::unique_ptr<AgentInfo> info_;
  std::unique_ptr<agentdata__JobStatus> status_;
};

TEST_F(StatusFiles, AFileOverSeveralLinesLoadsAsTheSameDocumentOnOneLine) {
  const std::string lines = StatusLines("COMPLETED", "2026-12-15T08:30:00.42-03:30");
  const std::string crLf = Replaced(lines, "\n", "\r\n");
  const std::string oneLine = Replaced(lines, "\n", "");
  for (const std::string& text : {lines, crLf, oneLine}) {
    Put("RestoreStatus.xml", text);
    Put("BackupStatus.xml", text);
    for (int type : {0, 1}) {
      agentdata__JobStatus* status = Status();
      ASSERT_EQ(status->loadFromFile("Nightly", type), 0);
      EXPECT_EQ(status->jobId, "Nightly");
      EXPECT_EQ(status->typeCode, type);
      EXPECT_EQ(status->type, type == 0 ? "BACKUP" : "RESTORE");
      EXPECT_EQ(status->resultCode, 1);
      EXPECT_EQ(status->logFile, "Logs/Nightly.XLOG");
      EXPECT_EQ(status->originalSize, 1LL << 40);
      EXPECT_EQ(status->errors, 2);
      EXPECT_EQ(status->warnings, 5);
      ASSERT_TRUE(status->dateTimeValue);
      EXPECT_EQ(ovccl::dateTimeToString(status->dateTimeValue->Value()),
                "2026-12-15T08:30:00.42-03:30");
      // The bytes were read through a context that is gone by now.
      ASSERT_EQ(status->customInfo.size(), 1u);
      const xsd__base64Binary& bytes = status->customInfo[0].binaryObject;
      ASSERT_EQ(bytes.__size, 4);
      EXPECT_EQ(std::string(bytes.__ptr, bytes.__ptr + 4), "\x01\x02\x03\x04");
    }
  }
}

// The line breaks inside a value belong to it, whatever line ends the file
// has; the status written back by the agent loads as the same.
TEST_F(StatusFiles, LineBreaksInsideAValueAreKept) {
  struct Case {
    const char* stored;
    const char* loaded;
  } cases[] = {
      {"Logs/\nNightly.XLOG", "Logs/\nNightly.XLOG"},
      {"Logs/\r\nNightly.XLOG", "Logs/\nNightly.XLOG"},
      {"line one&#10;line two", "line one\nline two"},
      {"two\n\nbreaks", "two\n\nbreaks"},
      {"ends in one\n", "ends in one\n"},
      {"a CR&#13;and CR LF&#13;&#10;kept", "a CR\rand CR LF\r\nkept"},
  };
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  for (const Case& c : cases) {
    const std::string lines =
        StatusLines("COMPLETED", "2026-12-15T08:30:00.42+00:00", "BACKUP", c.stored);
    const std::string crLf = Replaced(Replaced(lines, "\r\n", "\n"), "\n", "\r\n");
    for (const std::string& text : {lines, crLf}) {
      Put("BackupStatus.xml", text);
      agentdata__JobStatus* status = Status();
      ASSERT_EQ(status->loadFromFile("Nightly", 0), 0) << c.stored;
      EXPECT_EQ(status->logFile, c.loaded) << c.stored;

      status->soap = &proxy;
      std::ostringstream written;
      status->writeXml(written);
      Put("BackupStatus.xml", written.str());
      agentdata__JobStatus* again = Status();
      ASSERT_EQ(again->loadFromFile("Nightly", 0), 0) << written.str();
      EXPECT_EQ(again->logFile, c.loaded) << written.str();
    }
  }
}

TEST_F(StatusFiles, AMissingFileAnswersMinusOneAndLeavesTheStatusAlone) {
  agentdata__JobStatus* status = Status();
  status->jobId = "before";
  status->errors = 7;
  EXPECT_EQ(status->loadFromFile("Nightly", 0), -1);
  EXPECT_EQ(status->loadFromFile("NoSuchJob", 1), -1);
  EXPECT_EQ(status->jobId, "before");
  EXPECT_EQ(status->errors, 7);
  EXPECT_EQ(status->typeCode, 3);
}

TEST_F(StatusFiles, InvalidOrUnreadableStatusFilesThrowMinusOne) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"the null date", StatusLines("COMPLETED", "0000-00-00T00:00:00.00+00:00")},
      {"a result JobResult does not know", StatusLines("FINISHED", "2026-12-15T08:30:00.42+00:00")},
      {"an unknown operation", StatusLines("COMPLETED", "2026-12-15T08:30:00.42+00:00", "SCAN")},
      {"a month 13", StatusLines("COMPLETED", "2026-13-15T08:30:00.42+00:00")},
      {"a truncated document",
       StatusLines("COMPLETED", "2026-12-15T08:30:00.42+00:00").substr(0, 200)},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    Put("BackupStatus.xml", c.text);
    agentdata__JobStatus* status = Status();
    status->jobId = "before";
    EXPECT_EQ(StatusOf([&] { status->loadFromFile("Nightly", 0); }), -1) << c.what;
    EXPECT_EQ(status->jobId, "before") << c.what;
  }
  // A folder in the file's place exists but holds no status.
  std::filesystem::create_directories(dir_ / "Nightly" / "RestoreStatus.xml");
  EXPECT_EQ(StatusOf([&] { Status()->loadFromFile("Nightly", 1); }), -1);
  // Another type names the job folder itself.
  EXPECT_EQ(StatusOf([&] { Status()->loadFromFile("Nightly", 3); }), -1);
}

TEST_F(StatusFiles, StatusPathsLieInTheJobFolderOfACheckedName) {
  EXPECT_EQ(agentdata__JobStatus::statusFilePath(info_.get(), "Nightly", 0),
            path("Nightly/BackupStatus.xml"));
  EXPECT_EQ(agentdata__JobStatus::statusFilePath(info_.get(), "Nightly", 1),
            path("Nightly/RestoreStatus.xml"));
  EXPECT_EQ(agentdata__JobStatus::statusFilePath(info_.get(), "Nightly", 2), path("Nightly"));
  for (const char* name : {"Global", "Night*"})
    EXPECT_EQ(StatusOf([&] { agentdata__JobStatus::statusFilePath(info_.get(), name, 0); }), -602)
        << name;
}

TEST(ProcessFileNames, TheNameCarriesTheUtcMomentToTheHundredth) {
  isotime at{};
  at.year = 2024;
  at.month = 1;
  at.day = 31;
  at.hour = 9;
  at.minute = 30;
  at.second = 15;
  at.hundredths = 42;
  EXPECT_EQ(processFileNameAt(at), "proc-2024013109301542+0000.vsppx");
}

TEST(ProcessFileNames, NamesInQuickSuccessionDifferAndAscend) {
  const std::regex form("^proc-[0-9]{16}\\+0000\\.vsppx$");
  std::string previous;
  for (int i = 0; i < 200; ++i) {
    const std::string name = makeProcessFileName();
    EXPECT_TRUE(std::regex_match(name, form)) << name;
    EXPECT_GT(name, previous);
    previous = name;
  }
}

class ProcessFiles : public csl::testing::TempFolderTest {};

TEST_F(ProcessFiles, ANameTakenInTheFolderIsPassedOver) {
  // Files for the next twenty seconds' names: the new name lies beyond them.
  isotime moment = uniqueUtcDateTime();
  std::string last;
  for (int i = 0; i < 2000; ++i) {
    if (++moment.hundredths == 100) {
      moment.hundredths = 0;
      VDateTime::AddSeconds(&moment, 1);
    }
    last = processFileNameAt(moment);
    std::ofstream(path(last)) << "taken";
  }
  const std::string name = makeProcessFileName(dir_.string());
  EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
  EXPECT_GT(name, last);
}

class ScanParameterFile : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&context_);
  }
  agentdata__StartProcessParameters Parameters() {
    agentdata__StartProcessParameters parameters;
    parameters.soap_default(&context_);
    parameters.operationCode = 20;
    auto scan = std::make_shared<agentdata__ScanParameters>();
    scan->soap_default(&context_);
    scan->jobId = "Nightly";
    parameters.m_ownedScan = scan;
    parameters.scan = scan.get();
    return parameters;
  }
  std::string Xpath(const std::string& file, const std::string& xpath) const {
    return ShellOutput("xmllint --xpath '" + xpath + "' '" + path(file) + "' 2>&1");
  }
  std::string Listing() const { return ShellOutput("ls -A '" + dir_.string() + "'"); }

  pelmar_notificationProxy context_;
};

TEST_F(ScanParameterFile, TheRootIsPairListAndTheFileIsTheOwnersOnly) {
  agentdata__StartProcessParameters parameters = Parameters();
  EXPECT_EQ(parameters.saveToFile(path("proc.vsppx")), 0);

  EXPECT_EQ(Xpath("proc.vsppx", "name(/*)"), "PairList");
  EXPECT_EQ(Xpath("proc.vsppx", "string(/*/*[local-name()=\"operation\"])"), "SELECTION_SCAN");
  EXPECT_EQ(Xpath("proc.vsppx", "string(//*[local-name()=\"scan\"]/*[local-name()=\"jobId\"])"),
            "Nightly");
  struct stat info {};
  ASSERT_EQ(stat(path("proc.vsppx").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Listing(), "proc.vsppx");

  agentdata__StartProcessParameters read;
  read.soap_default(&context_);
  std::ifstream in(path("proc.vsppx"));
  ASSERT_TRUE(ReadXmlDocument(read, in));
  EXPECT_EQ(read.operationCode, 20);
  ASSERT_NE(read.scan, nullptr);
  EXPECT_EQ(read.scan->jobId, "Nightly");
}

TEST_F(ScanParameterFile, AWriterRemovesWhatADeadWriterLeftInTheFolder) {
  // A process id that no longer runs.
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string left = ".proc-1.vsppx.1." + std::to_string(dead) + ".tmp";
  const std::string running = ".proc-2.vsppx.1." + std::to_string(getpid()) + ".tmp";
  for (const std::string& name : {left, running}) std::ofstream(path(name)) << "half";

  EXPECT_EQ(Parameters().saveToFile(path("proc-3.vsppx")), 0);
  EXPECT_EQ(Listing(), running + "\nproc-3.vsppx");
}

// The engines' parameter files lie among every job file: the folder is read
// for leftovers once, not on every save.
TEST_F(ScanParameterFile, RepeatedSavesReadTheFolderOnce) {
  platform::testing::RecordingFileCalls recorded;
  {
    platform::testing::ScopedFileCalls installed(recorded);
    for (const char* name : {"proc-1.vsppx", "proc-2.vsppx", "proc-3.vsppx"})
      EXPECT_EQ(Parameters().saveToFile(path(name)), 0);
  }
  EXPECT_EQ(recorded.FolderReads(), std::vector<std::string>{dir_.string()});
}

TEST_F(ScanParameterFile, NoFileReachesTheEngineWhenWritingFails) {
  std::ofstream(path("old.vsppx")) << "old";
  agentdata__StartProcessParameters detached = Parameters();
  detached.soap = nullptr;
  EXPECT_EQ(StatusOf([&] { detached.saveToFile(path("detached.vsppx")); }), -1);
  EXPECT_EQ(StatusOf([&] { Parameters().saveToFile(path("missing/proc.vsppx")); }), -1);

  // A file-size limit makes the write itself fail: in a child, so the limit
  // stays there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      16, 16
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(StatusOf([&] { Parameters().saveToFile(path("old.vsppx")); }) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Listing(), "old.vsppx");
  EXPECT_EQ(ShellOutput("cat '" + path("old.vsppx") + "'"), "old");
}

}  // namespace vorm::status_records_test
