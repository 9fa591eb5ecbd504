#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/message_access.h"

// Translation of internationalised messages into the catalogue's language.
namespace I18NTranslation {

// Resolves one message against the catalogue: its text, the fallback texts
// 7393/7394 for a number without text (7395 for number 0), and message-id
// parameters. Changes the message in place; never throws.
class MessageResolver {
 public:
  explicit MessageResolver(I18NMessage::Message* message) : m_message(message) {}
  virtual ~MessageResolver() = default;
  I18NMessage::Message* Resolve(const MessageAccess* catalogue);

 private:
  I18NMessage::Message* m_message;
};

// Fills the placeholders of a resolved message; an unresolved message gives
// its text form.
class MessageFormatterBase {
 public:
  explicit MessageFormatterBase(const I18NMessage::Message* message) : m_message(message) {}
  virtual ~MessageFormatterBase() = default;
  virtual std::string Format(const MessageAccess* catalogue);

 private:
  const I18NMessage::Message* m_message;
};

class TranslationEngine {
 public:
  virtual ~TranslationEngine() = default;
  // Resolves, translates nested messages depth first, formats. Throws
  // std::logic_error("m_initialized") when the catalogue was never loaded.
  std::string Translate(I18NMessage::Message& message);

  MessageAccess m_catalogue;
  bool m_initialized = false;
};

// A translator keeps per-call state; every public call takes its lock, so
// one translator may serve several threads.
class I18NTranslatorBase {
 public:
  virtual ~I18NTranslatorBase() = default;
  // Loads the catalogue of a folder and marks the engine ready.
  void LoadCatalogue(const std::string& folder);
  // Clears the lines and appends the message's text as the only line;
  // nothing for null.
  virtual void Translate(I18NMessage::Message* message);
  virtual void TranslateText() = 0;
  std::string JoinLines() const;

  void SetInputText(const std::string& text);
  int LastNumber() const;
  int LastSeverity() const;
  TranslationEngine& Engine() { return m_engine; }

 protected:
  mutable std::recursive_mutex m_mutex;
  std::string m_lineSeparator = "\r\n";
  std::string m_inputText;
  std::vector<std::string> m_lines;
  TranslationEngine m_engine;
  int m_lastNumber = 0;
  int m_lastSeverity = 0;
};

class I18NStringTranslator : public I18NTranslatorBase {
 public:
  I18NStringTranslator() { m_lineSeparator = "\r\n"; }
  // Translates the message whose text form is the input text.
  void TranslateText() override;
  // The text of a message of that number alone.
  virtual std::string TranslateNumber(int number);
  // Translates a message's text form; gives the text, the number and the
  // severity as sent. Always true.
  virtual bool TranslateString(const std::string& text, int& number, int& severity,
                               std::string& translated);
};

// The process's translator, its catalogue loaded from csl::languageFolder()
// on first use.
I18NStringTranslator& defaultStringTranslator();

}  // namespace I18NTranslation

namespace csl {
// The folder of the language catalogues: "Languages" in the host's program
// folder ("Languages" relative to the working folder before the host runs).
std::string languageFolder();
}  // namespace csl
