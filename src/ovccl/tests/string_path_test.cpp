#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ovccl/path_utils.h"
#include "ovccl/string_utils.h"
#include "ovccl/testing/test_support.h"

namespace ovccl {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(StringTest, CaseInsensitiveComparison) {
  struct Row {
    const char* a;
    const char* b;
    int expected;
  };
  const Row rows[] = {{"abc", "ABD", -1}, {"ab", "AB", 0},    {"ab", "abc", -1},  {"abc", "ab", 1},
                      {"", "", 0},        {"\xe9", "Z", 1},   {"a\xe9", "AZ", 1}, {"Z", "\xe9", -1},
                      {"[", "a", 1},      {"\xe9", "\xc9", 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " / " + r.b);
    EXPECT_EQ(sign(string::icompare(std::string(r.a), std::string(r.b))), r.expected);
    EXPECT_EQ(sign(string::icompare(r.a, std::string(r.b))), r.expected);
    EXPECT_EQ(sign(string::icompare(std::string(r.a), r.b)), r.expected);
    EXPECT_EQ(sign(string::icompare(r.a, r.b)), r.expected);
  }
  EXPECT_EQ(string::icompare(static_cast<const char*>(nullptr), ""), 0);
  EXPECT_LT(string::icompare(nullptr, "a"), 0);
  EXPECT_TRUE(string::CaseInsensitiveCompare()("alpha", "BETA"));
  EXPECT_FALSE(string::CaseInsensitiveCompare()("Alpha", "aLPHA"));
  EXPECT_EQ(string::ifind("C:\\Program Files\\X", "program"), 3u);
  EXPECT_EQ(string::ifind("abc", ""), std::string::npos);
  EXPECT_EQ(string::ifind("abc", "abcd"), std::string::npos);
  EXPECT_EQ(string::ifind("aXbxc", "XC"), 3u);
}

TEST(StringTest, TrimmingAndLeadingRuns) {
  EXPECT_EQ(trim(" \t\r\na b \n"), "a b");
  EXPECT_EQ(trimLeft("  a "), "a ");
  EXPECT_EQ(trimRight("xxaxx", "x"), "xxa");
  EXPECT_EQ(trimRight("xxx", "x"), "");
  EXPECT_EQ(trimRight("abc", ""), "abc");
  std::string t = "--a--";
  trim(t, "-");
  EXPECT_EQ(t, "a");
  t = "----";
  trimLeft(t, "-");
  EXPECT_EQ(t, "");
  t = "ab";
  trimLeft(t, "");
  EXPECT_EQ(t, "ab");
  std::string digits = "123";
  keepLeading(digits, "0123456789");
  EXPECT_EQ(digits, "123");
  digits = "12a3";
  keepLeading(digits, "0123456789");
  EXPECT_EQ(digits, "12");
  digits = "12";
  keepLeading(digits, "");
  EXPECT_EQ(digits, "");
}

TEST(StringTest, Split) {
  struct Row {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Row rows[] = {{"a,,b,", {"a", "", "b", ""}}, {"", {""}}, {"abc", {"abc"}}, {",", {"", ""}}};
  for (const Row& r : rows) {
    std::vector<std::string> pieces{"kept"};
    split(r.text, ',', pieces);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), r.pieces.begin(), r.pieces.end());
    EXPECT_EQ(pieces, expected) << r.text;
  }
}

TEST(StringTest, Formatting) {
  std::string out = "stale";
  EXPECT_EQ(format(out, "%s-%04d", "x", 7), 6);
  EXPECT_EQ(out, "x-0007");
  EXPECT_EQ(format(out, "%s", ""), 0);
  EXPECT_EQ(out, "");
  out = "stale";
  EXPECT_EQ(format(out, nullptr), -1);
  EXPECT_EQ(out, "");
  const std::string big(5000, 'q');
  EXPECT_EQ(formatString("<%s>", big.c_str()), "<" + big + ">");
}

TEST(PathTest, LongPathForms) {
  struct Row {
    const char* path;
    const char* longForm;
  };
  const Row rows[] = {
      {"C:\\x", "\\\\?\\C:\\x"},
      {"\\\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x"},
      {"relative\\x", "relative\\x"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"\\\\?\\UNC\\srv\\s", "\\\\?\\UNC\\srv\\s"},
      {"/tmp/x", "/tmp/x"},
      {"", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(toLongPath(std::string(r.path)), r.longForm) << r.path;
  }
  EXPECT_EQ(fromLongPath("\\\\?\\C:\\x"), "C:\\x");
  EXPECT_EQ(fromLongPath("\\\\?\\UNC\\srv\\share\\x"), "\\\\srv\\share\\x");
  EXPECT_EQ(fromLongPath("C:\\x"), "C:\\x");
  EXPECT_EQ(toLongPath(std::wstring(L"C:\\x")), L"\\\\?\\C:\\x");
  EXPECT_EQ(toLongPath(std::wstring(L"\\\\srv\\s")), L"\\\\?\\UNC\\srv\\s");
  EXPECT_EQ(toLongPath(std::wstring(L"\\\\?\\UNC\\srv\\s")), L"\\\\?\\UNC\\srv\\s");
}

TEST(PathTest, NormaliseAndJoin) {
  struct Row {
    const char* path;
    const char* separator;
    const char* expected;
  };
  const Row rows[] = {
      {"C:\\a\\\\\\b", "", "C:\\a\\b"},
      {"\\\\srv\\\\share", "\\", "\\\\srv\\share"},
      {"\\\\?\\C:\\a\\\\b", "", "\\\\?\\C:\\a\\b"},
      {"\\\\?\\Volume{1}\\\\x", "", "Volume{1}\\x"},
      {"\\\\?\\UNC\\srv\\\\s", "", "\\\\?\\UNC\\srv\\s"},
      {"a//b///c", "/", "a/b/c"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(normalizePath(r.path, r.separator), r.expected) << r.path;
  }
  EXPECT_EQ(joinPath("C:\\dir\\", "\\file", ""), "C:\\dir\\file");
  EXPECT_EQ(joinPath("", "", ""), "\\");
  EXPECT_EQ(joinPath("", "", "/"), "/");
  EXPECT_EQ(joinPath("", "x", ""), "\\x");
  EXPECT_EQ(joinPath("C:", "", ""), "C:\\");
  EXPECT_EQ(joinPath("/var/lib", "/x", kHostPathSeparator), "/var/lib/x");
  EXPECT_EQ(addTrailingSeparator("C:\\d", ""), "C:\\d\\");
  EXPECT_EQ(addTrailingSeparator("C:\\d\\", ""), "C:\\d\\");
  EXPECT_EQ(addTrailingSeparator("", "/"), "/");
  EXPECT_EQ(removeTrailingSeparator("C:\\"), "C:");
  EXPECT_EQ(removeTrailingSeparator("C:\\dir\\\\"), "C:\\dir");
  EXPECT_EQ(removeTrailingSeparator("C:\\dir"), "C:\\dir");
  EXPECT_EQ(removeTrailingSeparator(""), "");
}

TEST(PathTest, DotMarkers) {
  EXPECT_EQ(appendDotMarker("C:\\dir", false), "C:\\dir\\.\\");
  EXPECT_EQ(appendDotMarker("C:\\dir\\", false), "C:\\dir\\.\\");
  EXPECT_EQ(appendDotMarker("C:\\dir\\.\\", false), "C:\\dir\\.\\");
  EXPECT_EQ(appendDotMarker("/dir/./", true), "/dir/./");
  EXPECT_EQ(appendDotMarker("/dir", true), "/dir/./");
  EXPECT_EQ(removeDotMarker("C:\\dir\\.\\*.*", false), "C:\\dir\\*.*");
  EXPECT_EQ(removeDotMarker("/dir/./x", true), "/dir/x");
  EXPECT_EQ(removeDotMarker("C:\\dir\\x", false), "C:\\dir\\x");
  EXPECT_EQ(allFilesPattern("C:\\dir"), "C:\\dir\\.\\*.*");
  EXPECT_EQ(allFilesPattern("C:\\dir\\.\\"), "C:\\dir\\.\\*.*");
}

TEST(PathTest, Classification) {
  struct Row {
    const char* path;
    bool uncShareRoot;
    bool root;
    bool relative;
  };
  const Row rows[] = {
      {"\\\\server\\share", true, true, false},
      {"\\\\server\\share\\", true, true, false},
      {"\\\\server", false, false, false},
      {"\\\\server\\", false, false, false},
      {"\\\\server\\share\\dir", false, false, false},
      {"\\\\?\\UNC\\server\\share", true, true, false},
      {"\\\\?\\UNC\\server\\share\\dir", false, false, false},
      {"C:", false, true, false},
      {"C:\\", false, true, false},
      {"\\\\?\\C:\\", false, true, false},
      {"C:\\dir", false, false, false},
      {"dir\\x", false, false, true},
      {"\\dir", false, false, true},
      {"", false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(isUNCShareRoot(r.path), r.uncShareRoot);
    EXPECT_EQ(isRootPath(r.path), r.root);
    EXPECT_EQ(isRelativePath(r.path), r.relative);
  }
  EXPECT_TRUE(isGlobalRootDevicePath("\\\\?\\globalroot\\device\\HarddiskVolume1\\x"));
  EXPECT_FALSE(isGlobalRootDevicePath("\\\\?\\GLOBALROOT\\Devic"));
  EXPECT_TRUE(isShadowCopyPath("\\\\?\\GLOBALROOT\\Device\\harddiskvolumeshadowcopy12\\x"));
  EXPECT_FALSE(isShadowCopyPath("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x"));
  EXPECT_TRUE(hasWildcards("a*"));
  EXPECT_TRUE(hasWildcards("a?b"));
  EXPECT_FALSE(hasWildcards("ab"));
}

TEST(PathTest, HostFileSystem) {
  ovccl_test::TempFolder folder;
  const std::string file = folder / "f.txt";
  ovccl_test::writeFile(file, "x");
  EXPECT_TRUE(fileExists(file));
  EXPECT_TRUE(fileExists(folder.path()));
  EXPECT_FALSE(fileExists(folder / "missing"));
  EXPECT_FALSE(fileExists(""));
  EXPECT_FALSE(fileExists(folder / "bad\xff"));

  struct stat info;
  ASSERT_TRUE(setFileAttributes(file, kFileAttributeReadOnly));
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  ASSERT_TRUE(setFileAttributes(file, 0x80));
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  EXPECT_FALSE(setFileAttributes((folder / "missing"), 0));
  EXPECT_FALSE(setFileAttributes("", 0));
}

}  // namespace
}  // namespace ovccl
