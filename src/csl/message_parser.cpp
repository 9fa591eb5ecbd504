#include "csl/message_parser.h"

#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

namespace I18NMessage {
namespace {

constexpr int kRecreateAfter = 10000;

std::string trimBlanks(const char* text) {
  std::string s = text;
  const char* set = " \t\r\n";
  const size_t first = s.find_first_not_of(set);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(set) - first + 1);
}

}  // namespace

MessageParser::MessageParser() { Recreate(); }

MessageParser::~MessageParser() = default;

void MessageParser::Recreate() {
  m_document = std::make_unique<pugi::xml_document>();
  m_uses = 0;
}

Message* MessageParser::FromString(const char* text) {
  if (text == nullptr) text = "";
  Message* message = nullptr;
  m_document->reset();
  m_depth = 0;
  ++m_uses;
  try {
    const char* start = text;
    if (std::strncmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3;
    while (*start >= 1 && *start <= 32) ++start;
    if (*start == '<') {
      // Character data around the first element is tolerated; only that
      // element is read.
      const unsigned flags = pugi::parse_default | pugi::parse_fragment;
      const pugi::xml_parse_result result = m_document->load_string(start, flags);
      pugi::xml_node first = m_document->first_child();
      while (first && first.type() != pugi::node_element) first = first.next_sibling();
      // A reading error after the first element (the reader went on to a
      // following node) does not concern that element.
      if (first && (result || first.next_sibling())) message = ParseMessage(first);
    }
  } catch (...) {
    delete message;
    message = nullptr;
  }
  m_document->reset();
  if (m_uses > kRecreateAfter) Recreate();
  return message != nullptr ? message : messageFromText(text);
}

Message* MessageParser::ParseMessage(const pugi::xml_node& element) {
  if (std::strcmp(element.name(), "M") != 0) return nullptr;
  auto message = std::make_unique<Message>();
  try {
    for (const pugi::xml_attribute& a : element.attributes()) {
      const char* name = a.name();
      const char* value = a.value();
      if (std::strcmp(name, "ID") == 0)
        message->SetNumber(std::atoi(value));
      else if (std::strcmp(name, "O") == 0)
        message->SetOrigin(value);
      else if (std::strcmp(name, "C") == 0)
        message->SetFacility(value);
      else if (std::strcmp(name, "S") == 0)
        message->SetSeverity(severityFromText(value));
      else if (std::strcmp(name, "T") == 0)
        message->SetTime(VDateTime(isoTextToDateTime(value)));
      else if (std::strcmp(name, "U") == 0)
        message->SetUser(value);
      else if (std::strcmp(name, "F") == 0)
        message->SetFunction(value);
    }
    if (message->GetNumber() == 0) return nullptr;
    for (const pugi::xml_node& child : element.children()) {
      if (child.type() != pugi::node_element || std::strcmp(child.name(), "PS") != 0) continue;
      for (const pugi::xml_node& p : child.children()) {
        if (p.type() != pugi::node_element) continue;
        std::unique_ptr<Parameter> parameter(ParseParam(p));
        if (!parameter) return nullptr;
        message->GetParameters().push_back(std::move(*parameter));
      }
    }
  } catch (...) {
    return nullptr;
  }
  return message.release();
}

Parameter* MessageParser::ParseParam(const pugi::xml_node& element) {
  if (std::strcmp(element.name(), "P") != 0) return nullptr;
  try {
    int type = kParamText;
    for (const pugi::xml_attribute& a : element.attributes()) {
      if (std::strcmp(a.name(), "T") == 0) type = std::atoi(a.value());
    }
    if (type == kParamMessage) {
      // Each level is parsed once and handed up without copies; the depth
      // bound keeps the recursion off the end of the stack.
      if (m_depth >= kMaxNesting) return nullptr;
      std::unique_ptr<Message> nested;
      for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        if (nested) return nullptr;
        ++m_depth;
        nested.reset(ParseMessage(child));
        --m_depth;
        if (!nested) return nullptr;
      }
      auto* parameter = new Parameter(kParamMessage, "");
      parameter->AdoptMessage(nested.release());
      return parameter;
    }
    // The XML reader has decoded the references once; that is the exact
    // inverse of the writer, so nothing else is replaced.
    return new Parameter(type, trimBlanks(element.text().get()));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace I18NMessage

I18NMessage::Message* messageFromText(const char* text) {
  auto* message = new I18NMessage::Message();
  message->SetNumber(0);
  message->SetSeverity(3);
  message->SetFacility("NONE");
  message->AddParameter(
      I18NMessage::Parameter(I18NMessage::kParamText, text == nullptr ? "" : text));
  return message;
}
