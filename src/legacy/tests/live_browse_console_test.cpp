// Browsing what to back up as a console on the same computer does: the
// older agent's direct console, a real listener, browseObjects posted with
// curl and read back from the XML it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "csl/testing/recording_logger.h"
#include "legacy/agent.h"
#include "legacy/direct_console.h"
#include "legacy/testing/legacy_test_support.h"
#include "management/schema/testkit/shell_output.h"
#include "platform/testing/temp_folder.h"

namespace live_browse_console_test {

using vorm::testkit::ShellOutput;

// The text of every element named `name` (any prefix) inside `xml`.
std::regex ElementPattern(const std::string& name) {
  return std::regex("<(?:[\\w-]+:)?" + name + "(?:\\s[^>]*)?>([\\s\\S]*?)</(?:[\\w-]+:)?" + name +
                    ">");
}

std::vector<std::string> Elements(const std::string& xml, const std::string& name) {
  const std::regex element = ElementPattern(name);
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
       it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

std::string First(const std::string& xml, const std::string& name) {
  const std::vector<std::string> found = Elements(xml, name);
  return found.empty() ? std::string("<none>") : found.front();
}

// `xml` without its elements named `name`.
std::string Without(const std::string& xml, const std::string& name) {
  return std::regex_replace(xml, ElementPattern(name), "");
}

struct Entry {
  std::string name;
  std::string type;
  std::string browseable;
  std::string selectable;
  std::string size;
};

struct Answer {
  std::string raw;
  std::string status;
  std::string location;
  std::string separator;
  std::string more;
  std::string pageNumber;
  std::vector<std::string> locationParts;
  std::vector<Entry> entries;

  std::vector<std::string> Types() const {
    std::vector<std::string> types;
    for (const Entry& e : entries) types.push_back(e.type);
    return types;
  }
};

// The older agent with its direct console on a plain loopback port of the
// system's choice, and a tree to browse: two folders and three files.
class BrowsingConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent_.createAgentConfig());
    agent_.configuration().useDirectConsole = true;
    agent_.configuration().directConsoles.front().port = 0;
    agent_.configuration().directConsoles.front().listenerModeCode = DirectConsoleMode::PLAIN_LOCAL;
    agent_.connect();
    const std::map<std::string, int> ports = legacy_test::WaitForListeners(agent_);
    ASSERT_FALSE(ports.empty());
    port_ = ports.begin()->second;

    tree_ = std::filesystem::canonical(folder_.path()).string() + "/tree";
    for (const char* name : {"Photos", "Reports"})
      std::filesystem::create_directories(tree_ + "/" + name);
    for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{
             {"budget.xlsx", 3}, {"notes.txt", 5}, {"plan.docx", 7}})
      platform::testing::Put(tree_ + "/" + name, std::string(size, 'x'));
  }

  // "C:" stands for "/" in the default drive table.
  std::string TreeLocation() const {
    std::string location = "C:" + tree_;
    std::replace(location.begin(), location.end(), '/', '\\');
    return location;
  }

  Answer Browse(const std::string& location, unsigned pageSize = 50, unsigned page = 1) {
    const std::string request =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">)"
        R"(<SOAP-ENV:Body><m:browseObjects xmlns:m="urn:pelmar-management")"
        R"( xmlns:ad="urn:agent-management-data-structures"><m:browser>)"
        "<ad:search>false</ad:search><ad:loadType>GOTO</ad:loadType><ad:page>" +
        std::to_string(page) + "</ad:page><ad:pageSize>" + std::to_string(pageSize) +
        "</ad:pageSize><ad:filters><ad:startLocation>" + location +
        "</ad:startLocation><ad:returnType>ALL</ad:returnType><ad:recursive>false</ad:recursive>"
        "</ad:filters><ad:sortDescending>false</ad:sortDescending></m:browser>"
        "<m:dataSourceName>local_file</m:dataSourceName></m:browseObjects>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    platform::testing::Put(folder_ / "browse.xml", request);
    Answer answer;
    answer.raw = ShellOutput(
        "curl -sS --max-time 60 -H 'Content-Type: text/xml; charset=utf-8'"
        " -H 'SOAPAction: \"urn:pelmar-management/browseObjects\"' --data-binary @'" +
        (folder_ / "browse.xml") + "' http://127.0.0.1:" + std::to_string(port_) + "/");
    answer.status = First(First(answer.raw, "result"), "status");
    const std::string position = First(answer.raw, "position");
    answer.location = First(position, "location");
    answer.separator = First(position, "separator");
    answer.more = First(position, "more");
    answer.pageNumber = First(position, "pageNumber");
    for (const std::string& part : Elements(position, "locationParts"))
      answer.locationParts.push_back(First(part, "name"));
    for (const std::string& block : Elements(answer.raw, "entries")) {
      // The nested name block carries a type of its own: the entry's own
      // fields are read without it.
      const std::string own = Without(block, "spec");
      answer.entries.push_back({First(First(block, "spec"), "name"), First(own, "type"),
                                First(own, "browseable"), First(own, "selectable"),
                                First(own, "size")});
    }
    return answer;
  }

  platform::testing::TempFolder folder_;
  legacy_test::WatchingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  Agent agent_{
      "VirorO-Radizuredez", {{"VirorO-Radizuredez", folder_.path()}}, legacy_test::TestNetwork()};
  int port_ = 0;
  std::string tree_;
};

TEST_F(BrowsingConsole, RootOfDriveCListsItsFoldersFirst) {
  const Answer answer = Browse("C:\\");
  ASSERT_EQ(answer.status, "0") << answer.raw;
  EXPECT_EQ(answer.separator, "\\");
  EXPECT_EQ(answer.location, "C:\\");
  const std::vector<std::string> types = answer.Types();
  const auto folders = std::count(types.begin(), types.end(), "DIRECTORY");
  ASSERT_GT(folders, 0) << answer.raw;
  EXPECT_TRUE(std::all_of(types.begin(), types.begin() + folders, [](const std::string& t) {
    return t == "DIRECTORY";
  })) << answer.raw;
  // The top folder that holds this test's tree is among them.
  const std::string top = tree_.substr(1, tree_.find('/', 1) - 1);
  EXPECT_TRUE(std::any_of(answer.entries.begin(), answer.entries.begin() + folders,
                          [&](const Entry& e) { return e.name == top; }))
      << top << "\n"
      << answer.raw;
}

TEST_F(BrowsingConsole, AFolderListsFoldersThenFilesWithTheirFlagsAndSizes) {
  const std::string location = TreeLocation();
  const Answer answer = Browse(location);
  ASSERT_EQ(answer.status, "0") << answer.raw;
  EXPECT_EQ(answer.location, location + "\\");
  EXPECT_EQ(answer.more, "false");
  EXPECT_EQ(answer.pageNumber, "1");
  ASSERT_FALSE(answer.locationParts.empty());
  EXPECT_EQ(answer.locationParts.front(), "C");
  EXPECT_EQ(answer.locationParts.back(), "tree");
  ASSERT_EQ(answer.entries.size(), 5u) << answer.raw;

  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (size_t i = 0; i < answer.entries.size(); ++i) {
    const Entry& e = answer.entries[i];
    SCOPED_TRACE(e.name);
    if (i < 2) {
      EXPECT_EQ(e.type, "DIRECTORY");
      EXPECT_EQ(e.browseable, "true");
      EXPECT_EQ(e.selectable, "true");
      folders.push_back(e.name);
    } else {
      EXPECT_EQ(e.type, "FILE");
      EXPECT_EQ(e.browseable, "false");
      EXPECT_EQ(e.selectable, "true");
      files.push_back(e.name + "=" + e.size);
    }
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"Photos", "Reports"}));
  EXPECT_EQ(files, (std::vector<std::string>{"budget.xlsx=3", "notes.txt=5", "plan.docx=7"}));
}

TEST_F(BrowsingConsole, PagesOfTwo) {
  const std::string location = TreeLocation();
  const struct {
    unsigned page;
    std::vector<std::string> types;
    const char* more;
  } pages[] = {
      {1, {"DIRECTORY", "DIRECTORY"}, "true"},
      {2, {"FILE", "FILE"}, "true"},
      {3, {"FILE"}, "false"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    const Answer answer = Browse(location, 2, p.page);
    ASSERT_EQ(answer.status, "0") << answer.raw;
    EXPECT_EQ(answer.Types(), p.types) << answer.raw;
    EXPECT_EQ(answer.more, p.more);
    EXPECT_EQ(answer.pageNumber, std::to_string(p.page));
  }
}

}  // namespace live_browse_console_test
