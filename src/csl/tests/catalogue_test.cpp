#include <gtest/gtest.h>
#include "platform/testing/temp_folder.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "csl/catalogue_compiler.h"
#include "csl/message_access.h"

namespace {

namespace fs = std::filesystem;
using I18NTranslation::MessageAccess;
using I18NTranslation::MessageArray;

// Bytes of a language file, written field by field as the layout lists them.
class LngBytes {
 public:
  LngBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  LngBytes& U16(uint32_t v) {
    m_bytes += static_cast<char>(v & 0xFF);
    m_bytes += static_cast<char>((v >> 8) & 0xFF);
    return *this;
  }
  LngBytes& Text(const std::string& text) { return U16(static_cast<uint32_t>(text.size())).Raw(text); }
  LngBytes& Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }
  LngBytes& Record(uint32_t number, const std::string& text) { return U16(number).Text(text); }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

LngBytes V2Header(const std::string& language) {
  LngBytes b;
  b.U32(2).Text(language).Text("second").Text("MEMORY").Text(",|.|B|KB|MB|GB|TB").Text("EndOfFormat").U16(0);
  return b;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(m_folder + "/" + name).parent_path());
    std::ofstream(m_folder + "/" + name, std::ios::binary) << bytes;
  }

  platform::testing::TempFolder m_temp;
  std::string m_folder = m_temp.path();
};

TEST(CatalogueCompilerTest, GoldenLanguageFile) {
  const std::string source =
      "# comment\n"
      "language en-US\n"
      "header English\n"
      "format NUMBER ,|.\n"
      "\n"
      "70 A\\sB\\\\\n"
      "5   Hi {0}  \r\n";
  const std::string expected = std::string("\x02\x00\x00\x00", 4) +  // version 2
                               std::string("\x05\x00", 2) + "en-US" + std::string("\x07\x00", 2) + "English" +
                               std::string("\x06\x00", 2) + "NUMBER" + std::string("\x03\x00", 2) + ",|." +
                               std::string("\x0b\x00", 2) + "EndOfFormat" + std::string("\x00\x00", 2) +
                               std::string("\x05\x00\x06\x00", 4) + "Hi {0}" +  // records in number order
                               std::string("\x46\x00\x04\x00", 4) + "A B\\";
  EXPECT_EQ(csl::CatalogueCompiler::Compile(source), expected);
}

TEST(CatalogueCompilerTest, MalformedSourcesAreRefused) {
  const char* sources[] = {
      "5 text\n",                                    // no language
      "language en-US\n5 a\n5 b\n",                  // duplicate number
      "language en-US\n65536 a\n",                   // out of range
      "language en-US\n12a x\n",                     // not a number
      "language en-US\n7\n",                         // no text
      "language en-US\nformat EndOfFormat x\n",      // reserved key
      "language en-US\nformat K a\nformat K b\n",    // duplicate key
      "language en-US\nlanguage fr-FR\n",            // twice
      "language en-US\nbogus entry\n",               // unknown
      "language en-US\n9 bad \\q escape\n",          // unknown escape
  };
  for (const char* source : sources) {
    EXPECT_THROW(csl::CatalogueCompiler::Compile(source), std::runtime_error) << source;
  }
  EXPECT_THROW(csl::CatalogueCompiler::Compile("language en-US\n1 " + std::string(70000, 'x') + "\n"),
               std::runtime_error);
}

TEST_F(CatalogueTest, CompiledOutputReadBack) {
  Write("en-US.lng", csl::CatalogueCompiler::Compile("language en-US\nheader H\nformat NUMBER ,|.\n"
                                                    "4101 System error: {0}\n7394 Parameter\\s\n"));
  MessageAccess catalogue;
  catalogue.Load(m_folder);
  EXPECT_EQ(catalogue.CurrentLanguage(), "en-us");
  EXPECT_EQ(catalogue.GetText(4101), "System error: {0}");
  EXPECT_EQ(catalogue.GetText(7394), "Parameter ");
  EXPECT_EQ(catalogue.GetText(4102), "");
  EXPECT_EQ(catalogue.GetFormat("NUMBER"), ",|.");
  EXPECT_EQ(catalogue.GetFormat("number"), "");
  ASSERT_EQ(catalogue.Languages().size(), 1u);
  EXPECT_EQ(catalogue.Languages()[0].secondText, "H");
}

TEST_F(CatalogueTest, DefaultFileChoosesTheLanguage) {
  Write("default.lng", V2Header("fr-FR").Record(1, "Bonjour").Bytes());
  Write("en.lng", V2Header("en-US").Record(1, "Hello").Bytes());
  MessageAccess catalogue;
  catalogue.Load(m_folder);
  EXPECT_EQ(catalogue.CurrentLanguage(), "fr-fr");
  EXPECT_EQ(catalogue.GetText(1), "Bonjour");
  EXPECT_EQ(catalogue.GetFormat("MEMORY"), ",|.|B|KB|MB|GB|TB");
}

TEST_F(CatalogueTest, FallbackLanguageMatchesWithoutCaseAndInSubfolders) {
  Write("sub/en.LNG", V2Header("EN-us").Record(1, "Hello").Bytes());
  Write("de.lng", V2Header("de-DE").Record(1, "Hallo").Bytes());
  Write("notes.txt", V2Header("en-US").Record(1, "Not a catalogue").Bytes());
  MessageAccess catalogue;
  catalogue.Load(m_folder);
  EXPECT_EQ(catalogue.GetText(1), "Hello");
  EXPECT_EQ(catalogue.Languages().size(), 2u);
}

TEST_F(CatalogueTest, NoUsableFileGivesEmptyTexts) {
  MessageAccess missing;
  missing.Load(m_folder + "/absent");
  EXPECT_EQ(missing.CurrentLanguage(), "en-us");
  EXPECT_EQ(missing.GetText(1), "");
  EXPECT_EQ(missing.GetFormat("MEMORY"), "");
  // Version 0, a cut header, and a language other than en-US without default.
  Write("zero.lng", LngBytes().U32(0).Text("en-US").Text("x").Text("y").U16(0).Record(1, "Zero").Bytes());
  Write("cut.lng", LngBytes().U32(2).Raw(std::string("\x09\x00", 2) + "en").Bytes());
  Write("de.lng", V2Header("de-DE").Record(1, "Hallo").Bytes());
  MessageAccess catalogue;
  catalogue.Load(m_folder);
  EXPECT_EQ(catalogue.Languages().size(), 1u);
  EXPECT_EQ(catalogue.GetText(1), "");
  EXPECT_EQ(catalogue.FindCurrentEntry(), nullptr);
}

TEST_F(CatalogueTest, HeaderVersionsAndRecordEdgeCases) {
  // Version 1: three header texts, no format table, then the reserved bytes.
  Write("default.lng", LngBytes()
                           .U32(1)
                           .Text("en-US")
                           .Text("second")
                           .Text("third")
                           .U16(0xBEEF)
                           .Record(70000 & 0xFFFF, "low bits")
                           .Record(25000, "far")
                           .Record(2, std::string("AB\0CD", 5))
                           .Record(3, "first")
                           .Record(3, "replaced")
                           .Record(4, "kept")
                           .U16(9)
                           .Raw(std::string("\x10\x00", 2) + "short")  // cut record
                           .Bytes());
  MessageAccess catalogue;
  catalogue.Load(m_folder);
  ASSERT_NE(catalogue.FindCurrentEntry(), nullptr);
  EXPECT_EQ(catalogue.FindCurrentEntry()->thirdText, "third");
  EXPECT_TRUE(catalogue.FindCurrentEntry()->formats.empty());
  EXPECT_EQ(catalogue.GetText(4464), "low bits");
  EXPECT_EQ(catalogue.GetText(70000), "low bits");
  EXPECT_EQ(catalogue.GetText(25000), "far");
  EXPECT_EQ(catalogue.GetText(2), "AB");
  EXPECT_EQ(catalogue.GetText(3), "replaced");
  EXPECT_EQ(catalogue.GetText(4), "kept");
  EXPECT_EQ(catalogue.GetText(9), "");
}

TEST_F(CatalogueTest, EndOfFormatOnlyAsTheWholeKey) {
  Write("en.lng", LngBytes()
                      .U32(3)
                      .Text("en-US")
                      .Text("second")
                      .Text("EndOfFormatX")
                      .Text("v1")
                      .Text("K")
                      .Text("a")
                      .Text("K")
                      .Text("b")
                      .Text("EndOfFormat")
                      .U16(0)
                      .Record(1, "one")
                      .Bytes());
  MessageAccess catalogue;
  catalogue.Load(m_folder);
  EXPECT_EQ(catalogue.GetFormat("EndOfFormatX"), "v1");
  EXPECT_EQ(catalogue.GetFormat("K"), "b");
  EXPECT_EQ(catalogue.GetText(1), "one");
}

TEST(MessageArrayTest, GrowsKeepingTexts) {
  MessageArray table;
  EXPECT_EQ(table.Get(5), "");
  table.Set(5, "five");
  EXPECT_EQ(table.SlotCount(), 10000);
  table.Set(25000, "far");
  EXPECT_GE(table.SlotCount(), 25001);
  EXPECT_EQ(table.Get(5), "five");
  EXPECT_EQ(table.Get(25000), "far");
  EXPECT_EQ(table.Get(-1), "");
}

// The catalogue the build installs beside the executable.
TEST(InstalledCatalogueTest, HoldsTheTextsTheProgramUses) {
  MessageAccess catalogue;
  catalogue.Load(std::string(OSTRAVEL_BIN_DIR) + "/Languages");
  EXPECT_EQ(catalogue.CurrentLanguage(), "en-us");
  for (int number : {4101, 4109, 4320, 4763, 4772, 7393, 7394, 7395, 7416, 7417, 7418, 7420, 7421, 8122, 8123,
                     8235, 8288, 8383, 8897, 9224, 9225, 9584, 9587, 9588, 9905, 9977, 10213,
                     // file formats: synch sets, the schedule last-run file, catalogs
                     4206, 4355, 5116, 5158, 5717, 5718, 6053, 6054, 6085, 6086, 6087, 6088, 8821,
                     // catalog version 5 and its directory index
                     5240, 5637, 5638, 5719, 5720, 5721, 5722, 5723, 5724, 5725, 5726, 5727, 5728, 5729}) {
    EXPECT_NE(catalogue.GetText(number), "") << number;
  }
  EXPECT_EQ(catalogue.GetFormat("MEMORY"), ",|.|bytes|KB|MB|GB|TB");
}

// Every named format a text asks for exists, and no text has a placeholder
// index above 9 (the search for {1 would also find {10).
TEST(InstalledCatalogueTest, PlaceholdersAreResolvable) {
  MessageAccess catalogue;
  catalogue.Load(std::string(OSTRAVEL_BIN_DIR) + "/Languages");
  int texts = 0;
  for (int number = 0; number <= 0xFFFF; ++number) {
    const std::string text = catalogue.GetText(number);
    if (text.empty()) continue;
    ++texts;
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
      const size_t close = text.find('}', open);
      ASSERT_NE(close, std::string::npos) << number;
      const std::string inside = text.substr(open + 1, close - open - 1);
      const size_t colon = inside.find(':');
      const std::string index = inside.substr(0, colon);
      EXPECT_TRUE(index.size() == 1 && std::isdigit(static_cast<unsigned char>(index[0]))) << number << " " << text;
      if (colon != std::string::npos && inside.find(':', colon + 1) == std::string::npos) {
        EXPECT_NE(catalogue.GetFormat(inside.substr(colon + 1)), "") << number << " " << text;
      }
    }
  }
  EXPECT_GT(texts, 80);
}

}  // namespace
