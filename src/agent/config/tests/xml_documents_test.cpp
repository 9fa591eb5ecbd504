// Schema objects as stand-alone XML documents through the members that the
// notification queue, the status files and the log listings use.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "agent/config/testing/status_of.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_date_time.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::xml_documents_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

class XmlDocuments : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&context_);
  }
  std::string Xmllint(const std::string& file, const std::string& xpath = "") const {
    if (xpath.empty()) return ShellOutput("xmllint --noout '" + path(file) + "' 2>&1; echo $?");
    return ShellOutput("xmllint --xpath '" + xpath + "' '" + path(file) + "' 2>&1");
  }
  agentdata__JobStatus Status() {
    agentdata__JobStatus status;
    status.soap = &context_;
    status.jobId = "Nightly";
    status.typeCode = 1;
    status.resultCode = 3;
    status.errors = 2;
    status.warnings = 5;
    status.originalSize = 1LL << 40;
    status.logFile = "Logs/Nightly.XLOG";
    isotime at{};
    at.year = 2026;
    at.month = 12;
    at.day = 15;
    at.hour = 8;
    at.minute = 30;
    at.hundredths = 42;
    at.zone = zoneWordFor(-210);
    status.dateTimeValue = VDateTime(at);
    return status;
  }

  pelmar_notificationProxy context_;
};

TEST_F(XmlDocuments, JobStatusRoundTripsThroughAFile) {
  agentdata__JobStatus status = Status();
  {
    std::ofstream file(path("status.xml"), std::ios::binary);
    EXPECT_EQ(&status.writeXml(file), &file);
  }
  EXPECT_EQ(Xmllint("status.xml"), "0");
  EXPECT_EQ(Xmllint("status.xml", "name(/*)"), "JobStatus");
  EXPECT_EQ(Xmllint("status.xml", "string(//*[local-name()=\"dateTime\"])"),
            "2026-12-15T08:30:00.42-03:30");
  EXPECT_EQ(Xmllint("status.xml", "namespace-uri(//*[local-name()=\"jobId\"])"),
            "urn:agent-management-data-structures");

  agentdata__JobStatus read;
  read.soap = &context_;
  std::ifstream in(path("status.xml"), std::ios::binary);
  EXPECT_EQ(&read.readXml(in), &in);
  EXPECT_EQ(read.jobId, "Nightly");
  EXPECT_EQ(read.type, "RESTORE");
  EXPECT_EQ(read.typeCode, 1);
  EXPECT_EQ(read.resultCode, 3);
  EXPECT_EQ(read.errors, 2);
  EXPECT_EQ(read.warnings, 5);
  EXPECT_EQ(read.originalSize, 1LL << 40);
  EXPECT_EQ(read.logFile, "Logs/Nightly.XLOG");
  ASSERT_TRUE(read.dateTimeValue.has_value());
  EXPECT_EQ(VDateTime::Compare(&read.dateTimeValue->Value(), &status.dateTimeValue->Value()), 0);
}

TEST_F(XmlDocuments, JobStatusReadRefusesWhatIsNotAValidStatus) {
  agentdata__JobStatus good = Status();
  std::ostringstream written;
  good.writeXml(written);
  const std::string text = written.str();
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    const size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string document;
    int status;
  } cases[] = {
      {"as written", text, 0},
      {"null date", replaced("2026-12-15T08:30:00.42-03:30", "0000-00-00T00:00:00.00+00:00"), -1},
      {"month 13", replaced("2026-12-15", "2026-13-15"), -1},
      {"unknown result", replaced(">FAILED<", ">SOMETIMES<"), -1},
      {"unknown operation", replaced(">RESTORE<", ">COPY<"), -1},
      {"cut short", text.substr(0, text.size() / 2), -1},
      {"not XML", "status: fine", -1},
  };
  for (Case& c : cases) {
    agentdata__JobStatus read;
    read.soap = &context_;
    std::istringstream in(c.document);
    EXPECT_EQ(StatusOf([&] { read.readXml(in); }), c.status) << c.name;
  }
}

// The hook's fault does not stop the writer.
TEST_F(XmlDocuments, JobStatusWithoutADateIsStillWrittenWhole) {
  agentdata__JobStatus status = Status();
  status.dateTimeValue.reset();
  status.dateTime = "kept as it was";
  std::ofstream file(path("undated.xml"), std::ios::binary);
  status.writeXml(file);
  file.close();
  EXPECT_EQ(Xmllint("undated.xml"), "0");
  EXPECT_EQ(Xmllint("undated.xml", "string(//*[local-name()=\"dateTime\"])"), "kept as it was");
}

TEST_F(XmlDocuments, LogFileInformationAndRestoreOptionsHaveTheirRoots) {
  agentdata__ExtendedLogFileInfo info;
  info.soap = &context_;
  info.filterable = true;
  {
    std::ofstream file(path("info.xml"), std::ios::binary);
    info.writeXml(file);
  }
  EXPECT_EQ(Xmllint("info.xml"), "0");
  EXPECT_EQ(Xmllint("info.xml", "name(/*)"), "ExtendedLogFileInfo");
  EXPECT_EQ(Xmllint("info.xml", "string(//*[local-name()=\"format\"])"), "TEXT");

  agentdata__RestoreOptions options;
  options.soap = &context_;
  options.safesetId = 12;
  options.source = "Server0:";
  {
    std::ofstream file(path("options.xml"), std::ios::binary);
    options.writeXml(file);
  }
  EXPECT_EQ(Xmllint("options.xml"), "0");
  EXPECT_EQ(Xmllint("options.xml", "name(/*)"), "RestoreOptions");
  EXPECT_EQ(Xmllint("options.xml", "string(//*[local-name()=\"safesetId\"])"), "12");

  // Without a context nothing is written.
  agentdata__RestoreOptions detached;
  std::ostringstream nothing;
  detached.writeXml(nothing);
  EXPECT_TRUE(nothing.str().empty());
}

}  // namespace vorm::xml_documents_test
