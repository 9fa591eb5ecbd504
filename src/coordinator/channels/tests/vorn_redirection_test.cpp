// Redirection of one notification call: the response read from its file,
// the request captured owner-only and, for private data, without payload.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "agent/config/agent_info.h"
#include "coordinator/channels/vorn_soap_object_wrapper.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "ovccl/path_utils.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace {

constexpr const char* kResponse =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
    R"( xmlns:agentdata="urn:agent-management-data-structures")"
    R"( xmlns:vorn="urn:pelmar-notification"><SOAP-ENV:Body>)"
    R"(<vorn:UploadPrivateAgentDataResponse><vorn:result><agentdata:status>-6</agentdata:status>)"
    R"(</vorn:result></vorn:UploadPrivateAgentDataResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>)";

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(VornRedirectionTest, ReplaysTheResponseFileAndCapturesARedactedRequest) {
  platform::testing::TempFolder folder;
  agent::coordinator::NullLegacyAgent holder(folder.path());
  ZAD::VornSoapObjectWrapper wrapper(&holder.getAgent());
  auto configuration =
      std::make_shared<VornRedirectionConfiguration>(holder.getAgent().agentInfo());
  configuration->outputDirectory = folder.path() + "/";
  configuration->enabled = true;
  std::ofstream(folder / "vorn__UploadPrivateAgentDataResponse.xml") << kResponse;

  agentdata__CustomObject data;
  data.objectId = "PairList";
  data.xmlObject = "secret-private-data";
  vorn__UploadPrivateAgentDataResponse response;
  {
    VornRedirectionHandler handler(&wrapper, configuration);
    handler.redirect("vorn__UploadPrivateAgentData", "vorn__UploadPrivateAgentDataResponse");
    ASSERT_TRUE(handler.enabled());
    EXPECT_EQ(wrapper.pelmar_notificationProxy::UploadPrivateAgentData(data, response), SOAP_OK);
  }
  EXPECT_EQ(response.result.status, -6);
  const std::string capture = folder / "vorn__UploadPrivateAgentData.xml";
  const std::string text = Read(capture);
  EXPECT_NE(text.find("UploadPrivateAgentData"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret-private-data"), std::string::npos) << text;
  struct stat status {};
  ASSERT_EQ(stat(capture.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The context is the wrapper's own again.
  EXPECT_EQ(wrapper.os, nullptr);
  EXPECT_EQ(wrapper.is, nullptr);
}

TEST(VornRedirectionTest, WithoutAResponseFileTheCallIsNotRedirected) {
  platform::testing::TempFolder folder;
  agent::coordinator::NullLegacyAgent holder(folder.path());
  ZAD::VornSoapObjectWrapper wrapper(&holder.getAgent());
  auto configuration =
      std::make_shared<VornRedirectionConfiguration>(holder.getAgent().agentInfo());
  configuration->outputDirectory = folder.path() + "/";
  configuration->enabled = true;
  {
    VornRedirectionHandler handler(&wrapper, configuration);
    handler.redirect("vorn__SetOnlineStatus", "vorn__SetOnlineStatusResponse");
    EXPECT_FALSE(handler.enabled());
  }
  EXPECT_FALSE(ovccl::fileExists(folder / "vorn__SetOnlineStatus.xml"));
  // Not loaded: the coordinator's wrapper never redirects.
  EXPECT_FALSE(wrapper.redirectionConfiguration().enabled);
}

}  // namespace
