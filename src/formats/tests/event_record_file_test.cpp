#include "formats/event_record_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "formats/testing/scoped_hooks.h"
#include "formats/tests/format_test_files.h"

namespace event_record_file_test {

using formats_test::ReadFile;
using formats_test::WriteFile;

const std::string kHeader = "CRC=2791132435,Version=1,\n" + std::string(229, ' ') + "\n";

// The management side's events as the tests write them: "name=value;"
// pairs under the whole-line key (values hold "=", "," and ";" freely).
class TextEventModel : public csl::EventModel {
 public:
  csl::EventFields JobEventFields(const csl::Record& record) override {
    return fieldsOf(record, "JobEvent");
  }
  csl::EventFields UpgradeEventFields(const csl::Record& record) override {
    return fieldsOf(record, "AutoUpgradeEvent");
  }
  int UploadJobEvent(pelmar_notificationProxy*, const csl::Record& record,
                     int& resultCode) override {
    uploads.push_back("job " + fieldsOf(record, "JobEvent").jobId);
    resultCode = 0;
    return 0;
  }
  int UploadAutoUpgradeEvent(pelmar_notificationProxy*, const csl::Record& record,
                             int& resultCode) override {
    uploads.push_back("upgrade " + fieldsOf(record, "AutoUpgradeEvent").agentId);
    resultCode = 0;
    return 0;
  }
  std::vector<std::string> uploads;

 private:
  static csl::EventFields fieldsOf(const csl::Record& record, const char* key) {
    csl::EventFields f;
    const std::string* text = record.FindValue(key);
    if (text == nullptr) return f;
    std::map<std::string, std::string> pairs;
    size_t at = 0;
    while (at < text->size()) {
      size_t end = text->find(';', at);
      if (end == std::string::npos) end = text->size();
      const std::string pair = text->substr(at, end - at);
      const size_t eq = pair.find('=');
      if (eq != std::string::npos) pairs[pair.substr(0, eq)] = pair.substr(eq + 1);
      at = end + 1;
    }
    f.agentId = pairs["agent"];
    f.jobId = pairs["job"];
    f.dateTimeText = pairs["time"];
    f.operationType = pairs["op"];
    f.jobStatus = pairs["status"];
    f.eventGuid = pairs["guid"];
    return f;
  }
};

isotime kNow = [] {
  isotime t{};
  t.year = 2026;
  t.month = 12;
  t.day = 14;
  t.hour = 12;
  return t;
}();

// The time text of a moment so many seconds before now.
std::string secondsAgo(uint32_t seconds) {
  isotime t = kNow;
  VDateTime::SubtractSeconds(&t, seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}
std::string daysAgo(int days) { return secondsAgo(static_cast<uint32_t>(days) * 86400u); }

std::shared_ptr<csl::JobEventRecord> jobEvent(const std::string& job, const std::string& time,
                                              const std::string& agent = "A1",
                                              const std::string& guid = "G1") {
  auto record = std::make_shared<csl::JobEventRecord>();
  record->ValueAt("JobEvent") = "agent=" + agent + ";job=" + job + ";time=" + time +
                                ";op=Backup;status=Completed;guid=" + guid;
  return record;
}

class EventRecordFileTest : public csl::testing::TempFolderTest {
 protected:
  void TearDown() override {
    shm_unlink(
        csl::InterprocessMutex::SharedObjectName(csl::RecordFile::MutexName(File())).c_str());
    TempFolderTest::TearDown();
  }
  std::string File() const { return path("events.unsent"); }
  std::unique_ptr<csl::EventRecordFile> Open() const {
    auto file = std::make_unique<csl::EventRecordFile>(File());
    file->SetClock([] { return kNow; });
    EXPECT_TRUE(file->GetRecordFile()->InitializeLock());
    return file;
  }
  // Writes the events as the writers do, one append each.
  void Store(const std::vector<std::shared_ptr<csl::Record>>& events) const {
    for (const auto& e : events) {
      csl::EventRecordFile file(File());
      ASSERT_TRUE(file.AddRecord(e));
      ASSERT_TRUE(file.GetRecordFile()->InitializeLock());
      ASSERT_TRUE(file.GetRecordFile()->Append());
    }
  }
  std::vector<std::string> JobIds(const csl::EventRecordFile& file) const {
    std::vector<std::string> ids;
    for (const auto& r : file.GetRecordFile()->Records())
      ids.push_back(model_->JobEventFields(*r).jobId);
    return ids;
  }

  std::shared_ptr<TextEventModel> model_ = std::make_shared<TextEventModel>();
  formats::testing::ScopedEventModel installed_{model_};
  csl_test::RecordingLogger logger_;
  csl_test::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(EventRecordFileTest, LoadingDropsOldEventsFromTheFrontOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> times;
    std::vector<std::string> kept;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"40, 35 and 10 days", {daysAgo(40), daysAgo(35), daysAgo(10)}, {"2"}, "10086 10086 "},
      {"10 then 40 days", {daysAgo(10), daysAgo(40)}, {"0", "1"}, ""},
      {"30 days to the second", {daysAgo(30)}, {"0"}, ""},
      {"30 days and one second", {secondsAgo(30u * 86400u + 1u), daysAgo(1)}, {"1"}, "10086 "},
      {"unreadable time", {"yesterday", daysAgo(1)}, {"1"}, "10086 "},
  };
  for (const Case& c : cases) {
    std::remove(File().c_str());
    std::vector<std::shared_ptr<csl::Record>> events;
    for (size_t i = 0; i < c.times.size(); ++i)
      events.push_back(jobEvent(std::to_string(i), c.times[i]));
    Store(events);
    const std::string before = ReadFile(File());
    logger_.texts.clear();

    auto file = Open();
    ASSERT_TRUE(file->LoadLocked()) << c.name;
    EXPECT_EQ(JobIds(*file), c.kept) << c.name;
    EXPECT_EQ(csl_test::LoggedNumbers(logger_), c.logged) << c.name;
    if (c.logged.empty()) {
      EXPECT_EQ(ReadFile(File()), before) << c.name << ": nothing dropped, nothing written";
    } else {
      std::string expected = kHeader;
      for (const auto& r : file->GetRecordFile()->Records()) expected += r->toString() + "\n";
      EXPECT_EQ(ReadFile(File()), expected) << c.name;
    }
  }
}

TEST_F(EventRecordFileTest, TheDroppedEventIsDescribedInTheLog) {
  Store({jobEvent("J7", daysAgo(45)), jobEvent("J8", daysAgo(2))});
  auto file = Open();
  ASSERT_TRUE(file->LoadLocked());
  ASSERT_EQ(logger_.texts.size(), 1u);
  const std::string& text = logger_.texts[0];
  EXPECT_NE(text.find("10086"), std::string::npos) << text;
  EXPECT_NE(text.find("JobId=J7,DateTimeString=" + daysAgo(45) +
                      ",OperationType=Backup,EventJobStatus=Completed,"),
            std::string::npos)
      << text;
}

TEST_F(EventRecordFileTest, AWholeLineEventKeepsCommasAndEqualSigns) {
  auto event = jobEvent("J,1=2", daysAgo(1));
  const std::string value = *event->FindValue("JobEvent");
  Store({event});
  const std::string content = ReadFile(File());
  ASSERT_EQ(content.compare(0, 256, kHeader), 0);
  const std::string line = content.substr(256);
  EXPECT_EQ(line.substr(line.find(',')), ",JobEvent=" + value + ",\n");

  auto file = Open();
  ASSERT_TRUE(file->LoadLocked());
  ASSERT_EQ(file->GetRecordFile()->Count(), 1u);
  auto loaded = std::dynamic_pointer_cast<csl::JobEventRecord>(file->Front());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(*loaded->FindValue("JobEvent"), value);
  int result = -5;
  EXPECT_EQ(loaded->Upload(nullptr, result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(model_->uploads, std::vector<std::string>{"job J,1=2"});
}

TEST_F(EventRecordFileTest, TheFactoryPicksTheClassByTheFirstItem) {
  struct Case {
    const char* name;
    std::string line;
    std::string kind;  // "job", "upgrade" or "" (refused, 10088)
  };
  auto lineOf = [](const std::string& generic) {
    auto record = std::make_shared<csl::JobEventRecord>();
    const size_t eq = generic.find('=');
    record->ValueAt(generic.substr(0, eq)) = generic.substr(eq + 1, generic.size() - eq - 2);
    return record->toString();
  };
  const std::vector<Case> cases = {
      {"job event", lineOf("JobEvent=agent=A;guid=G;time=" + daysAgo(1) + ","), "job"},
      {"upgrade event", lineOf("AutoUpgradeEvent=agent=A;time=" + daysAgo(1) + ","), "upgrade"},
      {"lower-case key", lineOf("jobevent=agent=A;guid=G;time=" + daysAgo(1) + ","), "job"},
      {"neither key", "CRC=1156523254,Other=1,", ""},
      {"job event without GUID", lineOf("JobEvent=agent=A;time=" + daysAgo(1) + ","), ""},
      {"upgrade event without agent", lineOf("AutoUpgradeEvent=time=" + daysAgo(1) + ","), ""},
  };
  csl::EventRecordFactory factory;
  for (const Case& c : cases) {
    logger_.texts.clear();
    std::shared_ptr<csl::Record> record = factory.Create(c.line, File());
    if (c.kind == "job") {
      ASSERT_NE(std::dynamic_pointer_cast<csl::JobEventRecord>(record), nullptr) << c.name;
      EXPECT_TRUE(record->IsValid()) << c.name;
    } else if (c.kind == "upgrade") {
      ASSERT_NE(std::dynamic_pointer_cast<csl::UpgradeEventRecord>(record), nullptr) << c.name;
      EXPECT_TRUE(record->IsValid()) << c.name;
    } else if (record == nullptr) {
      EXPECT_EQ(csl_test::LoggedNumbers(logger_), "10088 ") << c.name;
    } else {
      EXPECT_FALSE(record->IsValid()) << c.name << ": made, but refused by the file";
    }
  }
}

TEST_F(EventRecordFileTest, AnEventWithoutAgentOrGuidIsNeverAppended) {
  for (const auto& [agent, guid] :
       std::vector<std::pair<std::string, std::string>>{{"", "G"}, {"A", ""}}) {
    csl::EventRecordFile file(File());
    EXPECT_FALSE(file.AddRecord(jobEvent("J", daysAgo(1), agent, guid)));
    ASSERT_TRUE(file.GetRecordFile()->InitializeLock());
    ASSERT_TRUE(file.GetRecordFile()->Append());
  }
  EXPECT_EQ(ReadFile(File()), kHeader);
}

TEST_F(EventRecordFileTest, WithoutAnEventModelTheFileStaysAsItIs) {
  Store({jobEvent("J1", daysAgo(40)), jobEvent("J2", daysAgo(1))});
  const std::string before = ReadFile(File());
  csl::SetEventModel(nullptr);
  logger_.texts.clear();

  auto file = Open();
  EXPECT_FALSE(file->LoadLocked());
  EXPECT_FALSE(file->GetRecordFile()->Save()) << "a save would drop every event";
  auto late = std::make_shared<csl::JobEventRecord>();
  late->ValueAt("JobEvent") = "agent=A;guid=G";
  EXPECT_FALSE(file->AddRecord(late));
  EXPECT_FALSE(file->GetRecordFile()->Append());
  EXPECT_EQ(ReadFile(File()), before);
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4457 4457 4457 ");

  int result = 0;
  EXPECT_EQ(late->Upload(nullptr, result), csl::kNoEventModelStatus);
}

}  // namespace event_record_file_test
