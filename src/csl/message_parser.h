#pragma once

#include <memory>
#include <string>

#include "csl/i18n_message.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace I18NMessage {

// Reads the text form of a message back. Not safe for concurrent use:
// callers that share a parser serialise their reads.
class MessageParser {
 public:
  MessageParser();
  virtual ~MessageParser();
  MessageParser(const MessageParser&) = delete;
  MessageParser& operator=(const MessageParser&) = delete;

  // A new message owned by the caller, never null: the message the text
  // holds, else the fallback message carrying the whole text.
  Message* FromString(const char* text);
  // Drops the XML context and starts a fresh one.
  void Recreate();
  int Uses() const { return m_uses; }

  // Null for an element that is not a message, or nests messages deeper
  // than kMaxNesting.
  Message* ParseMessage(const pugi::xml_node& element);
  Parameter* ParseParam(const pugi::xml_node& element);

  static constexpr int kMaxNesting = 64;

 private:
  int m_uses = 0;
  int m_depth = 0;
  std::unique_ptr<pugi::xml_document> m_document;
};

}  // namespace I18NMessage

// Number 0, severity E, facility "NONE", one text parameter: the whole text.
I18NMessage::Message* messageFromText(const char* text);
