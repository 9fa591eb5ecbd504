#pragma once

// Shared by the operation message tests: documents in the management
// namespace, request reading in normal or strict mode, and the qualified
// names of a written element's children.

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "management/schema/management_service.h"
#include "management/schema/testkit/schema_fixture.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"

namespace vorm::operation_messages {

constexpr const char* kManagementNs = "urn:pelmar-management";
constexpr const char* kAgentdataNs = "urn:agent-management-data-structures";

// <m:root> with the management namespace as "m", the schema namespace as
// "ad", and xsi and SOAP-ENV declared.
inline std::string Msg(const std::string& root, const std::string& body) {
  return "<m:" + root + " xmlns:m=\"" + kManagementNs + "\" xmlns:ad=\"" + kAgentdataNs +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
         body + "</m:" + root + ">";
}

// A written document without its XML declaration, ready to be nested.
inline std::string Nested(const std::string& document) {
  if (document.rfind("<?xml", 0) == 0) return document.substr(document.find("?>") + 2);
  return document;
}

// "uri local" of each child element of the root, in document order.
inline std::vector<std::string> ChildNames(const std::string& xml) {
  pugi::xml_document doc;
  std::vector<std::string> names;
  if (!doc.load_string(xml.c_str())) return {"not well-formed"};
  pugi::xml_node root = doc.document_element();
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string name = child.name();
    size_t colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
    std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    std::string uri;
    for (pugi::xml_node n = child; n && uri.empty(); n = n.parent())
      if (pugi::xml_attribute a = n.attribute(attribute.c_str())) uri = a.value();
    names.push_back(uri + " " + (colon == std::string::npos ? name : name.substr(colon + 1)));
  }
  return names;
}

inline std::string M(const std::string& local) { return std::string(kManagementNs) + " " + local; }

class OperationMessages : public testkit::SchemaFixture {
 public:
  using SchemaFixture::ctx_;
  using SchemaFixture::Write;

  // Reads a request document through its reader (soap_get_vorm__<op>).
  template <class R>
  int ReadRequest(R* request, R* (*reader)(struct soap*, R*, const char*, const char*),
                  const char* tag, const std::string& xml, bool strict) {
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    int error = testkit::ReadFromString(&ctx_, xml, [&](struct soap* s) {
      return reader(s, request, tag, nullptr) ? 0 : s->error;
    });
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return error;
  }
  template <class T>
  int ReadResponse(T* response, const std::string& xml, bool strict) {
    return ReadDocument(response, xml, strict);
  }
};

// One row of a reading table: a document read in normal and strict mode,
// with the error expected in each and a check of what the normal read gave.
struct ReadCase {
  const char* name;
  std::function<int(OperationMessages&, bool strict)> read;
  int normalError;
  int strictError;
  std::function<void()> check;
};

inline void RunReadCases(OperationMessages& fixture, const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(fixture, true), c.strictError) << "strict";
    ASSERT_EQ(c.read(fixture, false), c.normalError) << "normal";
    if (c.check) c.check();
  }
}

}  // namespace vorm::operation_messages
