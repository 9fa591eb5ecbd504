#include "csl/i18n_translator.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "csl/client_directory.h"
#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "csl/param_formatter.h"

namespace I18NTranslation {
namespace {
// Occurrences of one placeholder filled per text.
constexpr int kMaxOccurrences = 5;

}  // namespace

I18NMessage::Message* MessageResolver::Resolve(const MessageAccess* catalogue) {
  if (m_message == nullptr || catalogue == nullptr) return nullptr;
  try {
    const std::string text = catalogue->GetText(m_message->GetNumber());
    if (!text.empty()) {
      m_message->SetResolvedText(text);
    } else if (m_message->GetNumber() != 0) {
      const std::string noText = catalogue->GetText(msg::kMessageHasNoText);
      const std::string parameterText = catalogue->GetText(msg::kMessageParameterLabel);
      if (!noText.empty() && !parameterText.empty()) {
        const size_t count = m_message->GetParameters().size();
        m_message->InsertParameter(I18NMessage::Parameter(I18NMessage::kParamNumber,
                                                          std::to_string(m_message->GetNumber())));
        m_message->SetNumber(msg::kMessageHasNoText);
        std::string resolved = noText;
        for (size_t i = 0; i < count; ++i) {
          resolved +=
              " " + parameterText + std::to_string(i) + " = {" + std::to_string(i + 1) + "}";
        }
        m_message->SetResolvedText(resolved);
      }
    } else {
      const std::string zeroText = catalogue->GetText(msg::kMessageZeroText);
      if (!zeroText.empty()) m_message->SetResolvedText(zeroText);
    }
    for (I18NMessage::Parameter& parameter : m_message->GetParameters()) {
      if (parameter.GetType() != I18NMessage::kParamMessageId) continue;
      const std::string idText =
          catalogue->GetText(static_cast<int>(std::atol(parameter.GetText().c_str())));
      if (!idText.empty()) {
        parameter.SetType(I18NMessage::kParamText);
        parameter.SetText(idText);
      }
    }
  } catch (...) {
    // The message keeps what was done so far.
  }
  return m_message;
}

std::string MessageFormatterBase::Format(const MessageAccess* catalogue) {
  try {
    if (!m_message->IsResolved()) return m_message->ToString();
    std::string search = m_message->GetResolvedText();
    std::string result = search;
    const auto& parameters = m_message->GetParameters();
    for (size_t i = 0; i < parameters.size(); ++i) {
      I18NMessage::Parameter copy(parameters[i]);
      if (copy.GetType() == I18NMessage::kParamMessageId) return m_message->ToString();
      const std::string original = copy.GetText();
      for (int occurrence = 0; occurrence < kMaxOccurrences; ++occurrence) {
        const std::string placeholder = findPlaceholder(search, i);
        if (placeholder.empty()) break;
        const std::unique_ptr<Param_Formatter> formatter =
            createParamFormatter(search, i, &copy, catalogue);
        const size_t at = result.find(placeholder);
        if (at == std::string::npos) break;
        const std::string value = formatter ? formatter->Format(catalogue) : copy.GetText();
        result.replace(at, placeholder.size(), value);
        search.erase(search.find(placeholder), placeholder.size());
        copy.SetText(original);
      }
    }
    return result;
  } catch (...) {
    try {
      return m_message->ToString();
    } catch (...) {
      return "";
    }
  }
}

std::string TranslationEngine::Translate(I18NMessage::Message& message) {
  if (!m_initialized) throw std::logic_error("m_initialized");
  MessageResolver(&message).Resolve(&m_catalogue);
  for (I18NMessage::Parameter& parameter : message.GetParameters()) {
    // A type-6 parameter without a message keeps its own text.
    if (parameter.GetType() != I18NMessage::kParamMessage || parameter.GetMessage() == nullptr)
      continue;
    parameter.SetText(Translate(*parameter.GetMessage()));
  }
  return MessageFormatterBase(&message).Format(&m_catalogue);
}

void I18NTranslatorBase::LoadCatalogue(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_engine.m_catalogue.Load(folder);
  m_engine.m_initialized = true;
}

void I18NTranslatorBase::Translate(I18NMessage::Message* message) {
  if (message == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_lines.clear();
  m_lines.push_back(m_engine.Translate(*message));
}

std::string I18NTranslatorBase::JoinLines() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::string out;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (i > 0) out += m_lineSeparator;
    out += m_lines[i];
  }
  return out;
}

void I18NTranslatorBase::SetInputText(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_inputText = text;
}

int I18NTranslatorBase::LastNumber() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_lastNumber;
}

int I18NTranslatorBase::LastSeverity() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_lastSeverity;
}

void I18NStringTranslator::TranslateText() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_inputText.empty()) return;
  m_lines.clear();
  static constexpr const char* kBlanks = " \t\r\n";
  const size_t first = m_inputText.find_first_not_of(kBlanks);
  m_inputText = first == std::string::npos
                    ? std::string()
                    : m_inputText.substr(first, m_inputText.find_last_not_of(kBlanks) - first + 1);
  I18NMessage::MessageParser parser;
  std::unique_ptr<I18NMessage::Message> message(parser.FromString(m_inputText.c_str()));
  m_lastNumber = message->GetNumber();
  m_lastSeverity = message->GetSeverity();
  m_lines.push_back(m_engine.Translate(*message));
}

std::string I18NStringTranslator::TranslateNumber(int number) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  I18NMessage::Message message(number);
  Translate(&message);
  return JoinLines();
}

bool I18NStringTranslator::TranslateString(const std::string& text, int& number, int& severity,
                                           std::string& translated) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_inputText = text;
  TranslateText();
  translated = JoinLines();
  number = m_lastNumber;
  severity = m_lastSeverity;
  return true;
}

I18NStringTranslator& defaultStringTranslator() {
  static I18NStringTranslator translator;
  static std::once_flag loaded;
  std::call_once(loaded, [] { translator.LoadCatalogue(csl::languageFolder()); });
  return translator;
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
