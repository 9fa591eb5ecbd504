#include "csl/param_formatter.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "csl/message_access.h"
#include "csl/v_date_time.h"

namespace I18NTranslation {
namespace {

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Empty pieces count: "a||b" has three.
std::vector<std::string> splitPieces(const std::string& format) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t bar = format.find('|', start);
    pieces.push_back(
        format.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return pieces;
    start = bar + 1;
  }
}

bool isNumberType(int type) {
  return type == I18NMessage::kParamNumber || type == 4 || type == I18NMessage::kParamNumber64;
}

bool allDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Widths and precisions above this are refused rather than padded.
constexpr long kMaxPrintfField = 1024;

bool readField(const std::string& format, size_t& i) {
  const size_t start = i;
  while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
  return i - start <= 4 && (i == start || std::strtol(format.substr(start, i - start).c_str(),
                                                      nullptr, 10) <= kMaxPrintfField);
}

// True when the format holds exactly one conversion and it is one of the
// given kinds, without '*', length modifiers or %n: only such a format is
// ever handed to snprintf.
bool isSingleConversion(const std::string& format, const char* kinds) {
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::strchr("-+ #0'", format[i]) != nullptr) ++i;
    if (!readField(format, i)) return false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (!readField(format, i)) return false;
    }
    if (i >= format.size() || std::strchr(kinds, format[i]) == nullptr) return false;
    ++conversions;
  }
  return conversions == 1;
}

template <class T>
std::string printfOne(const std::string& format, size_t limit, T value) {
  std::vector<char> buffer(limit + 1);
  const int n = std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
  if (n < 0) throw std::runtime_error("format failed");
  return std::string(buffer.data(), std::min(static_cast<size_t>(n), limit));
}

}  // namespace

std::string findPlaceholder(const std::string& text, uint64_t index) {
  const size_t start = text.find("{" + std::to_string(index));
  if (start == std::string::npos) return "";
  const size_t end = text.find('}', start);
  return end == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

int32_t formatTypeFromKeyword(const std::string& keyword) {
  static const std::pair<const char*, int32_t> kKeywords[] = {
      {"C", kFormatC},           {"C#", kFormatCSharp},
      {"DATE", kFormatDate},     {"BRIEFDATE", kFormatBriefDate},
      {"NUMBER", kFormatNumber}, {"DECIMAL", kFormatDecimal},
      {"MEMORY", kFormatMemory}, {"NUMALIGNRIGHT", kFormatNumAlignRight},
  };
  const std::string upper = upperCase(keyword);
  for (const auto& [word, type] : kKeywords) {
    if (upper == word) return type;
  }
  return kFormatNone;
}

PlaceholderFormat parsePlaceholder(const std::string& text, uint64_t index,
                                   const MessageAccess* catalogue) {
  PlaceholderFormat result;
  try {
    const std::string placeholder = findPlaceholder(text, index);
    const size_t first = placeholder.find(':');
    if (first == std::string::npos) return result;
    const size_t close = placeholder.size() - 1;
    const size_t second = placeholder.find(':', first + 1);
    if (second == std::string::npos) {
      const std::string name = placeholder.substr(first + 1, close - first - 1);
      result.text = catalogue != nullptr ? catalogue->GetFormat(name) : "";
      if (!result.text.empty()) result.type = formatTypeFromKeyword(name);
      return result;
    }
    result.type = formatTypeFromKeyword(placeholder.substr(first + 1, second - first - 1));
    result.text = placeholder.substr(second + 1, close - second - 1);
  } catch (...) {
    result = PlaceholderFormat();
  }
  return result;
}

std::unique_ptr<Param_Formatter> createParamFormatter(const std::string& text, uint64_t index,
                                                      I18NMessage::Parameter* parameter,
                                                      const MessageAccess* catalogue) {
  switch (parsePlaceholder(text, index, catalogue).type) {
    case kFormatC:
    case kFormatDate:
    case kFormatBriefDate:
      return std::make_unique<CPP_Param_Formatter>(text, index, parameter);
    case kFormatNumber:
      return std::make_unique<Number_Param_Formatter>(text, index, parameter, false);
    case kFormatDecimal:
      return std::make_unique<Number_Param_Formatter>(text, index, parameter, true);
    case kFormatMemory:
      return std::make_unique<Memory_Param_Formatter>(text, index, parameter);
    case kFormatNumAlignRight:
      return std::make_unique<NumRight_Param_Formatter>(text, index, parameter);
    default:
      return nullptr;
  }
}

std::string Param_Formatter::FormatText(const MessageAccess* catalogue) const {
  return parsePlaceholder(m_text, m_index, catalogue).text;
}

std::string Number_Param_Formatter::Format(const MessageAccess* catalogue) {
  return formatNumber(m_decimal, FormatText(catalogue), m_parameter);
}

std::string NumRight_Param_Formatter::Format(const MessageAccess* catalogue) {
  return formatNumAlignRight(FormatText(catalogue), m_parameter);
}

std::string Memory_Param_Formatter::Format(const MessageAccess* catalogue) {
  return formatMemory(FormatText(catalogue), m_parameter);
}

std::string CPP_Param_Formatter::Format(const MessageAccess* catalogue) {
  return formatCpp(FormatText(catalogue), m_parameter);
}

std::string formatNumber(bool decimal, const std::string& format,
                         I18NMessage::Parameter* parameter) {
  if (parameter == nullptr) return "";
  try {
    const std::vector<std::string> pieces = splitPieces(format);
    if (!isNumberType(parameter->GetType()) || pieces.size() != 2) return parameter->GetText();
    std::string thousands = upperCase(pieces[0]);
    if (thousands == "SPACE") thousands = " ";
    const std::string& text = parameter->GetText();
    const size_t dot = text.find('.');
    const std::string integer = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1, 2);
    if (!allDigits(integer) || !allDigits(fraction)) return text;
    std::string grouped;
    for (size_t i = 0; i < integer.size(); ++i) {
      if (i > 0 && (integer.size() - i) % 3 == 0) grouped += thousands;
      grouped += integer[i];
    }
    if (decimal && fraction.empty()) fraction = "0";
    return fraction.empty() ? grouped : grouped + pieces[1] + fraction;
  } catch (...) {
    return parameter->GetText();
  }
}

std::string formatNumAlignRight(const std::string& format, I18NMessage::Parameter* parameter) {
  if (parameter == nullptr) return "";
  try {
    const std::vector<std::string> pieces = splitPieces(format);
    if (!isNumberType(parameter->GetType()) || pieces.size() != 3) return parameter->GetText();
    parameter->SetText(formatNumber(false, pieces[1] + "|" + pieces[2], parameter));
    const std::string& formatted = parameter->GetText();
    const long width = std::strtol(pieces[0].c_str(), nullptr, 10);
    if (width > static_cast<long>(formatted.size()) && width <= kMaxPrintfField) {
      return std::string(static_cast<size_t>(width) - formatted.size(), ' ') + formatted;
    }
    return formatted;
  } catch (...) {
    return parameter->GetText();
  }
}

std::string formatMemory(const std::string& format, I18NMessage::Parameter* parameter) {
  if (parameter == nullptr) return "";
  try {
    const std::vector<std::string> pieces = splitPieces(format);
    if (!isNumberType(parameter->GetType()) || pieces.size() != 7) return parameter->GetText();
    const long long v = std::strtoll(parameter->GetText().c_str(), nullptr, 10);
    if ((v == 0 && parameter->GetText() != "0") || v < 0) return parameter->GetText();
    static constexpr long long kKB = 1024;
    static constexpr long long kMB = kKB * 1024;
    static constexpr long long kGB = kMB * 1024;
    static constexpr long long kTB = kGB * 1024;
    const auto scale = [&](size_t unit, long long divisor) {
      parameter->SetText(formatDouble(static_cast<double>(v) / static_cast<double>(divisor)));
      return formatNumber(false, pieces[0] + "|" + pieces[1], parameter) + " " + pieces[unit];
    };
    if (v < kKB) return scale(2, 1);
    if (v < kMB) return scale(3, kKB);
    if (v < kGB) return scale(4, kMB);
    if (v < kTB) return scale(5, kGB);
    return scale(6, kTB);
  } catch (...) {
    return parameter->GetText();
  }
}

std::string formatCpp(const std::string& format, I18NMessage::Parameter* parameter) {
  if (parameter == nullptr) return "";
  try {
    const std::string& text = parameter->GetText();
    switch (parameter->GetType()) {
      case I18NMessage::kParamText:
        if (!isSingleConversion(format, "s")) return text;
        return printfOne(format, text.size() + 63, text.c_str());
      case 4:
        if (!isSingleConversion(format, "fFeEgGaA")) return text;
        return printfOne(format, text.size() + 63, std::atof(text.c_str()));
      case I18NMessage::kParamDateTime:
        return VDateTime::FromIsoString(text).FormatWithZone(format.c_str());
      case I18NMessage::kParamNumber:
      case I18NMessage::kParamNumber64:
        return (boost::format(format) % text).str();
      default:
        return text;
    }
  } catch (...) {
    return parameter->GetText();
  }
}

}  // namespace I18NTranslation
