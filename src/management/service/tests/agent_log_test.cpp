// The call log: its file, its filters, its two record forms, and whole lines
// under concurrent writers. Records are read back with the message parser.

#include "management/service/agent_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace vorm {
namespace {

using platform::testing::TempFolder;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::unique_ptr<I18NMessage::Message> Parse(const std::string& line) {
  I18NMessage::MessageParser parser;
  return std::unique_ptr<I18NMessage::Message>(parser.FromString(line.c_str()));
}

class CallLog : public ::testing::Test {
 protected:
  CallLog() {
    log_.SetAllowedKinds(3);
    log_.SetAllowedLevel(1);  // "error": levels 1 and above
  }
  TempFolder folder_;
  AgentLog log_{"VirorO-Radizuredez", folder_.path()};
};

TEST_F(CallLog, FileIsNamedAfterTheAgentAndAppendedTo) {
  EXPECT_EQ(log_.Path(), folder_ / "Pelmar-VirorO-Radizuredez.XLOG");
  log_.I18N_writeMessage(3, 1, "f", nullptr, nullptr);
  {
    AgentLog again("VirorO-Radizuredez", folder_.path());
    again.SetAllowedKinds(3);
    again.SetAllowedLevel(3);
    again.I18N_writeMessage(3, 1, "g", nullptr, nullptr);
  }
  EXPECT_EQ(Lines(log_.Path()).size(), 2u);
  // Owner-only, also when an older run left it readable to others.
  const auto mode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(log_.Path().c_str(), &info), 0);
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(::chmod(log_.Path().c_str(), 0644), 0);
  AgentLog reopened("VirorO-Radizuredez", folder_.path());
  EXPECT_EQ(mode(), 0600u);
  try {
    AgentLog missing("x", folder_ / "no-such-folder");
    ADD_FAILURE() << "opened a log in a missing folder";
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -1);
    EXPECT_TRUE(e.args.empty());
  }
}

TEST_F(CallLog, RecordsCarryLevelUserHandlerAndOutcome) {
  agentdata__Result ok;
  agentdata__Result tooMany;  // -601 expects two parameters
  tooMany.status = -601;
  tooMany.messageParams = {"a", "b", "c"};
  agentdata__Result tooFew;
  tooFew.status = -601;
  tooFew.messageParams = {"a"};
  const CallerFields admin{"admin", "T"};
  const CallerFields empty{"", "T"};
  struct Case {
    int level;
    const agentdata__Result* result;
    const CallerFields* caller;
    int number;
    int severity;
    const char* user;
    std::vector<std::string> params;
  } cases[] = {
      {3, nullptr, &admin, msg::kManagementCallStarted, 1, "admin", {}},
      {0, nullptr, &admin, msg::kManagementCallStarted, 4, "admin", {}},
      {1, &ok, &admin, statusCodeMessageId(0), 3, "admin", {}},
      {2, &tooMany, nullptr, statusCodeMessageId(-601), 2, "nobody", {"a", "b"}},
      {4, &tooFew, &empty, statusCodeMessageId(-601), 0, "nobody", {"a"}},
      {7, nullptr, &empty, msg::kManagementCallStarted, 1, "nobody", {}},
  };
  log_.SetAllowedLevel(0);
  log_.I18N_writeMessage(0, 1, "pelmar_managementService::startJob", nullptr, &admin);
  log_.SetAllowedLevel(1);
  for (size_t i = 1; i < std::size(cases); ++i) {
    log_.I18N_writeMessage(cases[i].level, 1, "pelmar_managementService::startJob", cases[i].result,
                           cases[i].caller);
  }
  // The first case was written at level 3 in the second's place: write it
  // now under its own filter.
  log_.SetAllowedLevel(3);
  log_.I18N_writeMessage(3, 1, "pelmar_managementService::startJob", nullptr, &admin);

  const auto lines = Lines(log_.Path());
  ASSERT_EQ(lines.size(), std::size(cases));
  // Line order: case 1 (level 0), cases 2..5, then case 0.
  std::vector<const Case*> order = {&cases[1], &cases[2], &cases[3],
                                    &cases[4], &cases[5], &cases[0]};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const Case& c = *order[i];
    const auto record = Parse(lines[i]);
    EXPECT_EQ(record->GetNumber(), c.number);
    EXPECT_EQ(record->GetSeverity(), c.severity);
    EXPECT_EQ(record->GetFacility(), "VADI");
    EXPECT_EQ(record->GetUser(), c.user);
    EXPECT_EQ(record->GetFunction(), "pelmar_managementService::startJob");
    std::vector<std::string> params;
    for (const auto& p : record->GetParameters()) params.push_back(p.GetText());
    EXPECT_EQ(params, c.params);
  }
}

TEST_F(CallLog, PlainTextRecords) {
  const CallerFields caller{"admin", "2026-12-15 04:30:00.00"};
  const CallerFields noName{"", "2026-12-15 04:31:00.00"};
  agentdata__Result failed;
  failed.status = -10004;
  log_.writeMessage(3, 4, "pelmar_managementService::MAPIVerify", nullptr, &caller);
  log_.writeMessage(3, 4, "pelmar_managementService::MAPIVerify", &failed, &noName);
  log_.writeMessage(3, 4, "pelmar_managementService::MAPIVerify", &failed, nullptr);
  log_.writeMessage(0, 4, "filtered", nullptr, nullptr);
  const auto lines = Lines(log_.Path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2026-12-15 04:30:00.00 admin pelmar_managementService::MAPIVerify: Start");
  EXPECT_EQ(lines[1],
            "2026-12-15 04:31:00.00  pelmar_managementService::MAPIVerify: "
            "MAPI_PROFILE_VERIFY_FAILED");
  EXPECT_TRUE(::testing::Matches(::testing::MatchesRegex(
      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}\\+00:00 nobody "
      "pelmar_managementService::MAPIVerify: MAPI_PROFILE_VERIFY_FAILED"))(lines[2]))
      << lines[2];
}

// Caller text comes from the request: it can neither break a line nor grow
// a record without bound, in either form.
TEST_F(CallLog, CallerTextCannotForgeLines) {
  const std::string longUser = std::string(300, 'u') + "\xC3\xA9";
  const CallerFields forged{"a\nb\r2026-01-01 evil", "t\n1"};
  const CallerFields huge{longUser, std::string(255, 't') + "\xC3\xA9"};
  log_.I18N_writeMessage(3, 1, "f", nullptr, &forged);
  log_.writeMessage(3, 1, "f", nullptr, &forged);
  log_.I18N_writeMessage(3, 1, "f", nullptr, &huge);
  log_.writeMessage(3, 1, "f", nullptr, &huge);
  const auto lines = Lines(log_.Path());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Parse(lines[0])->GetUser(), "a?b?2026-01-01 evil");
  EXPECT_EQ(lines[1], "t?1 a?b?2026-01-01 evil f: Start");
  EXPECT_EQ(Parse(lines[2])->GetUser(), std::string(kCallerTextLimit, 'u'));
  // A character that does not fit whole is left out.
  EXPECT_EQ(lines[3],
            std::string(255, 't') + " " + std::string(kCallerTextLimit, 'u') + " f: Start");
}

TEST_F(CallLog, ConcurrentWritersLeaveEveryRecordWhole) {
  constexpr int kPerThread = 10000;
  const CallerFields caller{"admin", "T"};
  auto writer = [&](const char* function) {
    for (int i = 0; i < kPerThread; ++i) log_.I18N_writeMessage(3, 1, function, nullptr, &caller);
  };
  std::thread first(writer, "pelmar_managementService::first");
  std::thread second(writer, "pelmar_managementService::second");
  first.join();
  second.join();
  const auto lines = Lines(log_.Path());
  ASSERT_EQ(lines.size(), 2u * kPerThread);
  int firsts = 0;
  I18NMessage::MessageParser parser;
  for (const std::string& line : lines) {
    std::unique_ptr<I18NMessage::Message> record(parser.FromString(line.c_str()));
    ASSERT_EQ(record->GetNumber(), msg::kManagementCallStarted) << line;
    ASSERT_EQ(record->GetUser(), "admin") << line;
    firsts += record->GetFunction() == "pelmar_managementService::first";
  }
  EXPECT_EQ(firsts, kPerThread);
}

TEST(CallLogFilters, KindsAndLevelsPassExactlyAsSet) {
  // Allowed setting -> the values that pass, out of -1..7.
  struct Case {
    int allowed;
    std::vector<int> kinds;
    std::vector<int> levels;
  } cases[] = {
      {0, {4}, {0}},
      {1, {0, 2, 3}, {1, 2, 3, 4, 5, 6, 7}},
      {2, {0, 2, 3, 4}, {2, 3, 4, 5, 6, 7}},
      {3, {-1, 0, 1, 2, 3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}},
      {4, {}, {}},
      {5, {}, {4, 5, 6, 7}},
      {-1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed);
    std::vector<int> kinds;
    std::vector<int> levels;
    for (int value = -1; value <= 7; ++value) {
      if (allowedMessageType(c.allowed, value)) kinds.push_back(value);
      if (allowedMessageLevel(c.allowed, value)) levels.push_back(value);
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(levels, c.levels);
  }
}

}  // namespace
}  // namespace vorm
