#pragma once

#include <cstddef>
#include <string>

namespace ovccl {

// How a text is stored, and the conversions between wide text (std::wstring,
// UTF-32 here) and multibyte text in an encoding type:
//   0 library default (UTF-8, "ANSI" in messages), 3 UTF-8, 4 UTF-16 and
//   5 UTF-32 (never convert), 6 Windows-1252, 7 US-ASCII, 8 and any other
//   type: the "ANSI" code page, an agent setting that defaults to 1252.
// The converter is strict: no best-fit look-alikes, invalid input refused.
// All functions are thread-safe; converters are cached per thread.
struct Encoding {
  struct Info {
    explicit Info(int type);
    int type;
    int codePage;
    std::string localeName;
    std::string name;
  };

  bool ignoreErrors = false;
  int type = 0;

  static Info defaultInfo();

  // False when a character has no exact mapping and no default character
  // was given (the output then holds "?" in its place), or the converter
  // refuses the code page. Only the text up to its first NUL (within
  // length) is read.
  static bool toMultibyte(const wchar_t* text, size_t length, std::string& out, const Info& info,
                          const char* defaultChar);
  // False on input that is not valid in the encoding.
  static bool toWideChar(const char* text, size_t length, std::wstring& out, const Info& info);
  static bool wideToMultibyte(std::string& out, const std::wstring& text, int type);
  static bool multibyteToWide(std::wstring& out, const std::string& text, int type);

  // Throw std::runtime_error unless ignoreErrors is set.
  std::string toUTF8(const std::string& text) const;
  std::string fromUTF8(const std::string& text) const;

  // The name of a type in conversion error messages ("ANSI", "UTF8", ...).
  static const char* messageName(int type);
};

// Throwing conveniences (std::runtime_error).
std::string toNarrow(const std::wstring& text);
std::wstring toWide(const std::string& text, int type);
// ":name:$DATA" becomes ":name", in the default encoding.
std::string streamNameToNarrow(std::wstring name);

// The code page that type 0 of the platform converter means ("ANSI"): the
// agent registry value "AnsiCodePage", 1252 when absent; read once.
int ansiCodePage();
inline constexpr const char* kAnsiCodePageValue = "AnsiCodePage";
inline constexpr int kDefaultAnsiCodePage = 1252;

}  // namespace ovccl
