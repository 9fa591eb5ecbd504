#include "csl/i18n_translator.h"

#include <stdexcept>

#include "csl/client_directory.h"

// The language catalogue is not part of this library yet: loading always
// fails, so every caller takes its documented fallback (the message's text
// form) instead of a text nobody wrote.
namespace I18NTranslation {

void MessageAccess::Load(const std::string& folder) {
  throw std::runtime_error("no message catalogue available in " + folder);
}

std::string TranslationEngine::Translate(I18NMessage::Message& message) {
  if (!m_initialized || !m_catalogue.IsLoaded()) throw std::logic_error("m_initialized");
  return message.Serialize();
}

void I18NTranslatorBase::Translate(I18NMessage::Message* message) {
  if (message == nullptr) return;
  m_lines.clear();
  m_lines.push_back(m_engine.Translate(*message));
}

std::string I18NTranslatorBase::JoinLines() const {
  std::string out;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (i > 0) out += m_lineSeparator;
    out += m_lines[i];
  }
  return out;
}

}  // namespace I18NTranslation

namespace csl {

std::string languageFolder() {
  std::string folder;
  ResolveClientDirectoryIfSet("ClientProgramsDir", folder, "");
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "Languages";
}

}  // namespace csl
