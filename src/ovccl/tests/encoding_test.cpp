#include "ovccl/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovccl/testing/test_support.h"

namespace ovccl {
namespace {

using ovccl_test::runCommand;
using ovccl_test::TempFolder;

// What iconv makes of each piece, in one run: the pieces go in separated by
// a line feed, "-c" drops what cannot convert, so an empty answer is a
// refusal. Answers are hexadecimal; units of the output charset are
// unitSize bytes.
std::vector<std::string> iconvOracle(const TempFolder& folder, const std::string& from,
                                     const std::string& to, const std::vector<std::string>& pieces,
                                     const std::string& inputLineFeed, size_t unitSize) {
  std::string input;
  for (const std::string& piece : pieces) input += piece + inputLineFeed;
  const std::string output = runCommand(folder, "iconv -c -f " + from + " -t " + to, input).output;
  std::vector<std::string> answers(1);
  for (size_t at = 0; at + unitSize <= output.size(); at += unitSize) {
    const std::string unit = output.substr(at, unitSize);
    if (unit.back() == '\n' && unit.find_first_not_of('\0') == unitSize - 1) {
      answers.emplace_back();
    } else {
      answers.back() += unit;
    }
  }
  answers.pop_back();
  return answers;
}

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string utf32beHex(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    const auto v = static_cast<uint32_t>(c);
    bytes += static_cast<char>(v >> 24);
    bytes += static_cast<char>(v >> 16);
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v);
  }
  return hexOf(bytes);
}

std::string utf32be(uint32_t v) {
  const char bytes[] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                        static_cast<char>(v >> 8), static_cast<char>(v)};
  return std::string(bytes, 4);
}

TEST(EncodingTest, EverySingleByteOfWindows1252BothWaysAgreesWithIconv) {
  TempFolder folder;
  // The line feed separates the pieces, so byte 10 is checked on its own.
  std::vector<std::string> bytes, codePoints;
  for (int b = 1; b <= 255; ++b) {
    if (b == 10) continue;
    bytes.emplace_back(1, static_cast<char>(b));
    codePoints.push_back(utf32be(static_cast<uint32_t>(b)));
  }
  codePoints.push_back(utf32be(0x20AC));
  const auto forward = iconvOracle(folder, "WINDOWS-1252", "UTF-32BE", bytes, "\n", 4);
  const auto reverse = iconvOracle(folder, "UTF-32BE", "WINDOWS-1252", codePoints, utf32be(10), 1);
  ASSERT_EQ(forward.size(), bytes.size());
  ASSERT_EQ(reverse.size(), codePoints.size());
  int undefined = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const std::string& byte = bytes[i];
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte[0])));
    std::wstring wide;
    const bool ok = Encoding::multibyteToWide(wide, byte, 6);
    const uint32_t value = static_cast<unsigned char>(byte[0]);
    if (forward[i].empty()) {
      // Left undefined by the code page (iconv refuses it): Windows maps it
      // to the C1 control of the same value and back.
      ++undefined;
      ASSERT_TRUE(ok);
      EXPECT_EQ(wide, std::wstring(1, static_cast<wchar_t>(value)));
      std::string back;
      EXPECT_TRUE(Encoding::wideToMultibyte(back, wide, 6));
      EXPECT_EQ(back, byte);
      std::string utf8;
      EXPECT_TRUE(Encoding::wideToMultibyte(utf8, wide, 3));
      const Encoding windows1252{false, 6};
      EXPECT_EQ(windows1252.toUTF8("a" + byte + "b"), "a" + utf8 + "b");
      EXPECT_EQ(windows1252.fromUTF8("a" + utf8 + "b"), "a" + byte + "b");
      continue;
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(utf32beHex(wide), hexOf(forward[i]));
      std::string back;
      EXPECT_TRUE(Encoding::wideToMultibyte(back, wide, 6));
      EXPECT_EQ(back, byte);
    }
    // The code point of the same value: mapped exactly or refused.
    std::string narrow;
    const bool mapped =
        Encoding::wideToMultibyte(narrow, std::wstring(1, static_cast<unsigned char>(byte[0])), 6);
    EXPECT_EQ(mapped, !reverse[i].empty());
    EXPECT_EQ(narrow, mapped ? reverse[i] : "?");
  }
  EXPECT_EQ(undefined, 5);  // 0x81, 0x8D, 0x8F, 0x90, 0x9D
  std::string euro;
  EXPECT_TRUE(Encoding::wideToMultibyte(euro, L"\u20ac", 6));
  EXPECT_EQ(euro, reverse.back());
  std::wstring lineFeed;
  EXPECT_TRUE(Encoding::multibyteToWide(lineFeed, "\n", 6));
  EXPECT_EQ(lineFeed, L"\n");
}

TEST(EncodingTest, InvalidUtf8IsRefusedAtAnyLengthAsIconvRefusesIt) {
  TempFolder folder;
  const std::string bad[] = {
      "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\x80"};
  for (size_t length : {1u, 2u, 3u, 1023u, 1024u, 1025u, 3000u}) {
    for (const std::string& sequence : bad) {
      for (size_t where : {size_t{0}, length / 2, length}) {
        std::string text(length > sequence.size() ? length - sequence.size() : 0, 'a');
        text.insert(std::min(where, text.size()), sequence);
        SCOPED_TRACE(testing::Message()
                     << "length " << text.size() << " at " << where << " " << hexOf(sequence));
        std::wstring wide;
        EXPECT_FALSE(Encoding::multibyteToWide(wide, text, 3));
        EXPECT_TRUE(wide.empty());
        if (length == 3u && where == 0) {
          EXPECT_NE(runCommand(folder, "iconv -f UTF-8 -t UTF-32BE", text).status, 0);
        }
      }
    }
  }
}

TEST(EncodingTest, LongResultsConvertLikeShortOnes) {
  TempFolder folder;
  std::string text;
  for (int i = 0; i < 700; ++i) text += "\xc3\xa9x\xe2\x82\xac";  // é x €: 6 bytes, 3 characters
  std::wstring wide;
  ASSERT_TRUE(Encoding::multibyteToWide(wide, text, 3));
  EXPECT_EQ(wide.size(), 2100u);
  EXPECT_EQ(utf32beHex(wide), hexOf(runCommand(folder, "iconv -f UTF-8 -t UTF-32BE", text).output));
  std::string latin;
  ASSERT_TRUE(Encoding::wideToMultibyte(latin, wide, 6));
  EXPECT_EQ(latin, runCommand(folder, "iconv -f UTF-8 -t WINDOWS-1252", text).output);
  std::string utf8;
  ASSERT_TRUE(Encoding::wideToMultibyte(utf8, wide, 3));
  EXPECT_EQ(utf8, text);

  // An unmappable character far beyond the first 1023 bytes still fails.
  std::wstring ascii(1500, L'a');
  ascii += L'\u00fc';
  ascii += std::wstring(10, L'b');
  std::string out;
  EXPECT_FALSE(Encoding::wideToMultibyte(out, ascii, 7));
  EXPECT_EQ(out, std::string(1500, 'a') + "?" + std::string(10, 'b'));
  EXPECT_TRUE(Encoding::toMultibyte(ascii.c_str(), ascii.size(), out, Encoding::Info(7), "#"));
  EXPECT_EQ(out[1500], '#');
}

TEST(EncodingTest, UnmappableCharacterNeedsADefaultCharacter) {
  std::string out;
  EXPECT_FALSE(Encoding::toMultibyte(L"\u00fc", 1, out, Encoding::Info(7), nullptr));
  EXPECT_TRUE(Encoding::toMultibyte(L"\u00fc", 1, out, Encoding::Info(7), "?"));
  EXPECT_EQ(out, "?");
  EXPECT_TRUE(Encoding::wideToMultibyte(out, L"\u00fc", 6));
  EXPECT_EQ(out, "\xfc");
  // No best-fit look-alikes: the Latin small letter a with ogonek has no
  // exact equivalent in Windows-1252.
  EXPECT_FALSE(Encoding::wideToMultibyte(out, L"\u0105", 6));
  EXPECT_EQ(out, "?");
  // A Unicode target carries U+FFFD for a lone surrogate, as Windows does.
  EXPECT_TRUE(Encoding::wideToMultibyte(out, std::wstring(1, static_cast<wchar_t>(0xD800)), 3));
  EXPECT_EQ(out, "\xef\xbf\xbd");
}

TEST(EncodingTest, EmptyAndNulTerminatedTexts) {
  std::string narrow = "stale";
  std::wstring wide = L"stale";
  EXPECT_TRUE(Encoding::wideToMultibyte(narrow, L"", 7));
  EXPECT_EQ(narrow, "");
  EXPECT_TRUE(Encoding::toMultibyte(L"\0abc", 4, narrow, Encoding::Info(6), nullptr));
  EXPECT_EQ(narrow, "");
  EXPECT_TRUE(Encoding::multibyteToWide(wide, std::string("\0abc", 4), 3));
  EXPECT_EQ(wide, L"");
  EXPECT_TRUE(Encoding::multibyteToWide(wide, std::string("ab\0cd", 5), 3));
  EXPECT_EQ(wide, L"ab");
  EXPECT_TRUE(Encoding::wideToMultibyte(narrow, std::wstring(L"ab\0cd", 5), 6));
  EXPECT_EQ(narrow, "ab");
  const Encoding strict{false, 6};
  EXPECT_EQ(strict.toUTF8(""), "");
  EXPECT_EQ(strict.fromUTF8(""), "");
}

TEST(EncodingTest, DescriptorTable) {
  struct Row {
    int type;
    int codePage;
    const char* name;
    const char* messageName;
  };
  const Row rows[] = {{0, 65001, "UTF-8", "ANSI"},
                      {3, 65001, "UTF-8", "UTF8"},
                      {4, 1200, "UTF-16", "UTF16"},
                      {5, 12000, "UTF-32", "UTF32"},
                      {6, 1252, "WIN1252", "WIN1252"},
                      {7, 20127, "US-ASCII", "USASCII"},
                      {8, 0, "", "ANSI"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    const Encoding::Info info(row.type);
    EXPECT_EQ(info.type, row.type);
    EXPECT_EQ(info.codePage, row.codePage);
    EXPECT_EQ(info.name, row.name);
    EXPECT_EQ(std::string(Encoding::messageName(row.type)), row.messageName);
  }
  const Encoding::Info other(1);
  EXPECT_EQ(other.codePage, 0);
  EXPECT_FALSE(other.name.empty());  // the C library's LC_CTYPE name
  EXPECT_EQ(Encoding::messageName(1), std::string("ANSI"));
  const Encoding::Info def = Encoding::defaultInfo();
  EXPECT_EQ(def.type, 3);
  EXPECT_EQ(def.codePage, 65001);
  EXPECT_EQ(def.name, "UTF-8");
}

TEST(EncodingTest, TypesByCodePage) {
  std::wstring wide;
  // Types 4 and 5 fail as with the Windows converter.
  EXPECT_FALSE(Encoding::multibyteToWide(wide, "abc", 4));
  EXPECT_FALSE(Encoding::multibyteToWide(wide, "abc", 5));
  std::string out;
  EXPECT_FALSE(Encoding::wideToMultibyte(out, L"abc", 4));
  // The ANSI code page defaults to Windows-1252.
  EXPECT_EQ(ansiCodePage(), kDefaultAnsiCodePage);
  for (int type : {1, 2, 8, 9}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(Encoding::multibyteToWide(wide, "\x80\xfc", type));
    EXPECT_EQ(wide, L"\u20ac\u00fc");
  }
  // Type 0 is UTF-8.
  ASSERT_TRUE(Encoding::multibyteToWide(wide, "\xc3\xbc", 0));
  EXPECT_EQ(wide, L"\u00fc");
}

TEST(EncodingTest, ThrowingFormsAndTheirMessages) {
  struct Case {
    Encoding setting;
    bool toUtf8;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {{false, 6}, false, "a\xff", "Error converting from UTF8 to WIN1252. (1)"},
      {{false, 7}, false, "\xc3\xbc", "Error converting from UTF8 to USASCII. (2)"},
      {{false, 0}, true, "\xff", "Error converting from ANSI to UTF8. (1)"},
      {{false, 7}, true, "\x81", "Error converting from USASCII to UTF8. (1)"},
      {{false, 4}, true, "x", "Error converting from UTF16 to UTF8. (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      (void)(c.toUtf8 ? c.setting.toUTF8(c.input) : c.setting.fromUTF8(c.input));
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ((Encoding{true, 6}.fromUTF8("a\xff")), "");
  EXPECT_EQ((Encoding{true, 7}.fromUTF8("a\xc3\xbc")), "a?");
  EXPECT_EQ((Encoding{false, 6}.toUTF8("\xfc")), "\xc3\xbc");
  EXPECT_EQ((Encoding{false, 6}.fromUTF8("\xe2\x82\xac")), "\x80");

  EXPECT_EQ(toWide("\xc3\xbc", 3), L"\u00fc");
  try {
    toWide("a\xff", 3);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Error converting string to wide: a\xff");
  }
  EXPECT_EQ(toNarrow(L"\u00fc"), "\xc3\xbc");
}

TEST(EncodingTest, StreamNames) {
  EXPECT_EQ(streamNameToNarrow(L":Zone.Identifier:$DATA"), ":Zone.Identifier");
  EXPECT_EQ(streamNameToNarrow(L":stream"), ":stream");
  EXPECT_EQ(streamNameToNarrow(L"n\u00e4me:x"), "n\xc3\xa4me");
  EXPECT_EQ(streamNameToNarrow(L""), "");
}

}  // namespace
}  // namespace ovccl
