// Dataset ids and references, the folder report of datasets, and the
// comparison of restore options that decides which restore entries merge.
#include "agent/config/dataset_records.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "management/schema/notification_context.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::dataset_records_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class DatasetRecords : public ::testing::Test {
 protected:
  void SetUp() override { vorn::SetupNotificationContext(&context_); }

  agentdata__Dataset Dataset(const std::string& id) {
    agentdata__Dataset dataset;
    dataset.soap_default(&context_);
    dataset.info.id = id;
    dataset.info.name = "Documents";
    dataset.info.description = "Office files";
    return dataset;
  }
  agentdata__DatasetFolder Folder(const std::string& location) {
    agentdata__DatasetFolder folder;
    folder.soap_default(&context_);
    folder.location = location;
    return folder;
  }
  agentdata__ObjectSpec Spec(const std::string& name) {
    agentdata__ObjectSpec spec;
    spec.soap_default(&context_);
    spec.name = name;
    return spec;
  }

  pelmar_notificationProxy context_;
};

TEST_F(DatasetRecords, ANewIdIsASha1TextThatChangesWithTheMomentAndAnIdIsKept) {
  const std::regex sha1("^[0-9a-f]{40}$");
  const agentdata__Dataset source = Dataset("");

  const agentdata__Dataset first(&context_, source, true);
  const agentdata__Dataset second(&context_, source, true);
  EXPECT_TRUE(std::regex_match(first.info.id, sha1)) << first.info.id;
  EXPECT_TRUE(std::regex_match(second.info.id, sha1)) << second.info.id;
  EXPECT_NE(first.info.id, second.info.id);
  EXPECT_EQ(first.info.name, "Documents");
  EXPECT_EQ(first.soap, &context_);

  EXPECT_EQ(agentdata__Dataset(&context_, source, false).info.id, "");
  const agentdata__Dataset identified = Dataset("kept-id");
  EXPECT_EQ(agentdata__Dataset(&context_, identified, true).info.id, "kept-id");
  EXPECT_EQ(identified.info.makeId(), "kept-id");
}

TEST_F(DatasetRecords, ReferencesDesignateEveryDatasetOneIdOrTheWholeText) {
  const std::string id = "3f786850e387550fdab836ed7e6dc881de23001b";
  struct Case {
    std::string reference;
    std::string datasetId;
    bool matches;
  } cases[] = {
      {"*", id, true},
      {"<#*>", id, true},
      {"*.*", id, true},
      {"<#*.*>", "", true},
      {"<#" + id + ">", id, true},
      {"<#" + id + ">", "other", false},
      {"<#" + id + ">", "<#" + id + ">", false},
      {id, id, true},
      {"<#" + id, id, false},
      {"<#" + id, "<#" + id, true},
      {"<#3F786850E387550FDAB836ED7E6DC881DE23001B>", id, false},
      {"<#>", "", true},
      {"**", id, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dataset(c.datasetId).matches(c.reference), c.matches)
        << "reference " << c.reference << ", id " << c.datasetId;
  }
  EXPECT_TRUE(isAnyDatasetReference("<#*.*>"));
  EXPECT_FALSE(isAnyDatasetReference("<#*"));
}

TEST_F(DatasetRecords, FolderReportHoldsTheIncludeFoldersThenOneFolderPerSelector) {
  agentdata__Dataset documents = Dataset("doc-id");
  documents.include.folders = {Folder("/home"), Folder("/srv")};
  documents.exclude.folders = {Folder("/tmp")};
  agentdata__ObjectSelector selector;
  selector.soap_default(&context_);
  selector.startLocation = "/var/mail";
  selector.displayLocation = {Spec("var"), Spec("mail")};
  selector.customInfo.emplace_back(&context_, "<PairList/>");
  documents.include.standardSelections = {selector};
  agentdata__Dataset empty = Dataset("empty-id");

  pelmar_notificationProxy reportContext;
  vorn::SetupNotificationContext(&reportContext);
  agentdata__DatasetSummaryFoldersList list;
  list.soap_default(&reportContext);
  list.appendDatasets({documents, empty});

  ASSERT_EQ(list.dataset_folders.size(), 2u);
  const agentdata__DatasetSummaryFolders& report = list.dataset_folders[0];
  EXPECT_EQ(report.id, "doc-id");
  ASSERT_EQ(report.folders.size(), 3u);
  EXPECT_EQ(report.folders[0].location, "/home");
  EXPECT_EQ(report.folders[1].location, "/srv");
  const agentdata__DatasetFolder& fromSelector = report.folders[2];
  EXPECT_EQ(fromSelector.location, "/var/mail");
  EXPECT_EQ(fromSelector.type, "DIRECTORY");
  EXPECT_EQ(fromSelector.typeCode, 1);
  EXPECT_EQ(fromSelector.folderMacroCode, 3);
  ASSERT_EQ(fromSelector.locationParts.size(), 2u);
  EXPECT_EQ(fromSelector.locationParts[1].name, "mail");
  ASSERT_EQ(fromSelector.customInfo.size(), 1u);
  EXPECT_EQ(fromSelector.customInfo[0].xmlObject, "<PairList/>");
  // Everything in the report belongs to the list's context.
  for (const agentdata__DatasetFolder& folder : report.folders) {
    EXPECT_EQ(folder.soap, &reportContext);
    for (const agentdata__ObjectSpec& part : folder.locationParts)
      EXPECT_EQ(part.soap, &reportContext);
  }
  EXPECT_EQ(list.dataset_folders[1].id, "empty-id");
  EXPECT_TRUE(list.dataset_folders[1].folders.empty());
}

TEST(PairsMatch, FieldsAndValuesIgnoreCaseAndOnlyTheFirstFieldOfTheSecondListCounts) {
  auto list = [](const Pairs& pairs) {
    std::vector<agentdata__Pair> entries;
    for (const auto& [field, value] : pairs) entries.emplace_back(field, value);
    return entries;
  };
  struct Case {
    Pairs first;
    Pairs second;
    bool match;
  } cases[] = {
      {{}, {}, true},
      {{{"Mode", "Fast"}, {"Level", "3"}}, {{"LEVEL", "3"}, {"mode", "fast"}}, true},
      {{{"Mode", "Fast"}}, {{"Mode", "Slow"}}, false},
      {{{"Mode", "Fast"}}, {{"Speed", "Fast"}}, false},
      {{{"Mode", "Fast"}}, {{"Mode", "Fast"}, {"Level", "3"}}, false},
      {{{"Mode", "Fast"}, {"mode", "fast"}}, {{"MODE", "fast"}, {"Mode", "Slow"}}, true},
      {{{"Mode", "Slow"}, {"Mode", "Slow"}}, {{"Mode", "Fast"}, {"Mode", "Slow"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pairsMatch(list(c.first), list(c.second)), c.match)
        << testing::PrintToString(c.first) << " against " << testing::PrintToString(c.second);
  }
}

class RestoreOptionsEquals : public DatasetRecords {
 protected:
  std::string PairListXml(const Pairs& pairs) {
    agentdata__PairList list;
    list.soap_default(&context_);
    for (const auto& [field, value] : pairs) list.entries.emplace_back(field, value);
    std::ostringstream text;
    agentdata__PairList::writeXml(text, list);
    return text.str();
  }
  agentdata__JobSource Source(const std::string& kind, const Pairs& parameters) {
    agentdata__JobSource source;
    source.soap_default(&context_);
    source.dataSource = kind;
    for (const auto& [field, value] : parameters) source.parameters.emplace_back(field, value);
    return source;
  }
  agentdata__CustomObject Binary(const std::string& bytes) {
    agentdata__CustomObject object(&context_, "");
    object.objectIdCode = 3;
    object.binaryObject.__ptr = static_cast<unsigned char*>(soap_malloc(&context_, bytes.size()));
    std::copy(bytes.begin(), bytes.end(), object.binaryObject.__ptr);
    object.binaryObject.__size = static_cast<int>(bytes.size());
    return object;
  }
  agentdata__RestoreOptions Options(std::vector<agentdata__JobSource> sources,
                                    std::vector<agentdata__CustomObject> info, int action = 0) {
    agentdata__RestoreOptions options;
    options.soap_default(&context_);
    options.existingFileActionCode = action;
    options.dataSources = std::move(sources);
    options.customInfo = std::move(info);
    return options;
  }
  agentdata__CustomObject PairList(const Pairs& pairs) {
    return agentdata__CustomObject(&context_, PairListXml(pairs));
  }
};

TEST_F(RestoreOptionsEquals, CasesOfTheMergeOfRestoreEntries) {
  const agentdata__RestoreOptions base =
      Options({Source("LOCAL_FILE", {{"Path", "/home"}})},
              {PairList({{"Mode", "Fast"}, {"Overwrite", "True"}})});
  struct Case {
    const char* what;
    agentdata__RestoreOptions other;
    bool equal;
  } cases[] = {
      {"same pairs in another order and case",
       Options({Source("LOCAL_FILE", {{"PATH", "/HOME"}})},
               {PairList({{"overwrite", "TRUE"}, {"MODE", "fast"}})}),
       true},
      {"another existing-file action",
       Options({Source("LOCAL_FILE", {{"Path", "/home"}})},
               {PairList({{"Mode", "Fast"}, {"Overwrite", "True"}})}, 2),
       false},
      {"another parameter value",
       Options({Source("LOCAL_FILE", {{"Path", "/srv"}})},
               {PairList({{"Mode", "Fast"}, {"Overwrite", "True"}})}),
       false},
      {"another kind of data source",
       Options({Source("SYSTEM_STATE", {{"Path", "/home"}})},
               {PairList({{"Mode", "Fast"}, {"Overwrite", "True"}})}),
       false},
      {"two data sources against one",
       Options({Source("LOCAL_FILE", {{"Path", "/home"}}), Source("LOCAL_FILE", {})},
               {PairList({{"Mode", "Fast"}, {"Overwrite", "True"}})}),
       false},
      {"another custom pair value",
       Options({Source("LOCAL_FILE", {{"Path", "/home"}})},
               {PairList({{"Mode", "Slow"}, {"Overwrite", "True"}})}),
       false},
      {"the same pairs spread over two objects against one",
       Options({Source("LOCAL_FILE", {{"Path", "/home"}})},
               {PairList({{"Mode", "Fast"}}), PairList({{"Overwrite", "True"}})}),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(base.equals(c.other), c.equal) << c.what;
  EXPECT_TRUE(base.equals(base));
}

TEST_F(RestoreOptionsEquals, CustomPairsAreGatheredAndBinaryOrUnreadableObjectsAddNothing) {
  const agentdata__RestoreOptions spread =
      Options({}, {PairList({{"Mode", "Fast"}}), PairList({{"Level", "3"}})});
  const agentdata__RestoreOptions gathered =
      Options({}, {PairList({{"level", "3"}, {"mode", "fast"}}), Binary("\x01\x02")});
  const agentdata__RestoreOptions unreadable =
      Options({}, {PairList({{"Mode", "Fast"}, {"Level", "3"}}),
                   agentdata__CustomObject(&context_, "<PairList><Pair>")});
  EXPECT_TRUE(spread.equals(gathered));
  EXPECT_TRUE(gathered.equals(spread));
  EXPECT_TRUE(unreadable.equals(spread));
  // A binary object is skipped even when its text would read as pairs.
  agentdata__CustomObject binaryWithText = Binary("y");
  binaryWithText.xmlObject = PairListXml({{"Extra", "1"}});
  EXPECT_TRUE(
      Options({}, {PairList({{"Mode", "Fast"}, {"Level", "3"}}), binaryWithText}).equals(spread));
}

TEST_F(RestoreOptionsEquals, EachSourceIsComparedWithTheFirstSourceOfItsKindOnly) {
  const agentdata__RestoreOptions first =
      Options({Source("LOCAL_FILE", {{"Path", "/a"}}), Source("LOCAL_FILE", {{"Path", "/a"}})}, {});
  const agentdata__RestoreOptions second =
      Options({Source("LOCAL_FILE", {{"Path", "/a"}}), Source("LOCAL_FILE", {{"Path", "/b"}})}, {});
  EXPECT_TRUE(first.equals(second));
  EXPECT_FALSE(second.equals(first));
}

}  // namespace vorm::dataset_records_test
