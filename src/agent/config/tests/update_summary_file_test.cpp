// "update.xml": the announced update written and read back through the real
// runtime, files written by hand, and the failures of load and save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/context_folder_test.h"
#include "agent/config/testing/status_of.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"

namespace vorm::update_summary_file_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<UpdateSummary xmlns:agentdata=\"urn:agent-management-data-structures\">\r\n";

class UpdateSummaryFile : public config_testing::ContextFolderTest {
 protected:
  agentdata__UpdateSummary Summary() {
    agentdata__UpdateSummary summary;
    summary.soap = &context_;
    return summary;
  }
  std::string Write(const std::string& name, const std::string& body) const {
    std::ofstream(path(name), std::ios::binary) << kHead << body << "</UpdateSummary>\r\n";
    return path(name);
  }
  std::string Xpath(const std::string& file, const std::string& xpath) const {
    return ShellOutput("xmllint --xpath 'string(" + xpath + ")' '" + file + "' 2>&1");
  }
};

TEST_F(UpdateSummaryFile, SavedSummaryLoadsBackWhole) {
  agentdata__UpdateSummary summary = Summary();
  summary.actionCode = 2;
  summary.identifier = "kit-8.61";
  summary.url = "https://updates.example/kit?a=1&b=2";
  summary.version.Major = 8;
  summary.version.Minor = 61;
  summary.version.Patch = 3;
  summary.version.Build = 9001;
  summary.size = 123456;
  summary.customFields.emplace_back("channel", "stable");
  const std::string file = path("update.xml");
  ASSERT_EQ(summary.save(file), 0);
  EXPECT_EQ(ShellOutput("xmllint --noout '" + file + "' 2>&1; echo $?"), "0");
  EXPECT_EQ(Xpath(file, "local-name(/*)"), "UpdateSummary");
  EXPECT_EQ(Xpath(file, "//*[local-name()=\"action\"]"), "INSTALL_UPDATE");
  // Nothing is left beside the file.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1);

  agentdata__UpdateSummary back = Summary();
  ASSERT_EQ(back.load(file), 0);
  EXPECT_EQ(back.actionCode, 2);
  EXPECT_EQ(back.identifier, "kit-8.61");
  EXPECT_EQ(back.url, "https://updates.example/kit?a=1&b=2");
  EXPECT_EQ(back.version.Minor, 61u);
  EXPECT_EQ(back.version.Build, 9001u);
  EXPECT_EQ(back.size, 123456u);
  ASSERT_EQ(back.customFields.size(), 1u);
  EXPECT_EQ(back.customFields[0].value, "stable");

  // A second save replaces the file.
  back.identifier = "kit-8.62";
  ASSERT_EQ(back.save(file), 0);
  agentdata__UpdateSummary third = Summary();
  ASSERT_EQ(third.load(file), 0);
  EXPECT_EQ(third.identifier, "kit-8.62");
}

// Saved, loaded and saved again: the same values and the same file, line
// breaks inside a value included.
TEST_F(UpdateSummaryFile, ValuesComeBackAsTheyWereSaved) {
  const char* values[] = {
      "line one\nline two", "line one\r\nline two", "two\n\nbreaks", "ends in one\n", "a\ttab",
      "a CR\ronly"};
  const std::string file = path("update.xml");
  for (const char* value : values) {
    agentdata__UpdateSummary summary = Summary();
    summary.identifier = value;
    summary.customFields.emplace_back("notes", value);
    ASSERT_EQ(summary.save(file), 0);
    const std::string first = ShellOutput("cat '" + file + "'");
    agentdata__UpdateSummary back = Summary();
    ASSERT_EQ(back.load(file), 0);
    EXPECT_EQ(back.identifier, value);
    ASSERT_EQ(back.customFields.size(), 1u);
    EXPECT_EQ(back.customFields[0].value, value);
    ASSERT_EQ(back.save(file), 0);
    EXPECT_EQ(ShellOutput("cat '" + file + "'"), first);
  }
  // A file with CR LF line ends and a line feed written as a reference.
  agentdata__UpdateSummary summary = Summary();
  ASSERT_EQ(summary.load(Write("in.xml",
                               "<agentdata:identifier>line one&#10;line two</agentdata:identifier>"
                               "\r\n<agentdata:url>first\r\nsecond</agentdata:url>\r\n")),
            0);
  EXPECT_EQ(summary.identifier, "line one\nline two");
  EXPECT_EQ(summary.url, "first\nsecond");
}

TEST_F(UpdateSummaryFile, ActionsAndVersionsOfHandWrittenFiles) {
  struct Case {
    const char* name;
    std::string body;
    int action;
    const char* written;
    unsigned major, build;
  } cases[] = {
      {"download in lower case",
       "<agentdata:action>download_update</agentdata:action><agentdata:identifier>i</"
       "agentdata:identifier>\r\n<agentdata:url>u</agentdata:url><agentdata:version>"
       "<agentdata:Major>9</agentdata:Major><agentdata:Minor>0</agentdata:Minor>"
       "<agentdata:Patch>0</agentdata:Patch><agentdata:Build>12</agentdata:Build>"
       "</agentdata:version>",
       1, "DOWNLOAD_UPDATE", 9, 12},
      {"an action that names none, no version",
       "<agentdata:action>reboot</agentdata:action><agentdata:identifier>i</"
       "agentdata:identifier><agentdata:url>u</agentdata:url>",
       4, "UNKNOWN", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agentdata__UpdateSummary summary = Summary();
    ASSERT_EQ(summary.load(Write("in.xml", c.body)), 0);
    EXPECT_EQ(summary.actionCode, c.action);
    EXPECT_EQ(summary.version.Major, c.major);
    EXPECT_EQ(summary.version.Build, c.build);
    ASSERT_EQ(summary.save(path("out.xml")), 0);
    EXPECT_EQ(Xpath(path("out.xml"), "//*[local-name()=\"action\"]"), c.written);
  }
}

TEST_F(UpdateSummaryFile, DefaultSummaryWritesUnknownAndItsOwnVersion) {
  agentdata__UpdateSummary summary;  // no context of its own
  const std::string file = path("update.xml");
  ASSERT_EQ(summary.save(file), 0);
  EXPECT_EQ(summary.soap, nullptr);
  EXPECT_EQ(Xpath(file, "//*[local-name()=\"action\"]"), "UNKNOWN");
  const std::string version = "//*[local-name()=\"version\"]/*[local-name()=\"";
  EXPECT_EQ(Xpath(file, version + "Major\"]") + Xpath(file, version + "Minor\"]") +
                Xpath(file, version + "Build\"]"),
            "868791");
  agentdata__UpdateSummary back;
  ASSERT_EQ(back.load(file), 0);
  EXPECT_EQ(back.version.Build, 8791u);
  EXPECT_EQ(back.actionCode, 4);
}

TEST_F(UpdateSummaryFile, MissingFilesAndFolders) {
  agentdata__UpdateSummary summary = Summary();
  summary.identifier = "kept";
  EXPECT_EQ(summary.load(path("update.xml")), -24);
  EXPECT_EQ(summary.identifier, "kept");
  EXPECT_EQ(StatusOf([&] { summary.load(dir_.string()); }), -24);
  // Damaged: cut short, or not a summary at all; the summary is left as it was.
  for (const char* text :
       {"<UpdateSummary xmlns=\"urn:agent-management-data-structures\"><act", "plain text"}) {
    std::ofstream(path("update.xml"), std::ios::trunc) << text;
    EXPECT_EQ(StatusOf([&] { summary.load(path("update.xml")); }), -24) << text;
    EXPECT_EQ(summary.identifier, "kept") << text;
  }
  EXPECT_EQ(StatusOf([&] { summary.save(path("missing/update.xml")); }), -25);
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

}  // namespace vorm::update_summary_file_test
