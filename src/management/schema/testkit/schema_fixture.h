#pragma once

// Test kit: a fixture with a management context that writes schema objects
// into strings and reads them back from documents in the agentdata namespace.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/testkit/soap_streams.h"
#include "stdsoap2.h"

namespace vorm::testkit {

class SchemaFixture : public ::testing::Test {
 protected:
  SchemaFixture();
  ~SchemaFixture() override;

  // The object as the root element (its own name unless tag is given).
  template <class T>
  std::string Write(const T& object, const char* tag = nullptr) {
    object.soap_serialize(&ctx_);
    auto out = WriteToString(&ctx_, [&](struct soap* s) { return object.soap_put(s, tag, ""); });
    lastWriteError_ = out.error;
    EXPECT_EQ(out.error, 0);
    return out.text;
  }
  // Reads a whole document into target; strict mode only for this read.
  template <class T>
  int ReadDocument(T* target, const std::string& xml, bool strict = false) {
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    int error = ReadFromString(&ctx_, xml, [&](struct soap* s) {
      return target->soap_get(s, nullptr, nullptr) ? 0 : s->error;
    });
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return error;
  }
  // Reads <ad:root> with the given children (prefix "ad" for agentdata, "xsi" declared).
  template <class T>
  int Read(T* target, const std::string& root, const std::string& body, bool strict = false) {
    return ReadDocument(target, Document(root, body), strict);
  }
  static std::string Document(const std::string& root, const std::string& body);
  // The texts of the root's direct children of that agentdata local name.
  static std::vector<std::string> Children(const std::string& xml, const std::string& local);

  struct soap ctx_;
  int lastWriteError_ = 0;
};

}  // namespace vorm::testkit
