#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "csl/i18n_message.h"

// Placeholders of catalogue texts and the formatters of their parameters.
//   {i}                  parameter i's text
//   {i:NAME}             the catalogue's format NAME, NAME also the keyword
//   {i:KEYWORD:FORMAT}   the keyword's formatter with its own format text
// Keywords: C, C#, DATE, BRIEFDATE, NUMBER, DECIMAL, MEMORY, NUMALIGNRIGHT.
namespace I18NTranslation {

class MessageAccess;

enum FormatType : int32_t {
  kFormatNone = 0,
  kFormatC = 1,
  kFormatCSharp = 2,
  kFormatDate = 3,
  kFormatBriefDate = 4,
  kFormatNumber = 5,
  kFormatDecimal = 6,
  kFormatMemory = 7,
  kFormatNumAlignRight = 8,
};

struct PlaceholderFormat {
  int32_t type = kFormatNone;
  std::string text;
};

// Base of the formatters; each is made for one placeholder occurrence and
// used once, on one thread. The parameter is not owned; NumRight and Memory
// rewrite its text, so callers hand them a copy.
class Param_Formatter {
 public:
  Param_Formatter(std::string text, uint64_t index, I18NMessage::Parameter* parameter)
      : m_text(std::move(text)), m_index(index), m_parameter(parameter) {}
  virtual ~Param_Formatter() = default;
  virtual std::string Format(const MessageAccess* catalogue) = 0;

 protected:
  std::string FormatText(const MessageAccess* catalogue) const;

  std::string m_text;
  uint64_t m_index;
  I18NMessage::Parameter* m_parameter;
};

class Number_Param_Formatter : public Param_Formatter {
 public:
  Number_Param_Formatter(std::string text, uint64_t index, I18NMessage::Parameter* parameter,
                         bool decimal)
      : Param_Formatter(std::move(text), index, parameter), m_decimal(decimal) {}
  std::string Format(const MessageAccess* catalogue) override;

 private:
  bool m_decimal;
};

class NumRight_Param_Formatter : public Param_Formatter {
 public:
  using Param_Formatter::Param_Formatter;
  std::string Format(const MessageAccess* catalogue) override;
};

class Memory_Param_Formatter : public Param_Formatter {
 public:
  using Param_Formatter::Param_Formatter;
  std::string Format(const MessageAccess* catalogue) override;
};

class CPP_Param_Formatter : public Param_Formatter {
 public:
  using Param_Formatter::Param_Formatter;
  std::string Format(const MessageAccess* catalogue) override;
};

// The first "{i...}" up to the next "}", or "".
std::string findPlaceholder(const std::string& text, uint64_t index);
PlaceholderFormat parsePlaceholder(const std::string& text, uint64_t index,
                                   const MessageAccess* catalogue);
int32_t formatTypeFromKeyword(const std::string& keyword);
// Null for placeholders shown as the parameter's text.
std::unique_ptr<Param_Formatter> createParamFormatter(const std::string& text, uint64_t index,
                                                      I18NMessage::Parameter* parameter,
                                                      const MessageAccess* catalogue);

// The format functions; a null parameter gives "", a parameter they cannot
// format gives its text unchanged.
std::string formatNumber(bool decimal, const std::string& format,
                         I18NMessage::Parameter* parameter);
std::string formatNumAlignRight(const std::string& format, I18NMessage::Parameter* parameter);
std::string formatMemory(const std::string& format, I18NMessage::Parameter* parameter);
std::string formatCpp(const std::string& format, I18NMessage::Parameter* parameter);

}  // namespace I18NTranslation
