#include "agent/browse/log_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "platform/testing/temp_folder.h"

namespace browse_logs_test {

using vorm::AgentLogManager;
using vorm::PelmarException;

constexpr int32_t kLast = 0;
constexpr int32_t kGoto = 1;

std::string Message(const char* severity, int id) {
  return "<M ID=\"" + std::to_string(id) + "\" C=\"VADI\" S=\"" + severity +
         "\" T=\"2024-05-06T07:08:09.10+02:00\"></M>";
}

class LogManagerTest : public ::testing::Test {
 protected:
  LogManagerTest()
      : config_(folder_.path() + "/Data/Configuration/"), info_(config_), logs_(&info_) {
    std::filesystem::create_directories(config_ + "Daily");
  }

  void Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(config_) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Lines "line NNN" of equal length, each ended by a line feed.
  static std::string Lines(int count) {
    std::string text;
    char line[32];
    for (int i = 1; i <= count; ++i) {
      std::snprintf(line, sizeof line, "line %03d\n", i);
      text += line;
    }
    return text;
  }

  agentdata__FilteredLogPage Page(const std::string& job, const std::string& name, int32_t load,
                                  unsigned page, unsigned size, int32_t filter = 0,
                                  unsigned before = 0, unsigned after = 0) {
    agentdata__FilteredLogBrowseInfo request;
    request.loadTypeCode = load;
    request.page = page;
    request.pageSize = size;
    request.typeCode = filter;
    request.before = before;
    request.after = after;
    agentdata__FilteredLogPage out;
    logs_.getPage(job, name, request, out);
    return out;
  }

  static std::vector<unsigned> Numbers(const agentdata__FilteredLogPage& page) {
    std::vector<unsigned> numbers;
    for (const agentdata__LogLine& line : page.lines) numbers.push_back(line.number);
    return numbers;
  }

  static int Code(const std::function<void()>& call) {
    try {
      call();
    } catch (const PelmarException& e) {
      return e.code;
    }
    return 0;
  }

  platform::testing::TempFolder folder_;
  std::string config_;
  vorm::AgentInfo info_;
  AgentLogManager logs_;
};

TEST_F(LogManagerTest, PagesOfATextLogCarryMarksAndAnEstimate) {
  Write("Daily/BACKUP.LOG", Lines(120));
  agentdata__FilteredLogPage first = Page("Daily", "BACKUP.LOG", kGoto, 1, 50);
  ASSERT_EQ(first.lines.size(), 50u);
  EXPECT_EQ(first.lines.front().number, 1u);
  EXPECT_EQ(first.lines.front().text, "line 001");
  EXPECT_EQ(first.lines.back().number, 50u);
  EXPECT_EQ(first.current, 1u);
  EXPECT_EQ(first.estimate, 3u);
  EXPECT_TRUE(first.more);
  EXPECT_EQ(first.formatCode, 0);

  // The file ends with a line feed: the empty line behind it is line 121.
  agentdata__FilteredLogPage third = Page("Daily", "BACKUP.LOG", kGoto, 3, 50);
  ASSERT_EQ(third.lines.size(), 21u);
  EXPECT_EQ(third.lines.front().number, 101u);
  EXPECT_EQ(third.lines[19].text, "line 120");
  EXPECT_EQ(third.lines.back().number, 121u);
  EXPECT_EQ(third.lines.back().text, "");
  EXPECT_EQ(third.current, 3u);
  EXPECT_EQ(third.estimate, 3u);
  EXPECT_FALSE(third.more);

  // The whole file is known: LAST is the last page again.
  agentdata__FilteredLogPage last = Page("Daily", "BACKUP.LOG", kLast, 0, 50);
  EXPECT_EQ(Numbers(last), Numbers(third));
  EXPECT_EQ(last.current, 3u);
  EXPECT_EQ(last.estimate, 3u);
  EXPECT_FALSE(last.more);

  // A known page comes from its mark with its own lines.
  agentdata__FilteredLogPage second = Page("Daily", "BACKUP.LOG", kGoto, 2, 50);
  ASSERT_EQ(second.lines.size(), 50u);
  EXPECT_EQ(second.lines.front().number, 51u);
  EXPECT_EQ(second.lines.front().text, "line 051");
}

// A three-page log: once every page is known, an earlier page is "of 3"
// too, with more pages after it.
TEST_F(LogManagerTest, EstimateAfterTheRequestsSoFar) {
  Write("Daily/BACKUP.LOG", Lines(120));
  struct Request {
    int32_t load;
    unsigned page;
  };
  struct Case {
    const char* name;
    std::vector<Request> requests;
    unsigned current;
    unsigned estimate;
    bool more;
  };
  const std::vector<Case> cases = {
      {"first page only", {{kGoto, 1}}, 1, 3, true},
      {"two pages read", {{kGoto, 1}, {kGoto, 2}}, 2, 3, true},
      {"last page", {{kLast, 0}}, 3, 3, false},
      {"first page after the last", {{kLast, 0}, {kGoto, 1}}, 1, 3, true},
      {"middle page after the last", {{kGoto, 3}, {kGoto, 2}}, 2, 3, true},
      {"page past the end", {{kLast, 0}, {kGoto, 7}}, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.cache().clear();
    agentdata__FilteredLogPage page;
    for (const Request& request : c.requests)
      page = Page("Daily", "BACKUP.LOG", request.load, request.page, 50);
    EXPECT_EQ(page.current, c.current);
    EXPECT_EQ(page.estimate, c.estimate);
    EXPECT_EQ(page.more, c.more);
  }
}

TEST_F(LogManagerTest, CarriageReturnsAndAMissingLastLineFeed) {
  Write("Agent.LOG", "one\r\ntwo\r\nthree");
  agentdata__FilteredLogPage page = Page("", "Agent.LOG", kGoto, 1, 2);
  ASSERT_EQ(page.lines.size(), 2u);
  EXPECT_EQ(page.lines[1].text, "two");
  // The last line has no line feed; it is still a line of its own page.
  agentdata__FilteredLogPage next = Page("", "Agent.LOG", kGoto, 2, 2);
  ASSERT_EQ(next.lines.size(), 1u);
  EXPECT_EQ(next.lines[0].text, "three");
  EXPECT_FALSE(next.more);
}

// An empty line does not start a page: the page's earlier lines stay until
// its first non-empty line, which drops them together with the empty lines
// before it. One request for a later page reads the pages before it too.
TEST_F(LogManagerTest, EmptyLinesAtAPageStart) {
  using Lines = std::vector<std::pair<unsigned, std::string>>;
  struct Case {
    const char* name;
    const char* text;
    std::vector<unsigned> pages;  // requested in this order, size 2
    Lines last;                   // the last request's lines
    bool more;
  };
  const std::vector<Case> cases = {
      {"empty line then text", "a\nb\n\nc\nd", {1, 2}, {{4, "c"}}, true},
      {"same page in one request", "a\nb\n\nc\nd", {2}, {{4, "c"}}, true},
      {"last line after it", "a\nb\n\nc\nd", {1, 2, 3}, {{5, "d"}}, false},
      {"page of empty lines", "a\nb\n\n\nc\n", {1, 2}, {{3, ""}, {4, ""}}, true},
      {"page of empty lines in one request",
       "a\nb\n\n\nc\n",
       {2},
       {{1, "a"}, {2, "b"}, {3, ""}, {4, ""}},
       true},
      {"two pages of empty lines in one request",
       "a\nb\n\n\n\r\n\n",
       {3},
       {{1, "a"}, {2, "b"}, {3, ""}, {4, ""}, {5, ""}, {6, ""}},
       false},
      {"text after pages of empty lines", "a\nb\n\n\n\r\nc\nd", {4}, {{7, "d"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.cache().clear();
    Write("Agent.LOG", c.text);
    agentdata__FilteredLogPage page;
    for (const unsigned number : c.pages) page = Page("", "Agent.LOG", kGoto, number, 2);
    Lines got;
    for (const agentdata__LogLine& line : page.lines) got.emplace_back(line.number, line.text);
    EXPECT_EQ(got, c.last);
    EXPECT_EQ(page.more, c.more);
  }
}

// Lines of many lengths, one far longer than any read-ahead, CR LF and LF
// ends mixed, and no line feed at the end: every page, read in order and
// then again from its mark in reverse order, holds the file's own lines.
TEST_F(LogManagerTest, LinesAcrossReadAheadBoundaries) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    std::string line =
        std::string(static_cast<size_t>((i * 7919) % 2900), 'a' + i % 26) + std::to_string(i);
    if (i == 250) line = std::string(300000, 'L');
    if (i == 251) line.clear();
    expected.push_back(line);
    text += line;
    if (i != 599) text += i % 2 == 0 ? "\r\n" : "\n";
  }
  Write("Agent.LOG", text);
  constexpr unsigned kSize = 37;
  const unsigned pages = (600 + kSize - 1) / kSize;
  auto check = [&](unsigned page) {
    const agentdata__FilteredLogPage out = Page("", "Agent.LOG", kGoto, page, kSize);
    const size_t first = (page - 1) * kSize;
    ASSERT_EQ(out.lines.size(), std::min<size_t>(kSize, 600 - first)) << page;
    for (size_t i = 0; i < out.lines.size(); ++i) {
      EXPECT_EQ(out.lines[i].number, first + i + 1);
      EXPECT_EQ(out.lines[i].text, expected[first + i]) << "line " << first + i + 1;
    }
    EXPECT_EQ(out.current, page);
    EXPECT_EQ(out.more, page != pages);
  };
  for (unsigned page = 1; page <= pages; ++page) check(page);
  for (unsigned page = pages; page >= 1; --page) check(page);
}

TEST_F(LogManagerTest, OneCachedLogPerPathAndPageSize) {
  Write("Daily/BACKUP.LOG", Lines(30));
  Page("Daily", "BACKUP.LOG", kGoto, 1, 10);
  Page("Daily", "BACKUP.LOG", kGoto, 2, 10);
  EXPECT_EQ(logs_.cache().size(), 1u);
  Page("Daily", "BACKUP.LOG", kGoto, 1, 20);
  EXPECT_EQ(logs_.cache().size(), 2u);
  logs_.cache().clear();
  Page("Daily", "BACKUP.LOG", kGoto, 1, 10);
  EXPECT_EQ(logs_.cache().size(), 1u);
}

// A paged log keeps the file whose name was checked: a link put in its
// place afterwards redirects no page; a new log object checks again.
TEST_F(LogManagerTest, ALinkPlantedAfterTheCheckRedirectsNoPage) {
  Write("Daily/BACKUP.LOG", Lines(30));
  std::filesystem::create_directories(folder_ / "outside");
  std::ofstream(folder_ / "outside/secret.LOG") << "secret\n";
  EXPECT_EQ(Page("Daily", "BACKUP.LOG", kGoto, 1, 10).lines.at(0).text, "line 001");

  const std::string path = config_ + "Daily/BACKUP.LOG";
  ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
  ASSERT_EQ(::symlink((folder_ / "outside/secret.LOG").c_str(), path.c_str()), 0);
  for (const unsigned page : {2u, 1u}) {
    const agentdata__FilteredLogPage out = Page("Daily", "BACKUP.LOG", kGoto, page, 10);
    ASSERT_EQ(out.lines.size(), 10u);
    EXPECT_EQ(out.lines[0].number, (page - 1) * 10 + 1);
    EXPECT_NE(out.lines[0].text, "secret");
  }
  logs_.cache().clear();
  EXPECT_EQ(Code([&] { Page("Daily", "BACKUP.LOG", kGoto, 1, 10); }), -403);
}

TEST_F(LogManagerTest, ErrorFilterWithContextAndFilterChangeResetsMarks) {
  // Lines 1..12: errors at 5 and 11, a plain text line (an error too) at 8;
  // no line feed after the last, so no empty line follows it.
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    if (i > 1) text += "\n";
    if (i == 5 || i == 11) {
      text += Message("E", i);
    } else if (i == 8) {
      text += "not a message";
    } else {
      text += Message("I", i);
    }
  }
  Write("Daily/BACKUP.XLOG", text);
  agentdata__FilteredLogPage page = Page("Daily", "BACKUP.XLOG", kGoto, 1, 100, 1, 2, 1);
  EXPECT_EQ(page.formatCode, 1);
  EXPECT_EQ(Numbers(page), (std::vector<unsigned>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  // Unfiltered, the same log pages all of its lines.
  agentdata__FilteredLogPage all = Page("Daily", "BACKUP.XLOG", kGoto, 1, 100, 0);
  EXPECT_EQ(all.lines.size(), 12u);

  // Warnings count for the error-and-warning filter only.
  Write("Daily/RESTORE.XLOG", Message("I", 1) + "\n" + Message("W", 2) + "\n" + Message("I", 3) +
                                  "\n" + Message("I", 4) + "\n" + Message("I", 5));
  EXPECT_EQ(Numbers(Page("Daily", "RESTORE.XLOG", kGoto, 1, 100, 1, 0, 0)),
            std::vector<unsigned>{});
  // Leading context at the end of the file reaches the page without a hit.
  EXPECT_EQ(Numbers(Page("Daily", "RESTORE.XLOG", kGoto, 1, 100, 2, 1, 1)),
            (std::vector<unsigned>{1, 2, 3, 5}));
}

TEST_F(LogManagerTest, BadRequestsAndNames) {
  Write("Daily/BACKUP.LOG", Lines(3));
  Write("Global.wyvc", "[Global]\n");
  Write("Daily/sub/a.XLOG", Message("I", 1) + "\n");
  std::filesystem::create_directories(folder_ / "outside");
  std::ofstream(folder_ / "outside/secret.LOG") << "secret\n";
  ASSERT_EQ(
      ::symlink((folder_ / "outside/secret.LOG").c_str(), (config_ + "Daily/link.LOG").c_str()), 0);

  struct Case {
    const char* job;
    const char* name;
    int32_t load;
    unsigned page;
    unsigned size;
    int code;
  } cases[] = {
      {"Daily", "BACKUP.LOG", kGoto, 1, 0, -302},   {"Daily", "BACKUP.LOG", kGoto, 0, 10, -301},
      {"Daily", "BACKUP.LOG", 4, 1, 10, -303},      {"Daily", "../x", kGoto, 1, 10, -403},
      {"Daily", "/etc/passwd", kGoto, 1, 10, -403}, {"Daily", "link.LOG", kGoto, 1, 10, -403},
      {"", "Global.wyvc", kGoto, 1, 10, -403},      {"Daily", "BACKUP.LOG", kLast, 0, 10, 0},
      {"Daily", "sub\\a.XLOG", kGoto, 1, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Code([&] { Page(c.job, c.name, c.load, c.page, c.size); }), c.code)
        << c.job << " " << c.name;
  }
  EXPECT_FALSE(logs_.logExists("", "Global.wyvc"));
  EXPECT_FALSE(logs_.logExists("Daily", "link.LOG"));
  EXPECT_TRUE(logs_.logExists("Daily", "sub\\a.XLOG"));
  std::string text;
  EXPECT_EQ(Code([&] { logs_.loadLogFile("Daily", "../x", false, text); }), -403);
  EXPECT_EQ(Code([&] { logs_.loadLogFile("Daily", "", false, text); }), -402);
}

TEST_F(LogManagerTest, ListsByTypeAndRefusesWrongJobIds) {
  Write("Pelmar-1.LOG", "a\n");
  Write("Pelmar-2.XLOG", "b\n");
  Write("Inventry.rpt", "c\n");
  Write("Global.wyvc", "d\n");
  Write("Daily/BACKUP.LOG", "e\n");
  Write("Daily/00000001.LOG", "f\n");
  Write("Daily/SYNCH1.XLOG", "g\n");

  auto names = [&](const std::string& type, const std::string& job) {
    std::vector<agentdata__FileInfo> entries;
    logs_.loadLogFileList(type, job, entries);
    std::vector<std::string> out;
    for (const agentdata__FileInfo& entry : entries) out.push_back(entry.name);
    return out;
  };
  EXPECT_EQ(names("agent", ""), (std::vector<std::string>{"Pelmar-1.LOG", "Pelmar-2.XLOG"}));
  EXPECT_EQ(names("inventory", ""), std::vector<std::string>{"Inventry.rpt"});
  EXPECT_EQ(names("backup", "Daily"), (std::vector<std::string>{"BACKUP.LOG", "00000001.LOG"}));
  EXPECT_EQ(names("synch", "Daily"), std::vector<std::string>{"SYNCH1.XLOG"});

  std::vector<agentdata__FileInfo> entries;
  logs_.loadLogFileList("synch", "Daily", entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 2);
  ASSERT_EQ(entries[0].customInfo.size(), 1u);
  EXPECT_NE(entries[0].customInfo[0].xmlObject.find("XML"), std::string::npos);

  for (const auto& [type, job] : std::vector<std::pair<std::string, std::string>>{
           {"backup", ""}, {"agent", "Daily"}, {"summary", ""}, {"bogus", "Daily"}}) {
    try {
      names(type, job);
      ADD_FAILURE() << type << " listed";
    } catch (const PelmarException& e) {
      EXPECT_EQ(e.code, -400);
      EXPECT_EQ(e.args, std::vector<std::string>{type});
    }
  }
}

// What the shell makes of a file: the first 4096 bytes and the rest of
// that line, the notice, and the tail from the first line start within the
// last 4096 bytes.
std::string ShellAbbreviation(const std::string& path) {
  const std::string command = "f='" + path +
                              "'; head -c 4096 \"$f\"; tail -c +4097 \"$f\" | head -n 1; "
                              "printf 'This file has been abbreviated for viewing.'; "
                              "tail -c 4096 \"$f\" | tail -n +2";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST_F(LogManagerTest, WholeFilesAndTheirAbbreviation) {
  // Lines of varying length so neither cut falls on a line start.
  std::string big;
  for (int i = 0; big.size() < 40000; ++i) big += "entry " + std::to_string(i * 7919) + " x\n";
  big.resize(40000);
  big.back() = '\n';
  Write("Daily/BACKUP.LOG", big);
  std::string text;
  logs_.loadLogFile("Daily", "BACKUP.LOG", true, text);
  EXPECT_EQ(text, ShellAbbreviation(config_ + "Daily/BACKUP.LOG"));
  EXPECT_LT(text.size(), big.size());

  const std::string medium = big.substr(0, 30000);
  Write("Daily/RESTORE.LOG", medium);
  logs_.loadLogFile("Daily", "RESTORE.LOG", true, text);
  EXPECT_EQ(text, medium);
  logs_.loadLogFile("Daily", "BACKUP.LOG", false, text);
  EXPECT_EQ(text, big);
}

TEST_F(LogManagerTest, SizesOfLogsOfThreeGibibytes) {
  Write("Daily/BACKUP.LOG", "");
  std::filesystem::resize_file(config_ + "Daily/BACKUP.LOG", 3ull << 30);
  std::vector<agentdata__FileInfo> entries;
  logs_.loadLogFileList("backup", "Daily", entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, static_cast<LONG64>(3ull << 30));
  AgentLogManager::Log log(nullptr, config_ + "Daily/BACKUP.LOG", 50);
  EXPECT_EQ(log.fileSize(), static_cast<int64_t>(3ull << 30));
}

}  // namespace browse_logs_test
