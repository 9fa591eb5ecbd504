// Virtual servers, MAPI verification options and process parameters: codes
// from texts, optional members, and who owns the objects behind `scan` and
// `dataset`.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"

namespace vorm::schema_classes_test {

namespace {

const std::string kScanWithDatasetXml =
    "<a:scan><a:jobId>job-7</a:jobId><a:include><a:startLocation>C:\\</a:startLocation>"
    "<a:returnType>ALL</a:returnType><a:recursive>true</a:recursive></a:include>"
    "<a:dataset><a:info><a:id>d1</a:id><a:name>Docs</a:name>"
    "<a:lastUpdated>2026-12-14T10:00:00.00+00:00</a:lastUpdated></a:info>"
    "<a:include><a:selectionMode>NONE</a:selectionMode></a:include></a:dataset></a:scan>";

std::string StartProcessDocument(const std::string& operation, const std::string& scan) {
  return Ad("StartProcessParameters", "<a:operation>" + operation + "</a:operation>" + scan);
}

}  // namespace

using ProcessParameters = SchemaClasses;

TEST_F(ProcessParameters, CodesComeFromTheirTextsAndAreWrittenBackByName) {
  struct Case {
    std::string name;
    std::string xml;
    // Reads the document, returns the code, and writes the object into written.
    int (*readAndWrite)(ProcessParameters&, const std::string&, std::string& written);
    int code;
    std::string element;
  };
  auto server = [](ProcessParameters& t, const std::string& xml, std::string& written) {
    auto* read = t.ReadNew<agentdata__VirtualServerInfo>(xml);
    if (!read) return -1;
    written = t.Write(*read);
    return static_cast<int>(read->statusCode);
  };
  auto mapi = [](ProcessParameters& t, const std::string& xml, std::string& written) {
    auto* read = t.ReadNew<agentdata__MAPIVerifyOptions>(xml);
    if (!read) return -1;
    written = t.Write(*read);
    return static_cast<int>(read->verifyTypeCode);
  };
  auto start = [](ProcessParameters& t, const std::string& xml, std::string& written) {
    auto* read = t.ReadNew<agentdata__StartProcessParameters>(xml);
    if (!read) return -1;
    written = t.Write(*read);
    return static_cast<int>(read->operationCode);
  };
  const std::vector<Case> cases = {
      {"server Registered", Ad("VirtualServerInfo", "<a:status>Registered</a:status>"), server, 2,
       "<agentdata:status>REGISTERED</agentdata:status>"},
      {"server unknown", Ad("VirtualServerInfo", "<a:status>gone</a:status>"), server, 6,
       "<agentdata:status>UNKNOWN</agentdata:status>"},
      {"verify Quick", Ad("MAPIVerifyOptions", "<a:verifyType>Quick</a:verifyType>"), mapi, 1,
       "<agentdata:verifyType>QUICK</agentdata:verifyType>"},
      {"verify unknown", Ad("MAPIVerifyOptions", "<a:verifyType>deep</a:verifyType>"), mapi, 4,
       "<agentdata:verifyType>UNKNOWN</agentdata:verifyType>"},
      {"selection scan", StartProcessDocument("selection_scan", ""), start, 20,
       "<agentdata:operation>SELECTION_SCAN</agentdata:operation>"},
      {"unknown operation", StartProcessDocument("defrag", ""), start, 26,
       "<agentdata:operation>UNKNOWN</agentdata:operation>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    EXPECT_EQ(c.readAndWrite(*this, c.xml, written), c.code) << readError_;
    EXPECT_NE(written.find(c.element), std::string::npos) << written;
  }
  // Parameters the program builds start with the unknown operation.
  EXPECT_EQ(agentdata__StartProcessParameters().operationCode, 26);
}

TEST_F(ProcessParameters, OptionalMembersAreAcceptedStrictlyAndWrittenEmpty) {
  auto* server = ReadNew<agentdata__VirtualServerInfo>(
      Ad("VirtualServerInfo",
         "<a:status>AVAILABLE</a:status><a:systemName>vs1</a:systemName>"
         "<a:ipAddress>10.0.0.9</a:ipAddress>"),
      /*strict=*/true);
  ASSERT_NE(server, nullptr) << readError_;
  EXPECT_EQ(testkit::XmlDifference(
                Ad("VirtualServerInfo",
                   "<a:status>AVAILABLE</a:status><a:systemName>vs1</a:systemName><a:fqdn/>"
                   "<a:ipAddress>10.0.0.9</a:ipAddress><a:location/><a:agentId/>"),
                Write(*server)),
            "");

  // Options without credentials keep the default ones and write them.
  auto* options = ReadNew<agentdata__MAPIVerifyOptions>(
      Ad("MAPIVerifyOptions", "<a:verifyType>FULL</a:verifyType>"), true);
  ASSERT_NE(options, nullptr) << readError_;
  EXPECT_EQ(options->credentials.methodCode, 4);
  EXPECT_EQ(options->credentials.consumerCode, 11);
  std::string xml = Write(*options);
  auto credentials = xml.find("<agentdata:credentials>");
  ASSERT_NE(credentials, std::string::npos) << xml;
  EXPECT_NE(xml.find("<agentdata:method>UNKNOWN</agentdata:method>", credentials),
            std::string::npos);

  // A new virtual server is written with every member, fqdn empty.
  agentdata__NewVirtualServer created;
  created.systemName = "vs2";
  created.agentId = "agent-1";
  EXPECT_EQ(testkit::XmlDifference(
                Ad("NewVirtualServer",
                   "<a:systemName>vs2</a:systemName><a:fqdn/><a:ipAddress/><a:location/>"
                   "<a:agentId>agent-1</a:agentId>"),
                Write(created)),
            "");
  EXPECT_EQ(ReadNew<agentdata__NewVirtualServer>(
                Ad("NewVirtualServer", "<a:systemName>vs2</a:systemName><a:ipAddress/>"), true),
            nullptr);
  EXPECT_EQ(readError_, SOAP_OCCURS);
}

TEST_F(ProcessParameters, ScanAndDatasetAreWrittenOnlyWhenSetAndReadIntoTheContext) {
  auto* bare =
      ReadNew<agentdata__StartProcessParameters>(StartProcessDocument("selection_scan", ""));
  ASSERT_NE(bare, nullptr) << readError_;
  EXPECT_EQ(bare->scan, nullptr);
  EXPECT_EQ(Write(*bare).find("scan"), std::string::npos);

  auto* full = ReadNew<agentdata__StartProcessParameters>(
      StartProcessDocument("SELECTION_SCAN", kScanWithDatasetXml));
  ASSERT_NE(full, nullptr) << readError_;
  ASSERT_NE(full->scan, nullptr);
  EXPECT_EQ(full->scan->soap, &ctx_);
  EXPECT_EQ(full->scan->jobId, "job-7");
  ASSERT_EQ(full->scan->include.size(), 1u);
  ASSERT_NE(full->scan->dataset, nullptr);
  EXPECT_EQ(full->scan->dataset->info.id, "d1");
  EXPECT_EQ(full->scan->dataset->include.selectionModeCode, 0);
  std::string xml = Write(*full);
  EXPECT_NE(xml.find("<agentdata:dataset>"), std::string::npos);
  EXPECT_NE(xml.find("<agentdata:id>d1</agentdata:id>"), std::string::npos);

  // A nested dataset that cannot be read fails the whole request.
  std::string emptyDate = kScanWithDatasetXml;
  emptyDate.replace(emptyDate.find("2026-12-14T10:00:00.00+00:00"), 28, "");
  EXPECT_EQ(
      ReadNew<agentdata__StartProcessParameters>(StartProcessDocument("selection_scan", emptyDate)),
      nullptr);
}

// Run under AddressSanitizer: a double free, a use after free or a leak of
// the copies fails the test run.
TEST_F(ProcessParameters, AssignedCopiesOwnTheirScanAndDatasetWhateverOrderThingsDie) {
  enum class Order { CopyFirst, ContextFirst, SourceContextThenCopies };
  for (Order order : {Order::CopyFirst, Order::ContextFirst, Order::SourceContextThenCopies}) {
    SCOPED_TRACE(static_cast<int>(order));
    struct soap* source = soap_new();
    SetupManagementContext(source);
    agentdata__StartProcessParameters* read = nullptr;
    ASSERT_EQ(
        testkit::ReadFromString(source, StartProcessDocument("selection_scan", kScanWithDatasetXml),
                                [&](struct soap* s) {
                                  read = soap_new_agentdata__StartProcessParameters(s);
                                  read->soap_default(s);
                                  return read->soap_in(s, nullptr, nullptr) ? 0 : s->error;
                                }),
        0);

    auto copy = std::make_unique<agentdata__StartProcessParameters>();
    *copy = *read;
    ASSERT_NE(copy->scan, nullptr);
    EXPECT_NE(copy->scan, read->scan);
    ASSERT_NE(copy->scan->dataset, nullptr);
    EXPECT_NE(copy->scan->dataset, read->scan->dataset);
    EXPECT_EQ(copy->scan->soap, nullptr);
    copy->scan->dataset->info.id = "changed";
    EXPECT_EQ(read->scan->dataset->info.id, "d1");

    // A copy made in another context, replaced once: the first copy goes.
    agentdata__StartProcessParameters inContext;
    inContext.soap_default(&ctx_);
    inContext = *read;
    inContext = *copy;
    EXPECT_EQ(inContext.scan->soap, &ctx_);
    EXPECT_EQ(inContext.scan->dataset->info.id, "changed");
    // A copy-constructed object shares the scan and keeps it alive.
    auto shared = std::make_unique<agentdata__StartProcessParameters>(*copy);
    EXPECT_EQ(shared->scan, copy->scan);

    switch (order) {
      case Order::CopyFirst:
        copy.reset();
        EXPECT_EQ(shared->scan->dataset->info.id, "changed");
        soap_destroy(source);
        soap_end(source);
        soap_free(source);
        break;
      case Order::ContextFirst:
      case Order::SourceContextThenCopies:
        soap_destroy(source);
        soap_end(source);
        soap_free(source);
        EXPECT_EQ(copy->scan->dataset->info.id, "changed");
        if (order == Order::ContextFirst) copy.reset();
        break;
    }
    shared.reset();
    copy.reset();
    // Replacing with parameters that have no scan frees the copy.
    inContext = agentdata__StartProcessParameters();
    EXPECT_EQ(inContext.scan, nullptr);
  }
}

TEST_F(ProcessParameters, ScanParameterAssignmentGivesASeparateDatasetAndCopiesSelectors) {
  agentdata__ScanParameters source;
  source.jobId = "j";
  source.include.emplace_back();
  source.include.back().startLocation = "D:\\";
  agentdata__Dataset dataset;
  dataset.info.id = "d";
  source.dataset = &dataset;

  agentdata__ScanParameters target(&ctx_, source);
  ASSERT_NE(target.dataset, nullptr);
  EXPECT_NE(target.dataset, &dataset);
  EXPECT_EQ(target.dataset->soap, &ctx_);
  ASSERT_EQ(target.include.size(), 1u);
  EXPECT_EQ(target.include[0].soap, &ctx_);
  target.dataset->info.id = "other";
  EXPECT_EQ(dataset.info.id, "d");

  // Assigning parameters without a dataset leaves none.
  target = agentdata__ScanParameters();
  EXPECT_EQ(target.dataset, nullptr);
  EXPECT_EQ(target.jobId, "");
}

}  // namespace vorm::schema_classes_test
