#include "agent/process/restore_merging.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::restore_merging_test {

constexpr int32_t kFile = 0;
constexpr int32_t kOverwriteExisting = 0;
constexpr int32_t kRenameIncoming = 3;

class RestoreMergingTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&proxy_);
    request_.soap_default(&proxy_);
  }
  agentdata__JobSource Source(const std::vector<std::string>& includes,
                              const PairTexts& parameters = {}) {
    agentdata__JobSource source;
    source.soap = &proxy_;
    source.dataSourceCode = kFile;
    source.dataSourceToText();
    source.addIncludes(includes);
    for (const auto& [field, value] : parameters) source.addParameter(field, value);
    return source;
  }
  // A valid entry of a file restore.
  agentdata__jobRestoreEntry Entry(const std::string& jobId, unsigned safeset,
                                   const std::vector<std::string>& includes) {
    agentdata__jobRestoreEntry entry;
    entry.soap_default(&proxy_);
    entry.jobId = jobId;
    entry.options.safesetId = safeset;
    entry.options.destination = "D:\\Restore";
    entry.options.existingFileActionCode = kRenameIncoming;
    entry.options.existingFileAction = "RENAME_INCOMING";
    entry.options.dataSources.push_back(
        Source(includes, {{"UseOriginalDirectories", "false"}, {"CreateSubdirs", "true"}}));
    return entry;
  }
  static PairTexts PairsOf(const std::vector<agentdata__CustomObject>& objects) {
    PairTexts all;
    for (const auto& object : objects) {
      PairTexts pairs;
      EXPECT_TRUE(PairListFromXmlText(object.xmlObject, pairs));
      all.insert(all.end(), pairs.begin(), pairs.end());
    }
    return all;
  }
  static int StatusOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const PelmarException& e) {
      return e.code;
    }
    return 0;
  }

  pelmar_notificationProxy proxy_;
  agentdata__startJobsRestoreRequest request_;
};

TEST_F(RestoreMergingTest, PublicOptionsFillOnlyWhatAnEntryLeavesUnset) {
  agentdata__RestoreOptions& common = request_.publicOptions;
  common.password = "public-secret";
  common.destination = "E:\\Common";
  common.existingFileActionCode = kRenameIncoming;
  agentdata__JobLogSettings log;
  common.logSettings = &log;
  common.dataSources.push_back(Source({}, {{"ZIPMODE", "1"}}));
  common.dataSources.back().credentials.emplace_back();
  common.dataSources.back().credentials.back().username = "restorer";

  agentdata__jobRestoreEntry own = Entry("A", 1, {"C:\\a"});
  own.options.password = "own-secret";
  own.options.dataSources.front().addParameter("zipmode", "0");
  agentdata__jobRestoreEntry bare = Entry("B", 1, {"C:\\b"});
  bare.options.destination.clear();
  bare.options.existingFileActionCode = 6;
  bare.options.existingFileAction.clear();

  applyPublicOptions(request_, own);
  applyPublicOptions(request_, bare);

  EXPECT_EQ(own.options.password, "own-secret");
  EXPECT_EQ(bare.options.password, "public-secret");
  EXPECT_EQ(own.options.destination, "D:\\Restore");
  EXPECT_EQ(bare.options.destination, "E:\\Common");
  EXPECT_EQ(bare.options.existingFileActionCode, kRenameIncoming);
  EXPECT_EQ(bare.options.existingFileAction, "RENAME_INCOMING");
  EXPECT_EQ(bare.options.logSettings, &log);

  auto fields = [](const agentdata__JobSource& source) {
    std::vector<std::string> names;
    for (const auto& pair : source.parameters) names.push_back(pair.field + "=" + pair.value);
    return names;
  };
  EXPECT_EQ(fields(own.options.dataSources.front()),
            (std::vector<std::string>{"UseOriginalDirectories=false", "CreateSubdirs=true",
                                      "zipmode=0"}));
  EXPECT_EQ(fields(bare.options.dataSources.front()),
            (std::vector<std::string>{"UseOriginalDirectories=false", "CreateSubdirs=true",
                                      "ZIPMODE=1"}));
  ASSERT_EQ(bare.options.dataSources.front().credentials.size(), 1u);
  EXPECT_EQ(bare.options.dataSources.front().credentials.front().username, "restorer");
}

TEST_F(RestoreMergingTest, PublicPairsJoinUnlessTheEntryHasTheExactField) {
  request_.publicOptions.customInfo.emplace_back(
      &proxy_, PairListXmlText({{"Mode", "fast"}, {"mode", "slow"}, {"Throttle", "10"}}));
  agentdata__jobRestoreEntry entry = Entry("A", 1, {"C:\\a"});
  entry.options.customInfo.emplace_back(&proxy_, PairListXmlText({{"Mode", "own"}}));

  applyPublicOptions(request_, entry);
  ASSERT_EQ(entry.options.customInfo.size(), 2u);
  EXPECT_EQ(PairsOf(entry.options.customInfo),
            (PairTexts{{"Mode", "own"}, {"mode", "slow"}, {"Throttle", "10"}}));

  // The added object is a well-formed document of its own.
  const std::string file = path("merged.xml");
  std::ofstream(file) << entry.options.customInfo.back().xmlObject;
  EXPECT_EQ(testkit::ShellOutput("xmllint --noout '" + file + "' 2>&1; echo $?"), "0");
}

TEST_F(RestoreMergingTest, CustomObjectThatIsNoPairListFailsTheRequest) {
  agentdata__jobRestoreEntry entry = Entry("A", 1, {"C:\\a"});
  agentdata__CustomObject named(1, "<NamedList/>");
  request_.publicOptions.customInfo.push_back(named);
  EXPECT_EQ(StatusOf([&] { applyPublicOptions(request_, entry); }), -510);

  request_.publicOptions.customInfo.clear();
  request_.publicOptions.customInfo.emplace_back(&proxy_, PairListXmlText({{"Mode", "fast"}}));
  entry.options.customInfo.push_back(named);
  EXPECT_EQ(StatusOf([&] { applyPublicOptions(request_, entry); }), -510);

  entry.options.customInfo.clear();
  request_.publicOptions.customInfo.emplace_back(&proxy_, "<oops");
  EXPECT_EQ(StatusOf([&] { applyPublicOptions(request_, entry); }), -510)
      << "text that is no pair list";
}

TEST_F(RestoreMergingTest, EntriesOfOneJobAndSafesetFoldIntoTheFirst) {
  request_.restoreRequests.push_back(Entry("JobA", 7, {"C:\\one"}));
  request_.restoreRequests.push_back(Entry("Other", 7, {"C:\\other"}));
  request_.restoreRequests.push_back(Entry("joba", 7, {"C:\\two", "C:\\three"}));
  request_.restoreRequests.push_back(Entry("JobA", 8, {"C:\\eight"}));
  agentdata__jobRestoreEntry differentAction = Entry("JobA", 7, {"C:\\apart"});
  differentAction.options.existingFileActionCode = kOverwriteExisting;
  request_.restoreRequests.push_back(differentAction);
  agentdata__jobRestoreEntry empty = Entry("JobA", 7, {});
  empty.options.dataSources.clear();
  request_.restoreRequests.push_back(empty);
  request_.restoreRequests.push_back(empty);

  mergeEntriesOfSameJob(request_);
  std::vector<std::string> jobs;
  for (const auto& entry : request_.restoreRequests) jobs.push_back(entry.jobId);
  EXPECT_EQ(jobs, (std::vector<std::string>{"JobA", "Other", "JobA", "JobA", "JobA", "JobA"}))
      << "entries without data sources never fold";
  const auto& include = request_.restoreRequests[0].options.dataSources.front().include;
  const auto expected =
      Entry("x", 1, {"C:\\one", "C:\\two", "C:\\three"}).options.dataSources.front().include;
  EXPECT_EQ(agentdata__ObjectSelector::to_selectors(include, kFile),
            agentdata__ObjectSelector::to_selectors(expected, kFile))
      << "the absorbed entry's selectors follow, in order";
  EXPECT_EQ(request_.restoreRequests[2].options.dataSources.front().include.size(), 1u);
}

TEST_F(RestoreMergingTest, ValidationNamesEachMissingPiece) {
  struct Case {
    const char* what;
    std::function<void(agentdata__jobRestoreEntry&)> change;
  };
  const std::vector<Case> cases = {
      {"no job id", [](auto& e) { e.jobId.clear(); }},
      {"no destination", [](auto& e) { e.options.destination.clear(); }},
      {"OVERWRITE_EXISTING",
       [](auto& e) {
         e.options.existingFileActionCode = kOverwriteExisting;
         e.options.existingFileAction = "OVERWRITE_EXISTING";
       }},
      {"action text in another case",
       [](auto& e) { e.options.existingFileAction = "rename_incoming"; }},
      {"safeset 0", [](auto& e) { e.options.safesetId = 0; }},
      {"no data source", [](auto& e) { e.options.dataSources.clear(); }},
      {"no include", [](auto& e) { e.options.dataSources.front().include.clear(); }},
      {"no CreateSubdirs", [](auto& e) { e.options.dataSources.front().parameters.pop_back(); }},
  };
  agentdata__Result result;
  EXPECT_TRUE(validateRestoreEntry(Entry("A", 1, {"C:\\a"}), result));
  EXPECT_EQ(result.status, 0);
  for (const Case& c : cases) {
    agentdata__jobRestoreEntry entry = Entry("A", 1, {"C:\\a"});
    c.change(entry);
    EXPECT_FALSE(validateRestoreEntry(entry, result)) << c.what;
    EXPECT_EQ(result.status, -6) << c.what;
  }
  agentdata__jobRestoreEntry lower = Entry("A", 1, {"C:\\a"});
  lower.options.dataSources.front().parameters.front().field = "useoriginaldirectories";
  EXPECT_TRUE(validateRestoreEntry(lower, result)) << "parameter names in any case";
}

}  // namespace vorm::restore_merging_test
