// Pair lists as XML text inside custom objects, copied object
// specifications, and the checks of browse and catalogue-search requests.
#include "agent/config/custom_objects.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/testing/status_of.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_shared_string.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/schema_fixture.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::custom_objects_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

class PairLists : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&context_);
  }
  agentdata__PairList List(std::vector<std::pair<std::string, std::string>> pairs) {
    agentdata__PairList list;
    list.soap = &context_;
    for (auto& [field, value] : pairs) list.entries.emplace_back(field, value);
    return list;
  }

  pelmar_notificationProxy context_;
};

TEST_F(PairLists, WrittenAsOnePairListElementAndReadBackInOrder) {
  agentdata__PairList list = List({{"ENABLE_CBT", "true"}, {"Owner", "Zürich & <Co>"}});
  list.entries[1].localizeValue = true;
  std::ostringstream text;
  EXPECT_EQ(&agentdata__PairList::writeXml(text, list), &text);
  std::ofstream(path("pairs.xml"), std::ios::binary) << text.str();
  EXPECT_EQ(ShellOutput("xmllint --noout '" + path("pairs.xml") + "' 2>&1; echo $?"), "0");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'name(/*)' '" + path("pairs.xml") + "'"), "PairList");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'count(/*/*[local-name()=\"entries\"])' '" +
                        path("pairs.xml") + "'"),
            "2");

  // The text travels inside a custom object of kind PairList.
  agentdata__CustomObject carrier(&context_, text.str());
  EXPECT_EQ(carrier.objectIdCode, 0);
  std::istringstream in(carrier.xmlObject);
  agentdata__PairList read = List({});
  EXPECT_EQ(&agentdata__PairList::readXml(in, read), &in);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].field, "ENABLE_CBT");
  EXPECT_EQ(read.entries[0].value, "true");
  EXPECT_EQ(read.entries[1].field, "Owner");
  EXPECT_EQ(read.entries[1].value, "Zürich & <Co>");
  EXPECT_TRUE(read.entries[1].localizeValue);
  EXPECT_FALSE(read.entries[0].localizeValue);
}

TEST_F(PairLists, WithoutAContextTheStreamsStayUntouched) {
  agentdata__PairList detached;
  detached.entries.emplace_back("a", "b");
  std::ostringstream out;
  agentdata__PairList::writeXml(out, detached);
  EXPECT_TRUE(out.str().empty());
  EXPECT_TRUE(out.good());

  std::istringstream in("<PairList><entries><field>x</field></entries></PairList>");
  agentdata__PairList::readXml(in, detached);
  EXPECT_EQ(in.tellg(), 0);
  ASSERT_EQ(detached.entries.size(), 1u);
  EXPECT_EQ(detached.entries[0].field, "a");

  // The context's streams and modes are put back after a write.
  agentdata__PairList list = List({{"k", "v"}});
  std::ostream* const before = context_.os;
  const soap_mode modeBefore = context_.omode;
  std::ostringstream text;
  agentdata__PairList::writeXml(text, list);
  EXPECT_EQ(context_.os, before);
  EXPECT_EQ(context_.omode, modeBefore);
}

class ObjectSpecs : public testkit::SchemaFixture {
 protected:
  pelmar_notificationProxy other_;
};

TEST_F(ObjectSpecs, CopiesAreMadeInTheTargetsContext) {
  agentdata__ObjectSpec spec;
  spec.soap = &ctx_;
  spec.name = "C:\\Data";
  spec.displayName = "Data";
  spec.localize = true;
  spec.typeCode = 1;
  spec.type = "DIRECTORY";
  spec.alternates.emplace_back("short", "DATA~1");
  spec.alternates.back().soap = &ctx_;
  spec.customInfo.emplace_back(&ctx_, "<PairList/>");

  agentdata__ObjectSpec copy(&other_, spec);
  EXPECT_EQ(copy.soap, &other_);
  EXPECT_EQ(copy.name, "C:\\Data");
  EXPECT_EQ(copy.displayName, "Data");
  EXPECT_TRUE(copy.localize);
  EXPECT_EQ(copy.typeCode, 1);
  EXPECT_EQ(copy.type, "DIRECTORY");
  ASSERT_EQ(copy.alternates.size(), 1u);
  EXPECT_EQ(copy.alternates[0].soap, &other_);
  EXPECT_EQ(copy.alternates[0].value, "DATA~1");
  ASSERT_EQ(copy.customInfo.size(), 1u);
  EXPECT_EQ(copy.customInfo[0].soap, &other_);

  // Assigning keeps the target's context and replaces its sequences.
  agentdata__ObjectSpec target;
  target.soap = &other_;
  target.alternates.resize(3);
  target.assign(spec);
  EXPECT_EQ(target.soap, &other_);
  ASSERT_EQ(target.alternates.size(), 1u);
  EXPECT_EQ(target.alternates[0].soap, &other_);
  target.assign(target);
  EXPECT_EQ(target.alternates.size(), 1u);

  copy.soap = &ctx_;
  const std::string xml = Write(copy, "agentdata:ObjectSpec");
  EXPECT_EQ(Children(xml, "type"), std::vector<std::string>{"DIRECTORY"});
}

agentdata__ObjectSelector Filter(bool recursive) {
  agentdata__ObjectSelector selector;
  selector.recursive = recursive;
  return selector;
}

TEST(BrowseRequests, ValidatedInOrder) {
  struct Case {
    const char* name;
    unsigned pageSize;
    bool search;
    std::vector<agentdata__ObjectSelector> filters;
    unsigned page;
    const char* loadType;
    int status;
  } cases[] = {
      // The page size is checked before anything else.
      {"page size 0", 0, false, {}, 0, "goto", -302},
      {"search without filters", 50, true, {}, 1, "goto", -300},
      {"search, two recursive filters", 50, true, {Filter(true), Filter(true)}, 0, "last", 0},
      {"browse with two filters", 50, false, {Filter(false), Filter(false)}, 1, "goto", -300},
      {"browse without filter", 50, false, {}, 1, "goto", -300},
      {"browse one recursive filter", 50, false, {Filter(true)}, 1, "goto", -300},
      {"page 0 goto", 50, false, {Filter(false)}, 0, "goto", -301},
      {"page 0 reload", 50, false, {Filter(false)}, 0, "reload", -301},
      {"page 0 unknown action", 50, false, {Filter(false)}, 0, "next", -301},
      {"page 0 last", 50, false, {Filter(false)}, 0, "LAST", 0},
      {"page 3 goto", 50, false, {Filter(false)}, 3, "goto", 0},
  };
  for (Case& c : cases) {
    agentdata__ObjectBrowseInfo request;
    request.pageSize = c.pageSize;
    request.search = c.search;
    request.filters = c.filters;
    request.page = c.page;
    request.loadTypeCode = parseBrowseAction(c.loadType);
    EXPECT_EQ(StatusOf([&] { request.validate(); }), c.status) << c.name;
  }
}

TEST(BrowseRequests, ActionsInAnyCase) {
  const std::pair<const char*, int> cases[] = {{"last", 0}, {"GOTO", 1}, {"Reload", 2},
                                               {"", 4},     {"next", 4}, {"last ", 4}};
  for (const auto& [text, code] : cases) EXPECT_EQ(parseBrowseAction(text), code) << text;
}

TEST(CatalogSearchRequests, NeedPatternsAndAnOrderedRangeOfValidDates) {
  const std::string day = "2024-03-01T10:00:00.00+01:00";
  struct Case {
    const char* name;
    std::vector<std::string> patterns;
    std::string from;
    std::string to;
    int status;
  } cases[] = {
      {"no patterns, valid dates", {}, day, day, -300},
      {"no dates", {"*.doc"}, "", "", 0},
      {"from equals to", {"*.doc"}, day, day, 0},
      {"from before to", {"*.doc"}, day, "2024-03-01T10:00:00.01+01:00", 0},
      {"from after to", {"*.doc"}, "2024-03-01T10:00:00.01+01:00", day, -300},
      {"month 13", {"*.doc"}, "2024-13-01T10:00:00.00+01:00", "", -300},
      {"hour 24 in to", {"*.doc"}, "", "2024-03-01T24:00:00.00+01:00", -300},
      {"empty from, valid to", {"*.doc"}, "", day, 0},
      {"empty from, malformed to", {"*.doc"}, "", "yesterday", -300},
      {"zone beyond a day", {"*.doc"}, "2024-03-01T10:00:00.00+25:00", "", -300},
      {"the null date", {"*.doc"}, "0000-00-00T00:00:00.00+00:00", "", -300},
  };
  for (Case& c : cases) {
    agentdata__catalogSearchRequest request;
    request.filenamePatterns = c.patterns;
    request.safesetDate.from = c.from;
    request.safesetDate.to = c.to;
    EXPECT_EQ(StatusOf([&] { request.validate(); }), c.status) << c.name;
  }
}

TEST(CatalogSearchRequests, TheTextsAreCheckedNotTheTypedDates) {
  agentdata__catalogSearchRequest request;
  request.filenamePatterns = {"*"};
  request.safesetDate.from = "2024-03-01T10:00:00.00+01:00";
  isotime bad{};
  request.safesetDate.fromValue = VDateTime(bad);
  EXPECT_EQ(StatusOf([&] { request.validate(); }), 0);
}

TEST(SameText, ComparesEveryByte) {
  struct Case {
    std::string text;
    const char* other;
    bool same;
  } cases[] = {
      {"", "", true},
      {"Nightly", "Nightly", true},
      {"Nightly", "nightly", false},
      {"Nightly", "Nightly2", false},
      {"Nightly2", "Nightly", false},
      {std::string("a\0b", 3), "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sameText(c.text, VSharedString(c.other)), c.same) << c.other;
}

class TaskDataVersion : public csl::testing::TempFolderTest {};

TEST_F(TaskDataVersion, IsTheBuildVersionTheFileCarries) {
  std::ofstream(path("Job.wyvc"), std::ios::binary)
      << "WyvCVersion = 860\r\nBuildVersion = 8.50.1234\r\n";
  VTaskData loaded(path("Job.wyvc"));
  ASSERT_GT(loaded.LoadFromFile(path("Job.wyvc")), 0);
  EXPECT_EQ(taskDataVersionText(loaded), "8.50.1234");
  EXPECT_EQ(taskDataVersionText(VTaskData()), "8.60.8791");
}

}  // namespace vorm::custom_objects_test
