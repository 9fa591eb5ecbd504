// Vault computers and datasets: written forms, the hooks that keep codes and
// texts in step, the summary's date, strict reading and copies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"
#include "ovccl/escaping.h"

namespace vorm::schema_classes_test {

namespace {

// The summary of the dataset below, around its flags.
const std::string kInfoHead =
    "<a:info><a:id>d1</a:id><a:name>Docs</a:name><a:localizeName>false</a:localizeName>"
    "<a:description/><a:version>3</a:version>"
    "<a:lastUpdated>2026-12-14T15:30:05.07+01:00</a:lastUpdated><a:deleted>false</a:deleted>"
    "<a:readonly>false</a:readonly><a:visible>false</a:visible>";
const std::string kInfoTail =
    "<a:userDefined>false</a:userDefined><a:dirty>false</a:dirty></a:info>";

agentdata__ObjectSpec SpecNamed(const std::string& name, int typeCode) {
  agentdata__ObjectSpec spec;
  spec.name = name;
  spec.typeCode = typeCode;
  return spec;
}

std::string SpecXml(const std::string& tag, const std::string& name, const std::string& type) {
  return "<a:" + tag + "><a:name>" + name +
         "</a:name><a:displayName/><a:localize>false</a:localize><a:type>" + type +
         "</a:type></a:" + tag + ">";
}

}  // namespace

using DatasetClasses = SchemaClasses;

TEST_F(DatasetClasses, DatasetIsWrittenInTableOrderWithTextsFromItsCodes) {
  agentdata__Dataset dataset;
  dataset.info.id = "d1";
  dataset.info.name = "Docs";
  dataset.info.version = 3;
  dataset.info.lastUpdatedValue = Date(2026, 12, 14, 15, 30, 5, 7, 60);
  dataset.info.flags.emplace_back("f", "v");
  agentdata__DatasetFolder folder;
  folder.typeCode = 22;  // FOLDER_MACRO
  folder.folderMacroCode = 0;
  folder.location = "C:\\Users\\stale";
  folder.locationParts.push_back(SpecNamed("C:", 1));
  dataset.include.folders.push_back(folder);
  dataset.include.extensions.push_back(SpecNamed("*.doc", 0));
  dataset.include.selectionModeCode = 1;
  // The exclude part was never given a mode.

  std::string xml = Write(dataset);
  EXPECT_EQ(lastWriteError_, 0) << FaultString();
  EXPECT_EQ(testkit::XmlDifference(
                Ad("Dataset",
                   kInfoHead +
                       "<a:flags><a:field>f</a:field><a:localizeField>false</a:localizeField>"
                       "<a:value>v</a:value><a:localizeValue>false</a:localizeValue></a:flags>" +
                       kInfoTail + "<a:include><a:folders><a:location>PROFILE_BASE</a:location>" +
                       SpecXml("locationParts", "C:", "DIRECTORY") +
                       "<a:type>FOLDER_MACRO</a:type></a:folders>" +
                       SpecXml("extensions", "*.doc", "FILE") +
                       "<a:selectionMode>COMBINATORIAL</a:selectionMode></a:include>"
                       "<a:exclude><a:selectionMode>UNKNOWN</a:selectionMode></a:exclude>"),
                xml),
            "");
}

TEST_F(DatasetClasses, VaultComputerIsWrittenWithEveryMember) {
  agentdata__VaultComputer computer;
  computer.customerLocationId = 4000000000u;
  computer.computerId = "c-1";
  computer.os = "Windows";
  EXPECT_EQ(testkit::XmlDifference(
                Ad("VaultComputer",
                   "<a:customerLocationId>4000000000</a:customerLocationId>"
                   "<a:computerId>c-1</a:computerId><a:ipAddress/><a:hostName/><a:domain/>"
                   "<a:os>Windows</a:os><a:osVersion/>"),
                Write(computer)),
            "");
}

TEST_F(DatasetClasses, FolderMacroRoundTripsWhateverPathTheFolderHeldMeanwhile) {
  auto* folder = ReadNew<agentdata__DatasetFolder>(
      Ad("DatasetFolder", "<a:location>profile_base</a:location>" +
                              SpecXml("locationParts", "C:", "DIRECTORY") +
                              "<a:type>folder_macro</a:type>"));
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->typeCode, 22);
  EXPECT_EQ(folder->folderMacroCode, 0);
  folder->location = "C:\\Users\\someone";
  EXPECT_EQ(
      testkit::XmlDifference(Ad("DatasetFolder", "<a:location>PROFILE_BASE</a:location>" +
                                                     SpecXml("locationParts", "C:", "DIRECTORY") +
                                                     "<a:type>FOLDER_MACRO</a:type>"),
                             Write(*folder)),
      "");
}

// Folders and containers default to directories, extensions and specs to files;
// types that were given stay.
TEST_F(DatasetClasses, SelectionsCompleteTheTypesReadingLeftUnset) {
  const std::string noType = "<a:name>n</a:name><a:displayName/><a:localize>false</a:localize>";
  auto* selections = ReadNew<agentdata__DatasetSelections>(
      Ad("DatasetSelections",
         "<a:folders><a:location>C:\\data</a:location><a:locationParts>" + noType +
             "</a:locationParts></a:folders>"
             "<a:folders><a:location>D:</a:location><a:locationParts>" +
             noType + "</a:locationParts><a:type>FILE</a:type></a:folders>" + "<a:extensions>" +
             noType + "</a:extensions>" + "<a:extensions>" + noType +
             "<a:type>DIRECTORY</a:type></a:extensions>" +
             "<a:standardSelections><a:displayLocation>" + noType +
             "</a:displayLocation><a:containerSpecs>" + noType + "</a:containerSpecs><a:specs>" +
             noType + "</a:specs><a:returnType>ALL</a:returnType><a:recursive>true</a:recursive>" +
             "</a:standardSelections><a:selectionMode>full</a:selectionMode>"));
  ASSERT_NE(selections, nullptr) << FaultString();
  EXPECT_EQ(selections->selectionModeCode, 4);
  ASSERT_EQ(selections->folders.size(), 2u);
  // The folder without a type keeps its constructor's code.
  EXPECT_EQ(selections->folders[0].typeCode, 1);
  EXPECT_EQ(selections->folders[1].typeCode, 0);
  ASSERT_EQ(selections->extensions.size(), 2u);
  EXPECT_EQ(selections->extensions[0].typeCode, 0);
  EXPECT_EQ(selections->extensions[0].type, "FILE");
  EXPECT_EQ(selections->extensions[1].typeCode, 1);
  ASSERT_EQ(selections->standardSelections.size(), 1u);
  const agentdata__ObjectSelector& selector = selections->standardSelections[0];
  EXPECT_EQ(selector.displayLocation[0].type, "DIRECTORY");
  EXPECT_EQ(selector.containerSpecs[0].typeCode, 1);
  EXPECT_EQ(selector.specs[0].type, "FILE");
  EXPECT_EQ(selector.specs[0].typeCode, 0);
  std::string written = Write(*selections);
  EXPECT_NE(written.find("<agentdata:type>DIRECTORY</agentdata:type></agentdata:folders>"),
            std::string::npos)
      << written;
}

TEST_F(DatasetClasses, SummaryDateFaultsOnBothSides) {
  const std::string rest =
      "<a:deleted>false</a:deleted><a:readonly>false</a:readonly><a:visible>false</a:visible>"
      "<a:userDefined>false</a:userDefined><a:dirty>false</a:dirty>";
  const std::string head =
      "<a:id/><a:name/><a:localizeName>false</a:localizeName><a:description/>"
      "<a:version>0</a:version>";
  // Reading an empty date fails as the sender's fault.
  EXPECT_EQ(
      ReadNew<agentdata__DatasetSummary>(Ad("DatasetSummary", head + "<a:lastUpdated/>" + rest)),
      nullptr);
  EXPECT_EQ(readError_, SOAP_FAULT);
  EXPECT_EQ(FaultString(), "DatasetSummary::lastUpdated cannot be empty");
  // Plain documents carry no SOAP version; the codes are those of SOAP 1.1.
  soap_set_version(&ctx_, 1);
  agentdata__DatasetSummary empty;
  EXPECT_EQ(empty.get(&ctx_), SOAP_FAULT);
  EXPECT_STREQ(*soap_faultcode(&ctx_), "SOAP-ENV:Client");

  // Writing without a date records the fault but writes the zero date, which
  // reads back.
  agentdata__DatasetSummary summary;
  soap_set_version(&ctx_, 1);
  std::string written = Write(summary);
  EXPECT_EQ(FaultString(), "DatasetSummary::LastUpdated cannot be empty");
  EXPECT_STREQ(*soap_faultcode(&ctx_), "SOAP-ENV:Server");
  EXPECT_EQ(testkit::XmlDifference(
                Ad("DatasetSummary",
                   head + "<a:lastUpdated>0000-00-00T00:00:00.00+00:00</a:lastUpdated>" + rest),
                written),
            "");
  auto* back = ReadNew<agentdata__DatasetSummary>(written, /*strict=*/true);
  ASSERT_NE(back, nullptr) << readError_;
  ASSERT_TRUE(back->lastUpdatedValue.has_value());
  EXPECT_EQ(ovccl::dateTimeToString(back->lastUpdatedValue->Value()),
            "0000-00-00T00:00:00.00+00:00");

  // A 25-character date reads and is written back with hundredths.
  auto* compact = ReadNew<agentdata__DatasetSummary>(Ad(
      "DatasetSummary", head + "<a:lastUpdated>2026-01-02T03:04:05-05:30</a:lastUpdated>" + rest));
  ASSERT_NE(compact, nullptr);
  EXPECT_NE(Write(*compact).find(">2026-01-02T03:04:05.00-05:30<"), std::string::npos);
}

TEST_F(DatasetClasses, StrictReadingRequiresTheMembersOfTheTables) {
  struct Case {
    std::string name;
    std::string xml;
    bool (*read)(DatasetClasses&, const std::string&, bool);
    bool acceptedLoose;
  };
  auto folder = [](DatasetClasses& t, const std::string& xml, bool strict) {
    return t.ReadNew<agentdata__DatasetFolder>(xml, strict) != nullptr;
  };
  auto computer = [](DatasetClasses& t, const std::string& xml, bool strict) {
    return t.ReadNew<agentdata__VaultComputer>(xml, strict) != nullptr;
  };
  auto selections = [](DatasetClasses& t, const std::string& xml, bool strict) {
    return t.ReadNew<agentdata__DatasetSelections>(xml, strict) != nullptr;
  };
  const std::vector<Case> cases = {
      {"folder without locationParts",
       Ad("DatasetFolder", "<a:location>C:</a:location><a:type>DIRECTORY</a:type>"), folder, true},
      {"computer without osVersion",
       Ad("VaultComputer",
          "<a:customerLocationId>1</a:customerLocationId><a:computerId/><a:ipAddress/>"
          "<a:hostName/><a:domain/><a:os/>"),
       computer, true},
      {"selections without a mode", Ad("DatasetSelections", ""), selections, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(*this, c.xml, false), c.acceptedLoose);
    EXPECT_FALSE(c.read(*this, c.xml, true));
    EXPECT_EQ(readError_, SOAP_OCCURS);
  }
}

TEST_F(DatasetClasses, SummaryAssignmentKeepsTheTargetsFlagsAndCopiesTheDate) {
  agentdata__DatasetSummary source;
  source.id = "s";
  source.flags.emplace_back("from", "source");
  source.lastUpdatedValue = Date(2026, 1, 2, 3, 4, 5, 6, 0);
  agentdata__DatasetSummary target;
  target.flags.emplace_back("kept", "target");
  target = source;
  EXPECT_EQ(target.id, "s");
  ASSERT_EQ(target.flags.size(), 1u);
  EXPECT_EQ(target.flags[0].field, "kept");
  source.lastUpdatedValue.reset();
  ASSERT_TRUE(target.lastUpdatedValue.has_value());

  agentdata__DatasetSummary copy(target);
  EXPECT_TRUE(copy.flags.empty());
  EXPECT_EQ(copy.id, "s");

  // A dataset assigns its summary the same way.
  agentdata__Dataset from;
  from.info = source;
  from.info.flags.emplace_back("from", "source");
  agentdata__Dataset to;
  to.info.flags.emplace_back("kept", "target");
  to = from;
  ASSERT_EQ(to.info.flags.size(), 1u);
  EXPECT_EQ(to.info.flags[0].field, "kept");
}

TEST_F(DatasetClasses, CopiesOfAReadDatasetAreIndependentAndLinkedToTheirContext) {
  auto* read = ReadNew<agentdata__Dataset>(
      Ad("Dataset", kInfoHead + kInfoTail + "<a:include><a:folders><a:location>C:</a:location>" +
                        SpecXml("locationParts", "C:", "DIRECTORY") +
                        "<a:type>DIRECTORY</a:type></a:folders>"
                        "<a:selectionMode>STANDARD</a:selectionMode></a:include>"
                        "<a:exclude><a:selectionMode>NONE</a:selectionMode></a:exclude>"));
  ASSERT_NE(read, nullptr) << readError_;
  agentdata__Dataset copy(*read);
  EXPECT_EQ(copy.soap, &ctx_);
  ASSERT_EQ(copy.include.folders.size(), 1u);
  EXPECT_EQ(copy.include.folders[0].soap, &ctx_);
  EXPECT_EQ(copy.include.folders[0].locationParts[0].soap, &ctx_);
  EXPECT_EQ(copy.include.selectionModeCode, 2);
  EXPECT_EQ(copy.exclude.selectionModeCode, 0);
  read->include.folders.clear();
  read->info.lastUpdatedValue.reset();
  EXPECT_EQ(copy.include.folders.size(), 1u);
  EXPECT_EQ(Write(copy), Write(agentdata__Dataset(copy)));
  EXPECT_EQ(lastWriteError_, 0);
}

}  // namespace vorm::schema_classes_test
