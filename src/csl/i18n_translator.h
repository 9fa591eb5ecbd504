#pragma once

#include <string>
#include <vector>

#include "csl/i18n_message.h"

// Message translation through the language catalogue.
namespace I18NTranslation {

// The catalogue of one language.
class MessageAccess {
 public:
  virtual ~MessageAccess() = default;
  // Loads the catalogue files of a folder; throws when it cannot.
  void Load(const std::string& folder);
  bool IsLoaded() const { return m_loaded; }

 private:
  bool m_loaded = false;
};

class TranslationEngine {
 public:
  virtual ~TranslationEngine() = default;
  std::string Translate(I18NMessage::Message& message);

  MessageAccess m_catalogue;
  bool m_initialized = false;
};

class I18NTranslatorBase {
 public:
  virtual ~I18NTranslatorBase() = default;
  // Clears the lines and appends the message's text as the only line.
  virtual void Translate(I18NMessage::Message* message);
  std::string JoinLines() const;

  TranslationEngine& Engine() { return m_engine; }

 protected:
  std::string m_lineSeparator = "\r\n";
  std::vector<std::string> m_lines;
  TranslationEngine m_engine;
};

class I18NStringTranslator : public I18NTranslatorBase {};

}  // namespace I18NTranslation

namespace csl {
// The folder of the language catalogues.
std::string languageFolder();
}  // namespace csl
