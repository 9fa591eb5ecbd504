// Data-source and live browsing operation messages through the real runtime.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/tests/operation_messages.h"

namespace vorm::operation_messages {
namespace {

using BrowsingMessages = OperationMessages;
using testkit::XmlDifference;

const std::string kBrowseResult = "<m:result><ad:status>0</ad:status></m:result>";
const std::string kCredentials =
    "<m:credentials><ad:method>PASSWORD</ad:method><ad:username>op</ad:username><ad:password>pw</"
    "ad:password>"
    "<ad:passwordChanged>false</ad:passwordChanged></m:credentials>";
const std::string kCustom =
    "<m:customInfo objectId=\"x\"><ad:xmlObject>&lt;a/&gt;</ad:xmlObject></m:customInfo>";

TEST_F(BrowsingMessages, ResponsesAlwaysWriteTheirSingleMembers) {
  vorm__BrowseLiveObjectsResponse live;
  vorm__MAPIVerifyResponse mapi;
  vorm__browseDevicesResponse devices;
  vorm__getLiveOptionsResponse options;
  vorm__VerifyDataSourceCredentialsResponse verified;
  vorm__PrepareGranularRecoveryResponse granular;
  vorm__LiveFeaturesResponse features;
  agentdata__LiveFeatures defaultFeatures;
  options.items = {"a", ""};
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  } cases[] = {
      {"BrowseLiveObjects", Write(live),
       Msg("BrowseLiveObjectsResponse", kBrowseResult + "<m:rootId/>")},
      {"MAPIVerify", Write(mapi),
       Msg("MAPIVerifyResponse", kBrowseResult + "<m:processId>0</m:processId>")},
      {"browseDevices", Write(devices), Msg("browseDevicesResponse", kBrowseResult)},
      {"getLiveOptions", Write(options),
       Msg("getLiveOptionsResponse", kBrowseResult + "<m:items>a</m:items><m:items/>")},
      {"VerifyDataSourceCredentials", Write(verified),
       Msg("VerifyDataSourceCredentialsResponse", kBrowseResult)},
      {"PrepareGranularRecovery", Write(granular),
       Msg("PrepareGranularRecoveryResponse",
           kBrowseResult + "<m:processId>0</m:processId><m:downloadedJobName/>")},
      {"GetLiveFeatures answers LiveFeaturesResponse", Write(features),
       Msg("LiveFeaturesResponse", kBrowseResult + Nested(Write(defaultFeatures, "m:features")))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlDifference(c.expected, c.written), "");
  }
}

TEST_F(BrowsingMessages, RequestsAndResponsesReadInEitherMode) {
  vorm__browseDevices devices;
  vorm__getDataSourceLiveObjects liveObjects;
  vorm__GetLiveFeatures features;
  vorm__BrowseLiveObjectsResponse live;
  vorm__getDataSourceDetails details;
  auto readDevices = [&](const std::string& body) {
    return [&, body](OperationMessages& f, bool strict) {
      return f.ReadRequest(&devices, soap_get_vorm__browseDevices, "vorm:browseDevices",
                           Msg("browseDevices", body), strict);
    };
  };
  const std::string pair =
      "<m:options><ad:field>f</ad:field><ad:localizeField>false</ad:localizeField><ad:value>v</"
      "ad:value>"
      "<ad:localizeValue>false</ad:localizeValue></m:options>";
  std::vector<ReadCase> cases = {
      {"browseDevices credentials nil",
       readDevices("<m:deviceFilter>TAPE</m:deviceFilter><m:credentials xsi:nil=\"true\"/>"
                   "<m:deviceFilter>DISK</m:deviceFilter>"),
       0, 0,
       [&] {
         EXPECT_EQ(devices.deviceFilter, (std::vector<std::string>{"TAPE", "DISK"}));
         EXPECT_EQ(devices.credentials, nullptr);
       }},
      {"browseDevices credentials absent", readDevices("<m:deviceFilter>TAPE</m:deviceFilter>"), 0,
       0, [&] { EXPECT_EQ(devices.credentials, nullptr); }},
      {"browseDevices credentials present",
       readDevices(kCredentials + "<m:deviceFilter>TAPE</m:deviceFilter>"), 0, 0,
       [&] {
         // Owned by the context: the fixture's soap_end releases it.
         ASSERT_NE(devices.credentials, nullptr);
         EXPECT_EQ(devices.credentials->username, "op");
         EXPECT_EQ(devices.credentials->password, "pw");
       }},
      {"browseDevices without deviceFilter", readDevices(kCredentials), 0, SOAP_OCCURS,
       [&] {
         EXPECT_TRUE(devices.deviceFilter.empty());
         EXPECT_NE(devices.credentials, nullptr);
       }},
      {"getDataSourceLiveObjects without options or credentials",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &liveObjects, soap_get_vorm__getDataSourceLiveObjects, "vorm:getDataSourceLiveObjects",
             Msg("getDataSourceLiveObjects",
                 "<m:queryType>q</m:queryType><m:dataSourceName>SQL</m:dataSourceName>"),
             strict);
       },
       0, SOAP_OCCURS,
       [&] {
         EXPECT_EQ(liveObjects.dataSourceName, "SQL");
         EXPECT_TRUE(liveObjects.options.empty());
         EXPECT_EQ(liveObjects.credentials, nullptr);
       }},
      {"getDataSourceLiveObjects without credentials",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &liveObjects, soap_get_vorm__getDataSourceLiveObjects, "vorm:getDataSourceLiveObjects",
             Msg("getDataSourceLiveObjects",
                 "<m:dataSourceName>SQL</m:dataSourceName><m:queryType>q</m:queryType>" + pair +
                     pair),
             strict);
       },
       0, 0,
       [&] {
         EXPECT_EQ(liveObjects.options.size(), 2u);
         EXPECT_EQ(liveObjects.credentials, nullptr);
       }},
      {"GetLiveFeatures without customInfo",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&features, soap_get_vorm__GetLiveFeatures, "vorm:GetLiveFeatures",
                              Msg("GetLiveFeatures",
                                  "<m:request><m:features>A</m:features><m:features>B</m:features>"
                                  "</m:request>"),
                              strict);
       },
       0, SOAP_OCCURS,
       [&] {
         EXPECT_EQ(features.request.features, (std::vector<std::string>{"A", "B"}));
         EXPECT_TRUE(features.request.customInfo.empty());
       }},
      {"GetLiveFeatures features and customInfo mixed",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &features, soap_get_vorm__GetLiveFeatures, "vorm:GetLiveFeatures",
             Msg("GetLiveFeatures", "<m:request>" + kCustom + "<m:features>A</m:features>" +
                                        kCustom + "<m:features>B</m:features></m:request>"),
             strict);
       },
       0, 0,
       [&] {
         EXPECT_EQ(features.request.features, (std::vector<std::string>{"A", "B"}));
         EXPECT_EQ(features.request.customInfo.size(), 2u);
       }},
      {"getDataSourceDetails names in order",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &details, soap_get_vorm__getDataSourceDetails, "vorm:getDataSourceDetails",
             Msg("getDataSourceDetails", "<m:names>SQL</m:names><m:names>Exchange</m:names>"),
             strict);
       },
       0, 0,
       [&] {
         EXPECT_EQ(details.names, (std::vector<std::string>{"SQL", "Exchange"}));
       }},
      {"BrowseLiveObjectsResponse without rootId",
       [&](OperationMessages& f, bool strict) {
         live.soap_default(&f.ctx_);
         return f.ReadResponse(&live, Msg("BrowseLiveObjectsResponse", kBrowseResult), strict);
       },
       0, 0, [&] { EXPECT_EQ(live.rootId, ""); }},
  };
  RunReadCases(*this, cases);
}

}  // namespace
}  // namespace vorm::operation_messages
