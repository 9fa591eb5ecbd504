#include "csl/v_file_name.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "csl/file_name_match.h"
#include "csl/message_ids.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"
#include "csl/volume_path_cache.h"

namespace {

std::string part(VFileName& name, int number, int* status = nullptr) {
  return name.GetPart(number, status).ToStdString();
}

// Runs `f`, expecting a `VError*` of FNAM with the message number.
template <class F>
void expectFileNameError(F f, int number) {
  try {
    f();
    ADD_FAILURE() << "no error thrown";
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    auto* i18n = dynamic_cast<VI18NError*>(error);
    ASSERT_NE(i18n, nullptr);
    ASSERT_TRUE(i18n->HasMessage());
    EXPECT_EQ(i18n->GetMessage()->GetFacility(), "FNAM");
    EXPECT_EQ(i18n->GetMessage()->GetNumber(), number);
  }
}

TEST(VFileName, PartsOfAWindowsName) {
  VFileName name("C:\\dir\\sub\\file.txt");
  struct Case {
    int part;
    const char* text;
    int status;
  };
  const Case cases[] = {
      {6, "C", 1},         {7, "sub", 3},       {8, "file", 4}, {9, "txt", 3}, {12, "C", 1},
      {13, "dir\\sub", 7}, {14, "file.txt", 8}, {10, "", 0},    {1, "", 0},    {11, "", 0},
      {16, "", -1},        {15, "", -1},        {0, "", -1},
  };
  for (const Case& c : cases) {
    int status = 99;
    EXPECT_EQ(part(name, c.part, &status), c.text) << c.part;
    EXPECT_EQ(status, c.status) << c.part;
  }
  EXPECT_EQ(name.GetVolumeRoot(), "C:\\");
  EXPECT_EQ(name.GetRootPrefix(), "C:\\");
  EXPECT_EQ(name.GetContainingPath(false), "C:\\dir\\sub\\");
  EXPECT_EQ(name.GetContainingPath(true), "C:\\dir\\");
  VFileName unc("\\\\server\\share\\dir\\f.txt");
  EXPECT_EQ(part(unc, 6), "\\\\server\\share");
  EXPECT_EQ(unc.GetVolumeRoot(), "\\\\server\\share\\");
  EXPECT_EQ(unc.GetRootPrefix(), "\\\\server\\share\\");
  VFileName unix("/usr/lib/x.so", 9);
  EXPECT_EQ(unix.GetRootPrefix(), "/");
  EXPECT_EQ(unix.GetContainingPath(true), "/usr/");
  VFileName relative("a/b", 9);
  EXPECT_EQ(relative.GetRootPrefix(), "a/");
  VFileName empty("", 8);
  int status = 99;
  EXPECT_EQ(part(empty, 8, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(empty.GetVolumeRoot(), "");
  EXPECT_EQ(empty.GetContainingPath(false), "");
}

TEST(VFileName, UnknownNameSpaces) {
  for (int ns : {3, 5, 7, 10, 118, 120}) {
    VFileName name("C:\\a\\b", ns);
    int status = 0;
    EXPECT_EQ(part(name, 6, &status), "");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(name.Descriptorize(), -1);
    EXPECT_EQ(name.SetPart(9, "x"), -1);
    EXPECT_THROW(name.GetRootPrefix(), int);
    EXPECT_THROW(name.GetContainingPath(false), int);
  }
}

TEST(VFileName, SetAndRemoveParts) {
  struct Case {
    const char* name;
    int ns;
    int part;
    const char* value;
    const char* expected;
    bool ok;
  };
  const Case cases[] = {
      {"C:\\dir\\file.txt", 8, 9, "bak", "C:\\dir\\file.bak", true},
      {"C:\\dir\\file.txt", 8, 7, "new", "C:\\dir\\new\\file.txt", true},
      {"C:\\dir\\file.txt", 8, 9, nullptr, "C:\\dir\\file", true},
      {"C:\\dir\\file.txt", 8, 8, "", "C:\\dir\\file.txt", true},
      {"file.txt", 8, 10, "x", "file.txt", true},
      {"C:\\dir\\file.txt", 8, 5, "node", "C:\\dir\\file.txt", false},
      {"C:\\dir\\file.txt", 8, 1, "node", "node::C:\\dir\\file.txt", true},
      {"C:\\dir\\file.txt", 8, 6, "D", "D:\\dir\\file.txt", true},
      {"C:\\dir\\file.txt", 8, 7, nullptr, "C:\\file.txt", true},
      {"C:\\dir\\file.txt", 8, 13, "a\\b", "C:\\a\\file.txt", true},
      {"C:\\dir\\file.txt", 8, 13, "a\\b\\", "C:\\a\\b\\file.txt", true},
      {"C:\\dir\\file.txt", 8, 14, "x.y", "C:\\dir\\x.y", true},
      {"C:\\dir\\file.txt", 8, 14, nullptr, "C:\\dir\\", true},
      {"C:\\dir\\file.txt", 8, 15, "ext2", "C:\\dir\\file.txt", true},
      {"C:\\dir\\file.txt", 8, 15, nullptr, "C:\\dir\\file", true},
      {"", 8, 15, nullptr, "", false},
      {"C:\\dir\\file.txt", 8, 16, "x", "C:\\dir\\file.txt", false},
      {"/usr/lib/x.so", 9, 8, "y", "/usr/lib/y.so", true},
      {"/usr/x", 2, 13, nullptr, "/x", true},
  };
  for (const Case& c : cases) {
    VFileName name(c.name, c.ns);
    int result = name.SetPart(c.part, c.value);
    EXPECT_EQ(result > 0, c.ok) << c.name << " part " << c.part;
    EXPECT_EQ(name.GetName(), c.expected) << c.name << " part " << c.part;
    std::string text = c.name;
    EXPECT_EQ(VFileName::SetPartOfText(text, c.part, c.value, c.ns), c.ok ? 1 : 0);
    EXPECT_EQ(text, c.expected);
  }
  VFileName name("C:\\dir\\file.txt");
  expectFileNameError([&] { name.SetPart(5, "x", true); }, msg::kInternalError);
}

TEST(VFileName, TextLevelParts) {
  char buffer[64];
  EXPECT_EQ(VFileName::GetPartOfText(buffer, 9, "C:\\d\\f.txt", 8), 3);
  EXPECT_STREQ(buffer, "txt");
  EXPECT_EQ(VFileName::GetPartOfText(buffer, 10, "C:\\d\\f.txt", 8), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(VFileName::GetPartOfText(buffer, 99, "C:\\d\\f.txt", 8), -1);
  std::string out;
  EXPECT_EQ(VFileName::GetPartOfText(out, 6, "C:\\d\\f.txt", 5), -1);
  const std::string compact(
      "\x85\x81\x01"
      "C\x03"
      "dir\x04"
      "file",
      13);
  EXPECT_EQ(VFileName::GetPartOfText(out, 14, compact, 119), 7);
  EXPECT_EQ(out, std::string("\x81\x80\x04"
                             "file",
                             7));
  EXPECT_EQ(VFileName::GetPartOfText(buffer, 13, compact.c_str(), 119), 6);
  EXPECT_EQ(std::string(buffer), std::string("\x80\x81\x03"
                                             "dir",
                                             6));
}

TEST(VFileName, CompactFileAsText) {
  VFileName two("C:\\dir\\report.doc");
  ASSERT_TRUE(two.ConvertToType(119));
  EXPECT_EQ(two.GetName().ToStdString(), std::string("\x86\x81\x01"
                                                     "C\x03"
                                                     "dir\x06report\x03"
                                                     "doc",
                                                     19));
  EXPECT_EQ(two.GetPart(14, nullptr, true), "report.doc");
  VFileName one("C:\\dir\\readme");
  ASSERT_TRUE(one.ConvertToType(119));
  EXPECT_EQ(one.GetPart(14, nullptr, true), "readme");
  ASSERT_TRUE(two.ConvertToType(8));
  EXPECT_EQ(two.GetName(), "C:\\dir\\report.doc");
}

TEST(VFileName, SetWithSeparator) {
  EXPECT_EQ(VFileName("C:\\dir", 8, true).GetName(), "C:\\dir\\");
  EXPECT_EQ(VFileName("C:\\dir\\", 8, true).GetName(), "C:\\dir\\");
  EXPECT_EQ(VFileName("", 8, true).GetName(), "\\");
  EXPECT_EQ(VFileName("/usr", 9, true).GetName(), "/usr/");
  EXPECT_EQ(VFileName("/usr", 2, true).GetName(), "/usr/");
  EXPECT_EQ(VFileName("\x81\x80\x01x", 119, true).GetName(), "\x81\x80\x01x");
  VFileName minusOne("a", -1);
  EXPECT_EQ(minusOne.GetNameSpace(), 8);
  EXPECT_EQ(VFileName(static_cast<const char*>(nullptr)).GetName(), "");
}

TEST(VFileName, CopiesKeepTheParse) {
  VFileName a("C:\\x\\y.z");
  ASSERT_EQ(a.Descriptorize(), 1);
  VFileName b(a);
  VFileName c;
  c = a;
  c = c;
  EXPECT_EQ(part(b, 9), "z");
  EXPECT_EQ(part(c, 7), "x");
  EXPECT_EQ(c.GetName().c_str(), a.GetName().c_str());  // shared text
}

// A name object set to one text after another (as a catalogue search reuses
// one per entry) answers as a fresh one: its parse space is not cleared, so
// nothing of an earlier, longer parse may show through, and a copy keeps
// its own text.
TEST(VFileName, ReusedNameAnswersAsAFreshOne) {
  struct Case {
    const char* before;
    const char* after;
    int nameSpace;
  };
  const Case cases[] = {
      {"C:\\a\\b\\c\\d\\e.f.g", "C:\\x.y", 8},
      {"\\\\node\\share\\a\\b\\c.d", "D:\\e", 8},
      {"C:\\deep\\er\\file.txt", "relative", 8},
      {"/usr/local/lib/x.so", "/a", 2},
      {"C:\\a\\b\\c.d", "", 8},
  };
  const char* const patterns[] = {"*:\\*.*", "C:\\*", "C:\\.\\*.y", "/*", "*"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " then " + c.after);
    VFileName reused(c.before, c.nameSpace);
    ASSERT_EQ(reused.Descriptorize(), 1);
    reused.Set(VSharedString(c.after), c.nameSpace, false);
    // Assign writes into the text buffer too, unless a copy shares it.
    VFileName assigned(c.before, c.nameSpace);
    ASSERT_EQ(assigned.Descriptorize(), 1);
    {
      const VFileName sharing(assigned);
      assigned.Assign(c.after, c.nameSpace);
      EXPECT_EQ(sharing.GetName().ToStdString(), c.before);
    }
    assigned.Assign(c.before, c.nameSpace);
    assigned.Assign(c.after, c.nameSpace);
    EXPECT_EQ(assigned.GetName().ToStdString(), c.after);
    VFileName fresh(c.after, c.nameSpace);
    fresh.Descriptorize();
    // A copy takes over the parse into space that held a longer one.
    VFileName copied(c.before, c.nameSpace);
    ASSERT_EQ(copied.Descriptorize(), 1);
    copied = fresh;
    for (int number = 1; number <= 14; ++number) {
      int reusedStatus = 0;
      int freshStatus = 0;
      EXPECT_EQ(part(reused, number, &reusedStatus), part(fresh, number, &freshStatus)) << number;
      EXPECT_EQ(reusedStatus, freshStatus) << number;
      EXPECT_EQ(part(copied, number), part(fresh, number)) << number;
      EXPECT_EQ(part(assigned, number), part(fresh, number)) << number;
    }
    for (const char* text : patterns) {
      VFileName pattern(text, c.nameSpace);
      EXPECT_EQ(reused.Compare(pattern, 0x12), fresh.Compare(pattern, 0x12)) << text;
      EXPECT_EQ(copied.Compare(pattern, 0x12), fresh.Compare(pattern, 0x12)) << text;
      EXPECT_EQ(assigned.Compare(pattern, 0x12), fresh.Compare(pattern, 0x12)) << text;
    }
  }
}

TEST(VFileName, Conversion) {
  VFileName unix("/usr/lib/x.so", 9);
  ASSERT_TRUE(unix.ConvertToType(8));
  EXPECT_EQ(unix.GetName(), "usr\\lib\\x.so");
  EXPECT_EQ(unix.GetNameSpace(), 8);
  VFileName same("C:\\a", 8);
  EXPECT_TRUE(same.ConvertToType(-1));
  EXPECT_EQ(same.GetName(), "C:\\a");
  VFileName bad("C:\\a", 3);
  EXPECT_FALSE(bad.ConvertToType(8));
  VFileName empty("", 8);
  EXPECT_FALSE(empty.ConvertToType(0));
  EXPECT_EQ(empty.GetNameSpace(), 0);
}

TEST(VFileName, Components) {
  VFileName name("C:\\a\\b\\c.txt");
  EXPECT_EQ(name.CountComponents(nullptr, true), 2);
  EXPECT_EQ(name.CountComponents(), 2);
  EXPECT_EQ(name.GetPart(13, nullptr, false, true), "a\\b");
  EXPECT_EQ(name.GetComponents(1, false, true, false), "a");
  EXPECT_EQ(name.GetComponents(2, false, true, false), "b");
  EXPECT_EQ(name.GetComponents(3, false, true, false), "");
  EXPECT_EQ(name.GetComponents(0, true, true, false), "");
  EXPECT_EQ(name.GetComponents(2, false, false, false), "b");
  EXPECT_EQ(name.GetComponents(1, true, false, true), "a\\b");
  VFileName deep("C:\\a\\b\\c\\d\\f");
  EXPECT_EQ(deep.GetComponents(3, true, false, false), "a\\b\\c");
  EXPECT_EQ(deep.GetComponents(2, true, false, true), "b\\c\\d");
  EXPECT_EQ(VFileName("/usr/lib/x.so", 9).GetPart(13, nullptr, false, true), "usr/lib");
  EXPECT_EQ(VFileName("a\\b\\c").CountComponents(nullptr, true), 1);
  EXPECT_EQ(VFileName("C:\\data\\*\\x").GetComponentsText(), "*");
  EXPECT_EQ(VFileName("C:\\data\\y\\x").GetComponentsText(), "");
  EXPECT_EQ(VFileName("C:\\data\\*\\.\\x").GetComponentsText(), "*");
  bool dot = false;
  EXPECT_EQ(VFileName("C:\\data\\.\\x").CountComponents(&dot), 1);
  EXPECT_TRUE(dot);
  EXPECT_EQ(VFileName("C:\\f").CountComponents(&dot), 0);
  EXPECT_FALSE(dot);
}

TEST(VFileName, CountPathComponents) {
  int offsets[256];
  bool dot = false;
  EXPECT_EQ(csl::countPathComponents(".\\a", offsets, 8, &dot), -1);
  EXPECT_TRUE(dot);
  EXPECT_EQ(csl::countPathComponents("a\\.\\b", offsets, 8, &dot), 1);
  EXPECT_TRUE(dot);
  EXPECT_EQ(csl::countPathComponents("a\\b\\c", offsets, 8, &dot), 2);
  EXPECT_FALSE(dot);
  EXPECT_EQ(offsets[1], 3);
  EXPECT_EQ(csl::countPathComponents("", offsets, 8, nullptr), -1);
  EXPECT_EQ(csl::countPathComponents("a/b", offsets, 9, nullptr), 1);
  EXPECT_THROW(csl::countPathComponents("a", offsets, 5, nullptr), int);
  std::string many;
  for (int i = 0; i < 257; ++i) many += "a\\";
  expectFileNameError([&] { csl::countPathComponents(many.c_str(), offsets, 8, nullptr); }, 5129);
  EXPECT_EQ(csl::countPathComponents(many.substr(2).c_str(), offsets, 8, nullptr), 256);
}

TEST(VFileName, DisplayText) {
  const std::string fifty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  VSharedString out;
  csl::shortenForDisplay(fifty.c_str(), out, 40, false);
  EXPECT_EQ(out.ToStdString(), fifty.substr(0, 18) + "..." + fifty.substr(31));
  EXPECT_EQ(out.Length(), 40);
  csl::shortenForDisplay("0123456789", out, 40, true);
  EXPECT_EQ(out.ToStdString(), "0123456789" + std::string(30, ' '));
  csl::shortenForDisplay("0123456789", out, 0, false);
  EXPECT_EQ(out, "0123456789");
  VFileName unix("/usr/lib/x.so", 9);
  EXPECT_EQ(unix.GetDisplayText(9).ToStdString(), "/usr/lib/x.so" + std::string(27, ' '));
  EXPECT_EQ(unix.GetDisplayText(8).ToStdString(), "usr\\lib\\x.so" + std::string(28, ' '));
  EXPECT_EQ(unix.GetName(), "/usr/lib/x.so");
}

TEST(VFileName, SpecialForms) {
  VFileName drive("C:\\x");
  EXPECT_EQ(drive.GetPart(12, nullptr, false, true, true), "C:");
  EXPECT_EQ(drive.GetPart(12, nullptr, false, true, false), "C");
  EXPECT_EQ(VFileName("$SYSST$:\\a\\b").GetPart(12, nullptr, false, true), "$SYSST$");
  EXPECT_EQ(VFileName("relative").GetPart(12, nullptr, false, true), "");
  csl::clearVolumePathCacheForTest();
  EXPECT_EQ(VFileName("/proc/self/status", 9).GetPart(12, nullptr, false, true, true), "/proc");
  EXPECT_TRUE(csl::isCatalogName(*std::make_unique<VFileName>("$CAT$:\\job\\1")));
  EXPECT_FALSE(csl::isCatalogName(*std::make_unique<VFileName>("$cat$:\\job\\1")));
}

TEST(VFileName, TooManyDelimitersAreLogged) {
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scoped(&logger);
  VFileName name(std::string(256, '\\'), 0);
  EXPECT_EQ(name.Descriptorize(), -1);
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("8059"), std::string::npos);
  EXPECT_NE(logger.texts[0].find("FNAM"), std::string::npos);
  EXPECT_NE(logger.texts[0].find("255"), std::string::npos);
  EXPECT_EQ(logger.severities[0], 3);
}

TEST(VFileName, CompactFormRefusesWhatItCannotHold) {
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scoped(&logger);
  std::string deep = "C:\\";
  for (int i = 0; i < 128; ++i) deep += "d\\";
  VFileName name(deep + "f");
  EXPECT_FALSE(name.ConvertToType(119));
  EXPECT_EQ(name.GetName(), (deep + "f").c_str());
  EXPECT_EQ(name.GetNameSpace(), 8);
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("\"8059\""), std::string::npos);
  EXPECT_NE(logger.texts[0].find("FNAM"), std::string::npos);
  // The file section holds at most three elements in the compact form.
  VFileName compact("C:\\a\\f.e");
  ASSERT_TRUE(compact.ConvertToType(119));
  EXPECT_GT(compact.SetPart(10, "x"), 0);
  const std::string before = compact.GetName().ToStdString();
  EXPECT_LT(compact.SetPart(15, "y"), 0);
  EXPECT_EQ(compact.GetName().ToStdString(), before);
  expectFileNameError([&] { compact.SetPart(15, "y", true); }, msg::kInternalError);
}

TEST(VFileName, MatchingOperations) {
  VFileName report("C:\\data\\report.doc");
  VFileName all("C:\\data\\*.*"), txt("C:\\data\\*.txt"), upper("c:\\DATA\\REPORT.DOC"),
      rep("C:\\data\\rep*");
  EXPECT_TRUE(report.Compare(all, 0));
  EXPECT_FALSE(report.Compare(txt, 0));
  EXPECT_TRUE(report.Compare(upper, 0));
  EXPECT_TRUE(report.Compare(rep, 0));
  EXPECT_TRUE(report.Compare(txt, csl::kCompareNoFile));
  VFileName anyDepth("C:\\data\\.\\*.doc"), below("C:\\data\\.\\");
  VFileName deep("C:\\data\\x\\y\\a.doc"), deepDir("C:\\data\\x\\y\\");
  EXPECT_TRUE(deep.Compare(anyDepth, 0));
  EXPECT_FALSE(deep.Compare(below, 0));
  EXPECT_TRUE(deepDir.Compare(below, 0));
  VFileName home("/home/*/x", 9), ann("/home/Ann/x", 9), annUpper("/HOME/ann/x", 9);
  EXPECT_TRUE(ann.Compare(home, 0));
  EXPECT_FALSE(annUpper.Compare(home, 0));
  VFileName bad("x", 3);
  EXPECT_FALSE(report.Compare(bad, 0));
  EXPECT_EQ(report.ComparePart(14, bad), -999);
  EXPECT_EQ(report.CompareOrder(bad, 0), -999);
}

TEST(VFileName, PartComparisonsAndOrder) {
  VFileName a("C:\\a\\b.txt"), noVolume("a\\b.txt"), d("D:\\a\\b.txt"), star("C:\\a\\*.txt");
  EXPECT_EQ(a.ComparePart(6, noVolume), 1);
  EXPECT_EQ(noVolume.ComparePart(6, a), -1);
  EXPECT_EQ(noVolume.ComparePart(6, noVolume), 0);
  EXPECT_EQ(a.ComparePart(6, d), 1);
  EXPECT_EQ(a.ComparePart(12, d), 1);
  EXPECT_EQ(a.ComparePart(14, star), 0);
  EXPECT_EQ(a.ComparePart(7, star), 0);
  VFileName dir("C:\\a\\b"), file("C:\\a\\b\\c.txt");
  EXPECT_GT(dir.CompareOrder(file, 0), 0);  // the other (file) sorts after
  EXPECT_LT(file.CompareOrder(dir, 0), 0);
  EXPECT_EQ(file.GetName(), "C:\\a\\b\\c.txt");
  EXPECT_EQ(dir.GetName(), "C:\\a\\b");
}

TEST(VFileName, DirectoryRelations) {
  VFileName name("C:\\a\\b\\f");
  VFileName ancestor("C:\\a\\g"), same("C:\\a\\b\\g"), other("C:\\x\\g");
  EXPECT_EQ(name.GetDirectoryRelation(ancestor), 2);
  EXPECT_EQ(name.GetDirectoryRelation(same), 1);
  EXPECT_EQ(name.GetDirectoryRelation(other), 0);

  VFileName inside("C:\\a\\b\\c\\f.txt");
  VFileName folderAsFile("C:\\a\\b"), folder("C:\\a\\"), wrongFolder("C:\\x\\"),
      wrongChild("C:\\a\\z");
  VFileName wildChild("C:\\a\\?");
  EXPECT_TRUE(inside.IsWithinDirectoryOf(folderAsFile));
  EXPECT_TRUE(inside.IsWithinDirectoryOf(folder));
  EXPECT_FALSE(inside.IsWithinDirectoryOf(wrongFolder));
  EXPECT_FALSE(inside.IsWithinDirectoryOf(wrongChild));
  EXPECT_TRUE(inside.IsWithinDirectoryOf(wildChild));
  EXPECT_FALSE(folderAsFile.IsWithinDirectoryOf(inside));

  VFileName cut("C:\\a\\b\\c\\f.txt");
  EXPECT_GT(cut.CutToChildOf(folder), 0);
  EXPECT_EQ(cut.GetName(), "C:\\a\\b");
  VFileName shallow("C:\\f.txt");
  EXPECT_EQ(shallow.CutToChildOf(folder), 0);
  EXPECT_EQ(shallow.GetName(), "C:\\f.txt");
  VFileName compact("C:\\a\\b\\c\\f.txt");
  ASSERT_TRUE(compact.ConvertToType(119));
  EXPECT_GT(compact.CutToChildOf(folder), 0);
  ASSERT_TRUE(compact.ConvertToType(8));
  EXPECT_EQ(compact.GetName(), "C:\\a\\b");
}

}  // namespace
