// SharePoint selection paths: the type table, element parsing, the element
// questions of browsing and display, splitting and joining, and the "%2f"
// escaping of names.
#include "agent/config/sharepoint_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorm::sharepoint_paths_test {

TEST(SharePointTypeTable, FourteenRowsWithTheirFlagsAndTheFirstRowOfATagWinning) {
  const std::vector<SharePointObjectType>& rows = sharePointObjectTypes();
  ASSERT_EQ(rows.size(), 14u);
  std::vector<int32_t> ids;
  for (const SharePointObjectType& row : rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 101, 102, 103, 104}));
  EXPECT_STREQ(rows[10].displayText, "Central Administration");
  EXPECT_STREQ(rows[12].className, "Lists");

  struct Case {
    int32_t id;
    bool object;
    bool isVirtual;
  };
  const Case cases[] = {{1, false, false},   {2, true, false},   {3, true, false},
                        {4, true, false},    {7, true, false},   {8, false, false},
                        {101, false, false}, {102, false, true}, {103, false, true},
                        {104, false, true},  {0, false, false},  {105, false, false},
                        {10, false, false},  {-1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(sharePointTypeIsObject(c.id), c.object);
    EXPECT_EQ(sharePointTypeIsVirtual(c.id), c.isVirtual);
  }

  EXPECT_EQ(sharePointTypeFromTag("DOC"), 2);  // not the document version
  EXPECT_EQ(sharePointTypeFromTag("DEFWEB"), 104);
  EXPECT_EQ(sharePointTypeFromTag("doc"), 0);  // tags compare exactly
  EXPECT_EQ(sharePointTypeFromTag(""), 0);
}

TEST(SharePointElements, ParseNameTypeAndExtension) {
  struct Case {
    std::string text;
    int32_t type;
    std::string name;
    std::string extension;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"Shared%20Docs.$TYPE_LIST$", 5, "Shared Docs", "", "Shared Docs"},
      // Without a known type nothing is decoded.
      {"Shared%20Docs", 0, "Shared%20Docs", "", "Shared%20Docs"},
      {"report.$TYPE_DOC$tar_gz", 2, "report", "tar.gz", "report.tar.gz"},
      {"row%2A.$TYPE_LISTITEM$a_b_c", 3, "row*", "a.b.c", "row*.a.b.c"},
      {"web.$TYPE_SYSFILE$config", 7, "web", "config", "web.config"},
      // Only documents, list items and system files carry an extension.
      {"Archive%41.$TYPE_FOLDER$zip", 1, "ArchiveA", "", "ArchiveA"},
      {"x%20y.$TYPE_NOTATAG$ext", 0, "x%20y", "", "x%20y"},
      {"x%20y.$TYPE_LIST", 0, "x%20y", "", "x%20y"},
      {"$SPSCHEMA$", 105, "$SPSCHEMA$", "", "$SPSCHEMA$"},
      {"$SPVSADMIN$.$TYPE_VS$", 101, "$SPVSADMIN$", "", "$SPVSADMIN$"},
      {"", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SharePointPathElement parsed = parseSharePointElement(c.text);
    EXPECT_EQ(parsed.type, c.type);
    EXPECT_EQ(parsed.name, c.name);
    EXPECT_EQ(parsed.extension, c.extension);
    EXPECT_EQ(parsed.displayText(), c.display);
    EXPECT_EQ(sharePointElementName(c.text), c.name);
    EXPECT_EQ(sharePointElementDisplayText(c.text), c.display);
  }
}

TEST(SharePointElements, ContainerSchemaLocalizedAndWildcardQuestions) {
  struct Case {
    std::string text;
    bool container;
    bool notSchema;
    bool localized;
    std::string wildcard;
  };
  const std::vector<Case> cases = {
      {"$SPSCHEMA$", true, false, false, "$SPSCHEMA$"},
      {"plain", true, true, false, "plain.$TYPE_*"},
      {"*.*", true, true, false, "*.*"},
      {"report.$TYPE_DOC$txt", false, true, false, "report.$TYPE_DOC$txt"},
      {"v2.$TYPE_DOC$", false, true, false, "v2.$TYPE_DOC$"},
      {"item.$TYPE_LISTITEM$", false, true, false, "item.$TYPE_LISTITEM$"},
      {"Lists.$TYPE_LISTS$", true, true, true, "Lists.$TYPE_LISTS$"},
      {"Files.$TYPE_SYSFILES$", true, true, true, "Files.$TYPE_SYSFILES$"},
      {"Default.$TYPE_DEFWEB$", true, true, true, "Default.$TYPE_DEFWEB$"},
      {"$SPVSADMIN$.$TYPE_VS$", true, true, true, "$SPVSADMIN$.$TYPE_VS$"},
      {"portal.$TYPE_VS$", true, true, false, "portal.$TYPE_VS$"},
      // An unknown tag is a plain name to the wildcard.
      {"x.$TYPE_NOPE$", true, true, false, "x.$TYPE_NOPE$.$TYPE_*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSharePointContainer(c.text), c.container);
    EXPECT_EQ(isNotSharePointSchema(c.text), c.notSchema);
    EXPECT_EQ(isLocalizedSharePointElement(c.text), c.localized);
    EXPECT_EQ(addSharePointTypeWildcard(c.text), c.wildcard);
  }
}

TEST(SharePointPaths, SplitAtEverySeparatorKeepingEmptyParts) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(splitAtSeparators("a\\b\\"), (Parts{"a", "b", ""}));
  EXPECT_EQ(splitAtSeparators(""), (Parts{""}));
  EXPECT_EQ(splitAtSeparators("a"), (Parts{"a"}));
  EXPECT_EQ(splitAtSeparators("\\\\a"), (Parts{"", "", "a"}));
  // "/" is data inside a name, never a separator.
  EXPECT_EQ(splitAtSeparators("a/b\\c"), (Parts{"a/b", "c"}));
}

TEST(SharePointPaths, NormalizedAsNamesOrDisplayTexts) {
  const std::string path =
      "$SPVSADMIN$.$TYPE_VS$\\Site%20A.$TYPE_SITE$\\Shared%20Docs\\report.$TYPE_DOC$tar_gz";
  const std::vector<SharePointPathElement> elements = splitSharePointPath(path);
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[1].type, 9);
  EXPECT_EQ(elements[2].type, 0);
  EXPECT_EQ(normalizeSharePointPath(path, false), "$SPVSADMIN$\\Site A\\Shared%20Docs\\report");
  EXPECT_EQ(normalizeSharePointPath(path, true),
            "$SPVSADMIN$\\Site A\\Shared%20Docs\\report.tar.gz");
  EXPECT_EQ(joinSharePointElements({}, true), "");
  EXPECT_EQ(normalizeSharePointPath("", false), "");
}

TEST(SharePointNames, SlashEscapedAsPercent2fAndDecodedOnlyWhenPresent) {
  struct Case {
    std::string text;
    bool encode;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Q1/Q2 100%", true, "Q1%2fQ2 100%25"},
      {"Q1%2fQ2 100%25", false, "Q1/Q2 100%"},
      // Without a slash nothing is escaped, '%' included.
      {"100% done", true, "100% done"},
      // Decoding looks for the lower-case escape of "/" only.
      {"Q1%2FQ2%20x", false, "Q1%2FQ2%20x"},
      {"a%20b", false, "a%20b"},
      {"a%20b%2fc", false, "a b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(convertSharePointNameEscapes(c.text, c.encode), c.expected);
  }
  const std::string name = "Plans/2024 50%";
  EXPECT_EQ(convertSharePointNameEscapes(convertSharePointNameEscapes(name, true), false), name);

  EXPECT_EQ(sharePointElementDecodedName("Q1%2fQ2"), "Q1/Q2");
  EXPECT_EQ(sharePointElementDecodedName("*"), "*");
}

}  // namespace vorm::sharepoint_paths_test
