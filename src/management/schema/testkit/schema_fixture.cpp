#include "management/schema/testkit/schema_fixture.h"

#include <pugixml.hpp>

#include "management/schema/management_service.h"

namespace vorm::testkit {

SchemaFixture::SchemaFixture() {
  soap_init(&ctx_);
  SetupManagementContext(&ctx_);
}

SchemaFixture::~SchemaFixture() {
  soap_destroy(&ctx_);
  soap_end(&ctx_);
  soap_done(&ctx_);
}

std::string SchemaFixture::Document(const std::string& root, const std::string& body) {
  return "<ad:" + root + " xmlns:ad=\"urn:agent-management-data-structures\"" +
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + body + "</ad:" + root + ">";
}

std::vector<std::string> SchemaFixture::Children(const std::string& xml, const std::string& local) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  std::vector<std::string> texts;
  for (pugi::xml_node child : doc.document_element().children())
    if (std::string(child.name()) == "agentdata:" + local) texts.emplace_back(child.text().get());
  return texts;
}

}  // namespace vorm::testkit
