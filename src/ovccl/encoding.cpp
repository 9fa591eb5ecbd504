#include "ovccl/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "csl/agent_registry.h"
#include "ovccl/string_utils.h"

namespace ovccl {
namespace {

constexpr int kUtf8CodePage = 65001;
constexpr int kUtf7CodePage = 65000;
constexpr size_t kFixedBuffer = 1024;
// What a wide character without a mapping becomes when the caller gave no
// default character (the code pages we use all have "?" there).
constexpr char kPlatformDefaultChar = '?';
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// The five bytes Windows-1252 leaves undefined: Windows maps each to the C1
// control of the same value and back; glibc refuses them.
bool isUndefinedIn1252(unsigned value) {
  return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

std::string currentLocaleName(int category) {
  const char* name = std::setlocale(category, nullptr);
  return name == nullptr ? std::string() : std::string(name);
}

const Encoding::Info& libraryDefault() {
  static const Encoding::Info info(3);
  return info;
}
[[maybe_unused]] const Encoding::Info& g_defaultAtStartup = libraryDefault();

// The code page a type hands to the converter.
int codePageOfType(int type) {
  switch (type) {
    case 0:
      return codePageOfType(libraryDefault().type);
    case 3:
      return kUtf8CodePage;
    case 4:
      return 1200;
    case 5:
      return 12000;
    case 6:
      return 1252;
    case 7:
      return 20127;
    default:
      return 0;
  }
}

// iconv's name of a code page; empty when the converter does not take it
// (UTF-16 and UTF-32 code pages fail as they do on Windows).
std::string charsetOf(int codePage) {
  switch (codePage) {
    case kUtf8CodePage:
      return "UTF-8";
    case kUtf7CodePage:
      return "UTF-7";
    case 1252:
      return "WINDOWS-1252";
    case 20127:
      return "US-ASCII";
    case 0:
    case 1200:
    case 1201:
    case 12000:
    case 12001:
      return std::string();
    default:
      return "CP" + std::to_string(codePage);
  }
}

constexpr const char* kWideCharset = "WCHAR_T";

// Converters are not thread-safe and costly to open: each thread keeps its
// own, by code page and direction.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& e : m_entries) {
      if (e.cd != nullptr) iconv_close(e.cd);
    }
  }
  // Null when the converter does not take the code page.
  iconv_t get(int codePage, bool toWide) {
    for (auto& e : m_entries) {
      if (e.codePage == codePage && e.toWide == toWide) {
        if (e.cd != nullptr) iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
        return e.cd;
      }
    }
    const std::string charset = charsetOf(codePage);
    iconv_t cd = nullptr;
    if (!charset.empty()) {
      cd = toWide ? iconv_open(kWideCharset, charset.c_str())
                  : iconv_open(charset.c_str(), kWideCharset);
      if (cd == reinterpret_cast<iconv_t>(-1)) cd = nullptr;
    }
    m_entries.push_back({codePage, toWide, cd});
    return cd;
  }

 private:
  struct Entry {
    int codePage;
    bool toWide;
    iconv_t cd;
  };
  std::vector<Entry> m_entries;
};

iconv_t converter(int codePage, bool toWide) {
  thread_local ConverterCache cache;
  return cache.get(codePage, toWide);
}

// Output of a conversion: a fixed buffer for results that fit, else the
// caller's string itself, grown as needed.
template <class S>
class Output {
 public:
  using Char = typename S::value_type;
  Output(S& out, size_t expected) : m_out(out) {
    if (expected >= kFixedBuffer) {
      m_out.resize(expected);
      m_base = m_out.data();
      m_capacity = m_out.size();
    }
    m_dst = reinterpret_cast<char*>(m_base);
    m_left = m_capacity * sizeof(Char);
  }
  char** dst() { return &m_dst; }
  size_t* left() { return &m_left; }
  void grow() {
    const size_t used = produced();
    if (m_base == m_fixed) m_out.assign(m_fixed, used);
    m_out.resize(m_capacity * 2);
    m_base = m_out.data();
    m_capacity = m_out.size();
    m_dst = reinterpret_cast<char*>(m_base + used);
    m_left = (m_capacity - used) * sizeof(Char);
  }
  void put(const char* bytes, size_t n) {
    while (m_left < n) grow();
    std::memcpy(m_dst, bytes, n);
    m_dst += n;
    m_left -= n;
  }
  void finish() {
    if (m_base == m_fixed) {
      m_out.assign(m_fixed, produced());
    } else {
      m_out.resize(produced());
    }
  }

 private:
  size_t produced() const { return static_cast<size_t>(reinterpret_cast<Char*>(m_dst) - m_base); }

  S& m_out;
  Char m_fixed[kFixedBuffer];
  Char* m_base = m_fixed;
  size_t m_capacity = kFixedBuffer;
  char* m_dst;
  size_t m_left;
};

bool wideToCodePage(const wchar_t* text, size_t length, std::string& out, int codePage,
                    const char* defaultChar) {
  out.clear();
  if (length == 0 || text == nullptr || text[0] == L'\0') return true;
  length = wcsnlen(text, length);
  if (codePage == 0) codePage = ansiCodePage();
  iconv_t cd = converter(codePage, false);
  if (cd == nullptr) return false;
  const bool unicodeTarget = codePage == kUtf8CodePage || codePage == kUtf7CodePage;
  bool usedDefault = false;

  Output<std::string> output(out, unicodeTarget ? 3 * length : length);
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text));
  size_t inLeft = length * sizeof(wchar_t);
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, output.dst(), output.left()) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      output.grow();
    } else if (errno == EILSEQ) {
      // One wide character the target cannot hold: Unicode targets carry
      // U+FFFD for it, the others the default character.
      const auto refused = static_cast<unsigned>(*reinterpret_cast<const wchar_t*>(in));
      if (codePage == 1252 && isUndefinedIn1252(refused)) {
        const char c = static_cast<char>(refused);
        output.put(&c, 1);
      } else if (unicodeTarget) {
        output.put(kReplacementUtf8, sizeof kReplacementUtf8 - 1);
      } else {
        const char c = defaultChar != nullptr && defaultChar[0] != '\0' ? defaultChar[0]
                                                                        : kPlatformDefaultChar;
        output.put(&c, 1);
        usedDefault = true;
      }
      in += sizeof(wchar_t);
      inLeft -= sizeof(wchar_t);
    } else {
      out.clear();  // a refused conversion leaves nothing, as on Windows
      return false;
    }
  }
  // Stateful encodings end with a shift back to their initial state.
  while (iconv(cd, nullptr, nullptr, output.dst(), output.left()) == static_cast<size_t>(-1)) {
    if (errno != E2BIG) {
      out.clear();  // a refused conversion leaves nothing, as on Windows
      return false;
    }
    output.grow();
  }
  output.finish();
  return !(usedDefault && defaultChar == nullptr);
}

bool codePageToWide(const char* text, size_t length, std::wstring& out, int codePage) {
  out.clear();
  if (length == 0 || text == nullptr || text[0] == '\0') return true;
  length = strnlen(text, length);
  if (codePage == 0) codePage = ansiCodePage();
  iconv_t cd = converter(codePage, true);
  if (cd == nullptr) return false;

  Output<std::wstring> output(out, length);
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, output.dst(), output.left()) != static_cast<size_t>(-1)) break;
    if (errno == EILSEQ && codePage == 1252 && isUndefinedIn1252(static_cast<unsigned char>(*in))) {
      const wchar_t c = static_cast<unsigned char>(*in);
      output.put(reinterpret_cast<const char*>(&c), sizeof c);
      ++in;
      --inLeft;
      continue;
    }
    if (errno != E2BIG) {  // invalid or truncated input
      out.clear();         // a refused conversion leaves nothing, as on Windows
      return false;
    }
    output.grow();
  }
  output.finish();
  if (codePage == kUtf8CodePage || codePage == kUtf7CodePage) {
    // glibc's UTF-8 decoder takes sequences beyond U+10FFFF into wide text.
    // An OR of all characters settles the usual case in one vectorised pass.
    uint32_t bits = 0;
    for (wchar_t c : out) bits |= static_cast<uint32_t>(c);
    if (bits > 0x10FFFF) {
      for (wchar_t c : out) {
        if (static_cast<uint32_t>(c) > 0x10FFFF) {
          out.clear();
          return false;
        }
      }
    }
  }
  return true;
}

[[noreturn]] void throwConversion(const char* pattern, int type) {
  throw std::runtime_error(formatString(pattern, Encoding::messageName(type)));
}

}  // namespace

int ansiCodePage() {
  static const int codePage = [] {
    int32_t value = kDefaultAnsiCodePage;
    if (readAgentRegistryInt(kAnsiCodePageValue, value, kDefaultAnsiCodePage) < 0)
      value = kDefaultAnsiCodePage;
    return static_cast<int>(value);
  }();
  return codePage;
}

Encoding::Info::Info(int t) : type(t), codePage(0), localeName(currentLocaleName(LC_ALL)) {
  const int lookup = t == 0 ? libraryDefault().type : t;
  codePage = codePageOfType(lookup);
  switch (lookup) {
    case 3:
      name = "UTF-8";
      break;
    case 4:
      name = "UTF-16";
      break;
    case 5:
      name = "UTF-32";
      break;
    case 6:
      name = "WIN1252";
      break;
    case 7:
      name = "US-ASCII";
      break;
    case 8:
      break;
    default:
      name = currentLocaleName(LC_CTYPE);
      break;
  }
}

Encoding::Info Encoding::defaultInfo() { return libraryDefault(); }

const char* Encoding::messageName(int type) {
  switch (type) {
    case 3:
      return "UTF8";
    case 4:
      return "UTF16";
    case 5:
      return "UTF32";
    case 6:
      return "WIN1252";
    case 7:
      return "USASCII";
    default:
      return "ANSI";
  }
}

bool Encoding::toMultibyte(const wchar_t* text, size_t length, std::string& out, const Info& info,
                           const char* defaultChar) {
  return wideToCodePage(text, length, out, info.codePage, defaultChar);
}

bool Encoding::toWideChar(const char* text, size_t length, std::wstring& out, const Info& info) {
  return codePageToWide(text, length, out, info.codePage);
}

// The by-type forms skip building a descriptor: same code page, no heap.
bool Encoding::wideToMultibyte(std::string& out, const std::wstring& text, int type) {
  return wideToCodePage(text.c_str(), wcsnlen(text.c_str(), text.size()), out, codePageOfType(type),
                        nullptr);
}

bool Encoding::multibyteToWide(std::wstring& out, const std::string& text, int type) {
  return codePageToWide(text.c_str(), strnlen(text.c_str(), text.size()), out,
                        codePageOfType(type));
}

std::string Encoding::toUTF8(const std::string& text) const {
  if (text.empty()) return std::string();
  std::wstring wide;
  if (!multibyteToWide(wide, text, type) && !ignoreErrors)
    throwConversion("Error converting from %s to UTF8. (1)", type);
  std::string result;
  if (!wideToMultibyte(result, wide, 3) && !ignoreErrors)
    throwConversion("Error converting from %s to UTF8. (2)", type);
  return result;
}

std::string Encoding::fromUTF8(const std::string& text) const {
  if (text.empty()) return std::string();
  std::wstring wide;
  if (!multibyteToWide(wide, text, 3) && !ignoreErrors)
    throwConversion("Error converting from UTF8 to %s. (1)", type);
  std::string result;
  if (!wideToMultibyte(result, wide, type) && !ignoreErrors)
    throwConversion("Error converting from UTF8 to %s. (2)", type);
  return result;
}

std::string toNarrow(const std::wstring& text) {
  std::string result;
  if (Encoding::wideToMultibyte(result, text, 0)) return result;
  std::string rendering;
  Encoding::toMultibyte(text.c_str(), text.size(), rendering, Encoding::Info(7), "?");
  throw std::runtime_error("Error converting string to multibyte: " + rendering);
}

std::wstring toWide(const std::string& text, int type) {
  std::wstring result;
  if (!Encoding::multibyteToWide(result, text, type))
    throw std::runtime_error("Error converting string to wide: " + text);
  return result;
}

std::string streamNameToNarrow(std::wstring name) {
  const size_t colon = name.find(L':', 1);
  if (colon != std::wstring::npos) name.resize(colon);
  std::string result;
  Encoding::wideToMultibyte(result, name, 0);
  return result;
}

}  // namespace ovccl
