#pragma once

// The fixture of the schema class tests: a management context, writing to
// and reading from strings, and the small builders of documents and dates.

#include <string>

#include "csl/v_date_time.h"
#include "management/schema/base_support.h"
#include "management/schema/management_service.h"
#include "management/schema/testkit/schema_fixture.h"
#include "management/schema/testkit/soap_streams.h"
#include "soapH.h"

namespace vorm::schema_classes_test {

constexpr const char* kAgentdata = "urn:agent-management-data-structures";

// A root element of the schema with the prefix "a".
inline std::string Ad(const std::string& root, const std::string& attributes,
                      const std::string& body) {
  return "<a:" + root + " xmlns:a=\"" + kAgentdata + "\"" + attributes + ">" + body +
         "</a:" + root + ">";
}
inline std::string Ad(const std::string& root, const std::string& body) {
  return Ad(root, "", body);
}

inline VDateTime Date(int year, int month, int day, int hour, int minute, int second,
                      int hundredths, int offset) {
  isotime t{};
  t.year = static_cast<int16_t>(year);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  t.hundredths = static_cast<uint8_t>(hundredths);
  t.zone = zoneWordFor(offset);
  return VDateTime(t);
}

// The helpers are public: the case tables call them through a reference.
class SchemaClasses : public testkit::SchemaFixture {
 public:
  using SchemaFixture::Children;
  using SchemaFixture::ctx_;
  using SchemaFixture::lastWriteError_;
  using SchemaFixture::Write;

  // Reads a document into a new object that the reader makes (and resets).
  template <class T>
  T* ReadNew(const std::string& xml, bool strict = false) {
    T* made = nullptr;
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    readError_ = testkit::ReadFromString(&ctx_, xml, [&](struct soap* s) {
      // As a pointer or sequence reader does: a context-owned object, reset.
      made = static_cast<T*>(soap_instantiate(s, T().soap_type(), nullptr, nullptr, nullptr));
      if (!made) return s->error;
      made->soap_default(s);
      return made->soap_in(s, nullptr, nullptr) ? 0 : s->error;
    });
    if (strict) soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return readError_ ? nullptr : made;
  }
  // Reads a document into an object that exists already.
  template <class T>
  int ReadInto(T* target, const std::string& xml, bool strict = false) {
    return ReadDocument(target, xml, strict);
  }
  std::string FaultString() {
    const char** text = soap_faultstring(&ctx_);
    return text && *text ? *text : "";
  }

  int readError_ = 0;
};

}  // namespace vorm::schema_classes_test
