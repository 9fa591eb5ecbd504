#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "csl/catalogue_compiler.h"
#include "csl/i18n_translator.h"
#include "csl/message_ids.h"
#include "csl/param_formatter.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using I18NMessage::Message;
using I18NMessage::Parameter;
using namespace I18NTranslation;

// A translator over a catalogue compiled from the given source.
class TranslationTest : public ::testing::Test {
 protected:
  void Load(const std::string& texts) {
    std::ofstream(m_folder + "/en-US.lng", std::ios::binary)
        << csl::CatalogueCompiler::Compile("language en-US\n" + texts);
    m_translator.LoadCatalogue(m_folder);
  }
  std::string Translate(Message message) {
    m_translator.Translate(&message);
    return m_translator.JoinLines();
  }

  platform::testing::TempFolder m_temp;
  std::string m_folder = m_temp.path();
  I18NStringTranslator m_translator;
};

constexpr const char* kFallbacks =
    "7393 Message {0} has no text.\n"
    "7394 Parameter\\s\n"
    "7395 Free text: {0}\n";

TEST_F(TranslationTest, TextsPlaceholdersAndOccurrences) {
  Load(std::string(kFallbacks) +
       "100 Plain text.\n"
       "101 Copy {0} to {1}.\n"
       "102 {0}{0}{0}{0}{0}{0}\n"
       "103 Missing {1} stays.\n"
       "104 Nested: {0}\n"
       "105 Id: {0}\n"
       "106 inner {0}\n");
  EXPECT_EQ(m_translator.JoinLines(), "");
  EXPECT_EQ(Translate(Message(100, "SYST", 3, Parameter("ignored"))), "Plain text.");
  EXPECT_EQ(Translate(Message(101, "SYST", 3, Parameter("a"), Parameter("b"))), "Copy a to b.");
  EXPECT_EQ(Translate(Message(102, "SYST", 3, Parameter("x"))), "xxxxx{0}");
  EXPECT_EQ(Translate(Message(103, "SYST", 3, Parameter("x"))), "Missing {1} stays.");
  EXPECT_EQ(
      Translate(Message(104, "SYST", 3,
                        I18NMessage::MessageParameter(Message(106, "SYST", 1, Parameter("deep"))))),
      "Nested: inner deep");
  EXPECT_EQ(Translate(Message(105, "SYST", 3, I18NMessage::DBParameter(100))), "Id: Plain text.");
  // An id the catalogue lacks: the whole result is the text form.
  Message unknownId(105, "SYST", 3, I18NMessage::DBParameter(999));
  const std::string form = unknownId.ToString();
  EXPECT_EQ(Translate(unknownId), form);
  // Number 0 goes through text 7395.
  EXPECT_EQ(Translate(Message(0, "NONE", 3, Parameter("raw"))), "Free text: raw");
}

TEST_F(TranslationTest, NumberWithoutText) {
  Load(kFallbacks);
  Message message(9000, "SYST", 3, Parameter("a"), Parameter("b"));
  MessageResolver(&message).Resolve(&m_translator.Engine().m_catalogue);
  EXPECT_EQ(message.GetNumber(), msg::kMessageHasNoText);
  ASSERT_EQ(message.GetParameters().size(), 3u);
  EXPECT_EQ(message.GetParameters()[0].GetType(), I18NMessage::kParamNumber);
  EXPECT_EQ(message.GetParameters()[0].GetText(), "9000");
  EXPECT_EQ(message.GetResolvedText(),
            "Message {0} has no text. Parameter 0 = {1} Parameter 1 = {2}");
  EXPECT_EQ(Translate(Message(9000, "SYST", 3, Parameter("a"), Parameter("b"))),
            "Message 9000 has no text. Parameter 0 = a Parameter 1 = b");
}

TEST_F(TranslationTest, WithoutFallbackTextsTheTextFormIsShown) {
  Load("7393 Message {0} has no text.\n");
  Message message(9000, "SYST", 3, Parameter("a"), Parameter("b"));
  const std::string form = message.ToString();
  EXPECT_EQ(Translate(message), form);
  // An engine whose catalogue was never loaded refuses to translate.
  TranslationEngine engine;
  EXPECT_THROW(engine.Translate(message), std::logic_error);
}

TEST_F(TranslationTest, TranslateStringTrimsAndReportsTheSentNumber) {
  Load(std::string(kFallbacks) + "101 Copy {0} to {1}.\n");
  const std::string text = Message(101, "SYST", 2, Parameter("a"), Parameter("b")).Serialize();
  int number = 0;
  int severity = 0;
  std::string translated;
  EXPECT_TRUE(
      m_translator.TranslateString(" \t\r\n" + text + "\r\n ", number, severity, translated));
  EXPECT_EQ(translated, "Copy a to b.");
  EXPECT_EQ(number, 101);
  EXPECT_EQ(severity, 2);
  // Sent as 9000, recorded as 9000 though it translates through 7393.
  EXPECT_TRUE(m_translator.TranslateString(Message(9000, "SYST", 3).Serialize(), number, severity,
                                           translated));
  EXPECT_EQ(number, 9000);
  EXPECT_EQ(translated, "Message 9000 has no text.");
  // Unreadable input is the number-0 message carrying the whole text.
  EXPECT_TRUE(m_translator.TranslateString("not a message", number, severity, translated));
  EXPECT_EQ(translated, "Free text: not a message");
  EXPECT_EQ(m_translator.TranslateNumber(101), "Copy {0} to {1}.");
}

TEST_F(TranslationTest, OneTranslatorServesSeveralThreads) {
  Load(std::string(kFallbacks) + "101 Copy {0} to {1}.\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string a = std::to_string(t);
        const std::string text = Message(101, "SYST", 1, Parameter(a), Parameter(a)).Serialize();
        int number = 0;
        int severity = 0;
        std::string translated;
        m_translator.TranslateString(text, number, severity, translated);
        EXPECT_EQ(translated, "Copy " + a + " to " + a + ".");
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

// Placeholder formats against a catalogue with named formats.
TEST_F(TranslationTest, FormatTable) {
  Load(std::string(kFallbacks) +
       "format MEMORY ,|.|B|KB|MB|GB|TB\n"
       "format NUMBER ,|.\n"
       "format SHORTMEM ,|.|B|KB\n");
  const MessageAccess* catalogue = &m_translator.Engine().m_catalogue;
  struct Case {
    const char* placeholder;
    Parameter parameter;
    const char* expected;
  };
  const Parameter dateTime(I18NMessage::kParamDateTime, "2024-03-05T06:07:08+01:30");
  const Case cases[] = {
      {"{0:NUMBER:,|.}", Parameter(1234567), "1,234,567"},
      {"{0:NUMBER:,|.}", Parameter(123), "123"},
      {"{0:NUMBER:,|.}", Parameter(4, "1234.5678"), "1,234.56"},
      {"{0:NUMBER:,|.}", Parameter(-5), "-5"},
      {"{0:NUMBER:,|.}", Parameter(4, "1e6"), "1e6"},
      {"{0:NUMBER:,|.}", Parameter("1234"), "1234"},
      {"{0:NUMBER:,}", Parameter(1234), "1234"},
      {"{0:number:,|.}", Parameter(1234), "1,234"},
      {"{0:DECIMAL:,|.}", Parameter(5), "5.0"},
      {"{0:DECIMAL:,|.}", Parameter(4, "5.25"), "5.25"},
      {"{0:NUMBER:space|,}", Parameter(4, "1234567.8"), "1 234 567,8"},
      {"{0:NUMBER:SPACE|,}", Parameter(static_cast<unsigned long long>(1234567)), "1 234 567"},
      {"{0:NUMALIGNRIGHT:8|,|.}", Parameter(1234), "   1,234"},
      {"{0:NUMALIGNRIGHT:3|,|.}", Parameter(1234), "1,234"},
      {"{0:MEMORY}", Parameter(0), "0 B"},
      {"{0:MEMORY}", Parameter(1023), "1,023 B"},
      {"{0:MEMORY}", Parameter(1536), "1.5 KB"},
      {"{0:MEMORY}", Parameter(1048575), "1,024 KB"},
      {"{0:MEMORY}", Parameter(static_cast<unsigned long long>(5) * 1073741824ULL), "5 GB"},
      {"{0:MEMORY}", Parameter(3, "abc"), "abc"},
      {"{0:MEMORY}", Parameter(-1), "-1"},
      {"{0:MEMORY:,|.|B|KB}", Parameter(2048), "2048"},
      {"{0:SHORTMEM}", Parameter(2048), "2048"},
      {"{0:NOSUCHFORMAT}", Parameter(2048), "2048"},
      {"{0:C:%5s}", Parameter("ab"), "   ab"},
      {"{0:C:[%-4s]}", Parameter("ab"), "[ab  ]"},
      {"{0:C:%.2f}", Parameter(4, "1.239"), "1.24"},
      {"{0:C:%05d}", Parameter(42), "00042"},
      {"{0:C#:x}", Parameter("ab"), "ab"},
      {"{0:C#:{0}}", Parameter("ab"), "ab}"},  // the first closing brace ends it
      {"{0:WHATEVER:x}", Parameter("ab"), "ab"},
      {"{0:DATE:%Y}", dateTime, "2024 +0130"},
      // Formats that are not one conversion of the expected kind never reach printf.
      {"{0:C:%n}", Parameter("ab"), "ab"},
      {"{0:C:%s%s}", Parameter("ab"), "ab"},
      {"{0:C:%d}", Parameter("ab"), "ab"},
      {"{0:C:%*s}", Parameter("ab"), "ab"},
      {"{0:C:%ls}", Parameter("ab"), "ab"},
      {"{0:C:%99999s}", Parameter("ab"), "ab"},
      {"{0:C:%s}", Parameter(4, "1.5"), "1.5"},
      {"{0:C:100%% %s}", Parameter("ab"), "100% ab"},
      {"{0:C:%1$s}", Parameter("ab"), "ab"},
      {"{0:C:%d %d}", Parameter(42), "42"},
      {"{0:C:%}", Parameter(42), "42"},
  };
  for (const Case& c : cases) {
    Message message(9999, "SYST", 1, c.parameter);
    message.SetResolvedText(std::string("<") + c.placeholder + ">");
    EXPECT_EQ(MessageFormatterBase(&message).Format(catalogue), std::string("<") + c.expected + ">")
        << c.placeholder << " " << c.parameter.GetText();
  }
  // Output longer than the text plus 63 characters is cut there.
  Message wide(9999, "SYST", 1, Parameter("ab"));
  wide.SetResolvedText("{0:C:%100s}");
  EXPECT_EQ(MessageFormatterBase(&wide).Format(catalogue), std::string(65, ' '));
}

TEST(PlaceholderTest, ParsingAndKeywords) {
  EXPECT_EQ(findPlaceholder("a {1:NUMBER} {0:C:%s:x}", 0), "{0:C:%s:x}");
  EXPECT_EQ(findPlaceholder("a {0", 0), "");
  EXPECT_EQ(findPlaceholder("a {1}", 0), "");
  const PlaceholderFormat format = parsePlaceholder("{0:C:%s:x}", 0, nullptr);
  EXPECT_EQ(format.type, kFormatC);
  EXPECT_EQ(format.text, "%s:x");
  EXPECT_EQ(parsePlaceholder("{0:MEMORY}", 0, nullptr).type, kFormatNone);
  EXPECT_EQ(parsePlaceholder("{0}", 0, nullptr).type, kFormatNone);
  EXPECT_EQ(formatTypeFromKeyword("briefdate"), kFormatBriefDate);
  EXPECT_EQ(formatTypeFromKeyword("NUMBERS"), kFormatNone);
  EXPECT_EQ(formatTypeFromKeyword("C#"), kFormatCSharp);
  EXPECT_EQ(createParamFormatter("{0:C#:x}", 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(formatNumber(false, ",|.", nullptr), "");
  EXPECT_EQ(formatCpp("%s", nullptr), "");
}

}  // namespace
