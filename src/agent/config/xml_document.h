#pragma once
// One schema object as a stand-alone XML document (no envelope) through the
// object's own SOAP context, whose stream, mode and SOAP version are put back
// afterwards: reading a document without an envelope through a service's
// context in the middle of a request would otherwise leave its response
// without one. Writing needs a context that is not serving: a serving
// context puts its HTTP header in front of the document.
// Includes gSOAP: for the folders that include generated headers only.
#include <istream>
#include <ostream>

#include "stdsoap2.h"

namespace vorm {

// Indented, tree form without multi-reference identifiers.
inline constexpr soap_mode kXmlDocumentMode = SOAP_XML_INDENT | SOAP_XML_TREE;
// The same with multibyte strings.
inline constexpr soap_mode kXmlDocumentMbMode = kXmlDocumentMode | SOAP_C_MBSTRING;

// Writes the object as the root element `rootTag`; false (the context's
// error set) when a step failed.
template <class T>
bool WriteXmlDocument(T& object, std::ostream& stream, const char* rootTag,
                      soap_mode mode = kXmlDocumentMode) {
  struct soap* soap = object.soap;
  if (soap == nullptr) return false;
  std::ostream* previousStream = soap->os;
  const soap_mode previousMode = soap->omode;
  const auto previousVersion = soap->version;
  soap->os = &stream;
  soap->omode = mode;
  object.soap_serialize(soap);
  bool ok = soap_begin_send(soap) == SOAP_OK;
  if (ok) ok = object.soap_put(soap, rootTag, nullptr) == SOAP_OK;
  if (ok) ok = soap_end_send(soap) == SOAP_OK;
  soap->os = previousStream;
  soap->omode = previousMode;
  soap->version = previousVersion;
  return ok;
}

// Reads one element of the object's class, whatever its tag; false when the
// stream does not hold one whole document.
template <class T>
bool ReadXmlDocument(T& object, std::istream& stream, soap_mode mode = kXmlDocumentMode) {
  struct soap* soap = object.soap;
  if (soap == nullptr) return false;
  std::istream* previousStream = soap->is;
  const soap_mode previousMode = soap->imode;
  const auto previousVersion = soap->version;
  soap->is = &stream;
  soap->imode = mode;
  bool ok = soap_begin_recv(soap) == SOAP_OK;
  if (ok) ok = object.soap_in(soap, nullptr, nullptr) != nullptr;
  if (ok) ok = soap_end_recv(soap) == SOAP_OK;
  soap->is = previousStream;
  soap->imode = previousMode;
  soap->version = previousVersion;
  return ok;
}

}  // namespace vorm
