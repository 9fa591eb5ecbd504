#include "csl/file_name_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace csl {
namespace {

using Sections = std::vector<std::vector<std::string>>;

Sections parse(const std::string& text, int nameSpace) {
  auto block = std::make_unique<FileNamePartBlock>();
  EXPECT_EQ(buildPartDescriptor(*block, text, nameSpace, 0), 1) << text;
  Sections out(4);
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < block->sections[s].count; ++i) {
      const auto& e = block->sections[s].elements[i];
      out[s].push_back(text.substr(e.offset, e.length));
    }
  }
  return out;
}

std::string render(const std::string& text, int from, int to) {
  auto block = std::make_unique<FileNamePartBlock>();
  EXPECT_EQ(buildPartDescriptor(*block, text, from, 0), 1);
  std::string out;
  int length = renderFromDescriptor(out, to, *block, text);
  EXPECT_EQ(length, static_cast<int>(out.size()));
  return out;
}

struct ParseCase {
  std::string text;
  int nameSpace;
  Sections sections;     // node, volume, directory, file
  std::string rendered;  // in the same name space
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << "\"" << c.text << "\" in " << c.nameSpace;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ParsesAndRendersBack) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parse(c.text, c.nameSpace), c.sections) << c.text;
  EXPECT_EQ(render(c.text, c.nameSpace, c.nameSpace), c.rendered);
}

const std::string kDevice = "\\\\?\\GLOBALROOT\\Device\\";

INSTANTIATE_TEST_SUITE_P(
    NameSpaces, ParseTable,
    ::testing::Values(
        ParseCase{"C:\\dir\\sub\\file.txt",
                  8,
                  {{}, {"C"}, {"dir", "sub"}, {"file", "txt"}},
                  "C:\\dir\\sub\\file.txt"},
        ParseCase{"\\\\server\\share\\dir\\f.txt",
                  8,
                  {{}, {"\\\\server\\share"}, {"dir"}, {"f", "txt"}},
                  "\\\\server\\share\\dir\\f.txt"},
        ParseCase{
            "\\\\server\\share", 8, {{}, {"\\\\server\\share"}, {}, {}}, "\\\\server\\share\\"},
        ParseCase{kDevice + "HarddiskVolume3\\a\\b.c",
                  8,
                  {{}, {kDevice + "HarddiskVolume3"}, {"a"}, {"b", "c"}},
                  kDevice + "HarddiskVolume3\\a\\b.c"},
        ParseCase{
            kDevice + "HarddiskVolumeShadowCopy3\\a\\b.c",
            8,
            {{}, {"\\\\?\\GLOBALROOT"}, {"Device", "HarddiskVolumeShadowCopy3", "a"}, {"b", "c"}},
            kDevice + "HarddiskVolumeShadowCopy3\\a\\b.c"},
        ParseCase{"node\"user pass\"::C:\\file.txt",
                  8,
                  {{"node", "user", "pass"}, {"C"}, {}, {"file", "txt"}},
                  "node\"user pass\"::C:\\file.txt"},
        ParseCase{"node\"user pass\"::C:\\file.txt",
                  0,
                  {{"node", "user", "pass"}, {"C"}, {}, {"file", "txt"}},
                  "node\"user pass\"::C:\\file.txt"},
        ParseCase{"node::C:\\f", 8, {{"node"}, {"C"}, {}, {"f"}}, "node::C:\\f"},
        ParseCase{"C:\\dir\\a:stream", 8, {{}, {"C"}, {"dir"}, {"a:stream"}}, "C:\\dir\\a:stream"},
        ParseCase{"C:file", 8, {{}, {"C"}, {}, {"file"}}, "C:\\file"},
        ParseCase{".profile", 0, {{}, {}, {}, {".profile"}}, ".profile"},
        ParseCase{".profile", 8, {{}, {}, {}, {".profile"}}, ".profile"},
        ParseCase{"name.", 0, {{}, {}, {}, {"name."}}, "name."},
        ParseCase{"name.", 8, {{}, {}, {}, {"name."}}, "name."},
        ParseCase{"a.b.c", 8, {{}, {}, {}, {"a.b", "c"}}, "a.b.c"},
        ParseCase{"C:\\dir\\", 8, {{}, {"C"}, {"dir"}, {}}, "C:\\dir\\"},
        ParseCase{"C:/dir/f", 0, {{}, {"C"}, {"dir"}, {"f"}}, "C:\\dir\\f"},
        ParseCase{"C:/dir/f", 8, {{}, {"C"}, {}, {"/dir/f"}}, "C:\\/dir/f"},
        ParseCase{"\\dir\\f", 8, {{}, {}, {"dir"}, {"f"}}, "dir\\f"},
        ParseCase{"/usr/lib/x.so", 9, {{}, {}, {"usr", "lib"}, {"x", "so"}}, "/usr/lib/x.so"},
        ParseCase{"/usr/lib/", 2, {{}, {}, {"usr", "lib"}, {}}, "/usr/lib/"},
        ParseCase{"a\\b/c", 9, {{}, {}, {"a\\b"}, {"c"}}, "/a\\b/c"},
        ParseCase{"", 8, {{}, {}, {}, {}}, ""}, ParseCase{"", 9, {{}, {}, {}, {}}, "/"}));

TEST(FileNameDescriptor, ConvertsBetweenNameSpaces) {
  EXPECT_EQ(render("/usr/lib/x.so", 9, 8), "usr\\lib\\x.so");
  EXPECT_EQ(render("C:\\dir\\sub\\f.txt", 8, 9), "C/dir/sub/f.txt");
  EXPECT_EQ(render("C:\\dir\\f.txt", 8, -1), "C:\\dir\\f.txt");
  EXPECT_EQ(render("\\\\server\\share\\f", 8, 0), "\\\\server\\share:\\f");
  EXPECT_EQ(render("C:\\dir\\file", 8, 119), std::string("\x85\x81\x01"
                                                         "C\x03"
                                                         "dir\x04"
                                                         "file",
                                                         13));
}

TEST(FileNameDescriptor, UnknownNameSpacesFail) {
  auto block = std::make_unique<FileNamePartBlock>();
  for (int ns : {3, 5, 6, 7, 10, 50, 118, 120, 1000}) {
    EXPECT_EQ(buildPartDescriptor(*block, "C:\\a", ns, 0), 0) << ns;
    std::string out;
    EXPECT_EQ(renderFromDescriptor(out, ns, *block, "C:\\a"), -1) << ns;
  }
}

TEST(FileNameDescriptor, TooManyDelimitersFail) {
  auto block = std::make_unique<FileNamePartBlock>();
  EXPECT_EQ(buildPartDescriptor(*block, std::string(255, '\\') + "a", 8, 0), 1);
  EXPECT_EQ(buildPartDescriptor(*block, std::string(256, '\\'), 0, 0), 0);
  std::string many;
  for (int i = 0; i < 256; ++i) many += "a\\";
  EXPECT_EQ(buildPartDescriptor(*block, many, 8, 0), 0);
  EXPECT_EQ(buildPartDescriptor(*block, std::string(256, '/'), 9, 0), 0);
}

TEST(FileNameDescriptor, CompactFormFixtures) {
  const std::string compact(
      "\x85\x81\x01"
      "C\x03"
      "dir\x04"
      "file",
      13);
  EXPECT_EQ(parse(compact, 119), (Sections{{}, {"C"}, {"dir"}, {"file"}}));
  EXPECT_EQ(render(compact, 119, 8), "C:\\dir\\file");
  EXPECT_EQ(render(compact, 119, 119), compact);
  // Invalid headers give a name without parts.
  EXPECT_EQ(parse(std::string("\x80\x80", 2), 119), Sections(4));
  EXPECT_EQ(parse("", 119), Sections(4));
  // A header that promises more than the text holds stops at the end.
  EXPECT_EQ(parse(std::string("\x85\x81\x01"
                              "C",
                              4),
                  119),
            (Sections{{}, {"C"}, {}, {}}));
  // An element running past the end is refused.
  auto block = std::make_unique<FileNamePartBlock>();
  EXPECT_EQ(buildPartDescriptor(*block,
                                std::string("\x84\x80\x05"
                                            "C",
                                            4),
                                119, 0),
            0);
  // Node with an access string and an extension.
  EXPECT_EQ(render("n\"a b\"::C:\\x.t", 0, 119), std::string("\xB6\x80\x01n\x01"
                                                             "a\x01"
                                                             "b\x01"
                                                             "C\x01x\x01t",
                                                             14));
}

TEST(FileNameDescriptor, CompactRefusesWhatTheHeaderCannotHold) {
  std::string deep;
  for (int i = 0; i < 128; ++i) deep += "d\\";
  std::string out;
  auto block = std::make_unique<FileNamePartBlock>();
  ASSERT_EQ(buildPartDescriptor(*block, deep + "f", 8, 0), 1);
  EXPECT_EQ(renderFromDescriptor(out, 119, *block, deep + "f"), -1);
  ASSERT_EQ(buildPartDescriptor(*block, deep.substr(2) + "f", 8, 0), 1);
  EXPECT_GT(renderFromDescriptor(out, 119, *block, deep.substr(2) + "f"), 0);
  const std::string longName = "C:\\" + std::string(256, 'x');
  ASSERT_EQ(buildPartDescriptor(*block, longName, 8, 0), 1);
  EXPECT_EQ(renderFromDescriptor(out, 119, *block, longName), -1);
}

}  // namespace
}  // namespace csl
