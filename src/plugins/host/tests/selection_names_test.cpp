#include "plugins/host/selection_names.h"

#include <gtest/gtest.h>

#include <string>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "ovccl/testing/test_support.h"

namespace {

std::string runPython(const char* program) {
  ovccl_test::TempFolder folder;
  const auto result =
      ovccl_test::runCommand(folder, std::string("/usr/bin/python3 -c '") + program + "'", "");
  EXPECT_EQ(result.status, 0);
  return result.output;
}

TEST(SelectionNames, EscapeOfEveryByteMatchesAnIndependentRuleAndRoundTrips) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string expected = runPython(
      "import sys; s=bytes(range(256)); "
      "sys.stdout.buffer.write(b\"\".join(b\"^%02x\" % c if 1 <= c <= 31 or "
      "chr(c) in \"\\\",-/#^*:.?\" else bytes([c]) for c in s))");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(escapeSelectionName(all), expected);
  EXPECT_EQ(unescapeSelectionName(escapeSelectionName(all)), all);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"^2E^2e", ".."}, {"^", "^"}, {"^4", "^4"}, {"^zz", "^zz"}, {"a^41b", "aAb"}};
  for (const auto& c : cases) EXPECT_EQ(unescapeSelectionName(c.in), c.out) << c.in;
}

TEST(SelectionNames, ExchangeVssNameKindsAndTypes) {
  struct Case {
    const char* name;
    int kind;
    int type;
    const char* display;
    const char* vssName;
  } cases[] = {
      {"SRV1.$server_name$", 0, 23, "SRV1", ""},
      {"SRV1.$SERVER_END$", 1, 23, "", "$EXCHANGEVSS$:"},
      {"SRV1.$server_defer$", 2, 26, "", "$EXCHANGEVSS$:"},
      {"SG1.$sg_name$", 3, 24, "SG1", ""},
      {"SG1.$sg_end$", 4, 24, "", "SG1"},
      {"SG1.$sg_defer$", 5, 27, "", "SG1"},
      {"DB1.$db_name$", 6, 25, "DB1", ""},
      {"DB1.$db_end$", 7, 25, "", "DB1"},
      {"DB1.$db_defer$", 8, 28, "", "DB1"},
      {"file.txt", 9, 69, "", ""},
      {"", 9, 69, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchangeVssNameKind(c.name), c.kind);
    EXPECT_EQ(exchangeVssObjectType(c.name), c.type);
    EXPECT_EQ(exchangeVssDisplayName(c.name), c.display);
    EXPECT_EQ(exchangeVssName(c.name), c.vssName);
  }
  EXPECT_EQ(exchangeVssRoot(), "$EXCHANGEVSS$:");
  EXPECT_TRUE(isExchangeVssRoot("$EXCHANGEVSS$:\\"));
  EXPECT_FALSE(isExchangeVssRoot("$EXCHANGEVSS$:"));
  EXPECT_TRUE(isExchange2010Root("$EXCHANGE2010$:\\"));
  EXPECT_FALSE(isExchange2010Root("$exchange2010$:\\"));
  EXPECT_EQ(exchangeVssSearchPattern(23, "$EXCHANGEVSS$:"), "$EXCHANGEVSS$:\\*.$server_*");
  EXPECT_EQ(exchangeVssSearchPattern(25, "$EXCHANGEVSS$:\\S"), "$EXCHANGEVSS$:\\S\\.\\*.$db_*");
  EXPECT_EQ(exchangeVssSearchPattern(26, "x"), "");
}

TEST(SelectionNames, ExchangeMapiObjectType) {
  const std::string archive = std::string("Jo Smith") + "22ead0a1-1831-4868-965c-2b7b3168fd95";
  struct Case {
    std::string location;
    std::string display;
    int type;
    const char* archiveName;
  } cases[] = {
      {"$EXCHMAPI$:\\", "public folders", 51, ""},
      {"$EXCHMAPI$:\\", "Recipients", 52, ""},
      {"$EXCHMAPI$:\\Recipients", "Jo", 49, ""},
      {"$EXCHMAPI$:\\recipients", "Jo", 48, ""},
      {"$EXCHMAPI$:\\Recipients\\Jo", archive + "\\Inbox", 47, "Jo Smith"},
      {"$EXCHMAPI$:\\Recipients\\Jo", "Inbox", 48, ""},
      {"$EXCHMAPI$:\\Recipients\\Jo\\Inbox", archive, 48, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location + " / " + c.display);
    std::string name;
    EXPECT_EQ(exchangeMapiObjectType(c.location, c.display, &name), c.type);
    EXPECT_EQ(name, c.archiveName);
    EXPECT_EQ(exchangeMapiObjectType(c.location, c.display, nullptr), c.type);
  }
}

TEST(SelectionNames, RecipientsPathsAndSqlDefaultInstance) {
  EXPECT_EQ(normalizeExchangeRecipientsPath("$EXCHMAPI$:\\Srv\\recipients\\Jo"),
            "$EXCHMAPI$:\\Srv\\recipients\\CN=Jo");
  EXPECT_EQ(normalizeExchangeRecipientsPath("$EXCHMAPI$:\\Srv\\Public Folders\\Jo"),
            "$EXCHMAPI$:\\Srv\\Public Folders\\Jo");
  EXPECT_EQ(normalizeExchangeRecipientsPath("C:\\Srv\\Recipients\\Jo"), "C:\\Srv\\Recipients\\Jo");
  EXPECT_TRUE(isDefaultSqlInstanceName("mssqlserver"));
  EXPECT_FALSE(isDefaultSqlInstanceName("MSSQLSERVER2"));
}

TEST(SelectionNames, DpmLevelsAndTheirFailure) {
  std::string container, object, start;
  EXPECT_EQ(splitDpmSelectionPath("$DPM$:\\Srv", container, object, start), 29);
  EXPECT_EQ(object, "Srv");
  EXPECT_EQ(start, "$DPM$:\\");
  EXPECT_EQ(container, "");
  EXPECT_EQ(splitDpmSelectionPath("$DPM$:\\Srv\\Group\\Src", container, object, start), 31);
  EXPECT_EQ(object, "Src");
  EXPECT_EQ(start, "$DPM$:\\Srv\\Group\\");
  EXPECT_EQ(container, "Srv\\Group");
  EXPECT_EQ(splitDpmSelectionPath("$DPM$:\\a\\b\\c\\d\\e\\f", container, object, start), 34);
  for (const char* bad : {"$DPM$:\\", "$DPM$:\\a\\b\\c\\d\\e\\f\\g", "C:\\a"}) {
    try {
      splitDpmSelectionPath(bad, container, object, start);
      ADD_FAILURE() << bad;
    } catch (VI18NError& error) {
      EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kDpmSelectionLevelUnknown);
    }
  }
}

TEST(SelectionNames, ExchangeObjectPathShowsTheMailboxAsItsCommonName) {
  struct Case {
    const char* path;
    int level;
    bool component;
    const char* result;
  } cases[] = {
      {"$EXCHMAPI$:\\Recipients\\CN=Jo Smith,OU=Sales\\Inbox", 1, false,
       "$EXCHMAPI$:\\Recipients\\Jo Smith (Sales)\\Inbox"},
      {"$EXCHMAPI$:\\Recipients\\CN=Jo Smith,OU=Sales\\Inbox", 1, true, "Jo Smith (Sales)"},
      {"$EXCHMAPI$:\\Srv\\Recipients\\CN=Jo", 0, true, "Jo"},
      {"$EXCHMAPI$:\\Srv\\Recipients\\CN=Jo", 1, false, "$EXCHMAPI$:\\Srv\\Recipients\\CN=Jo"},
      {"$EXCHMAPI$:\\Public Folders\\CN=Jo", 1, false, "$EXCHMAPI$:\\Public Folders\\CN=Jo"},
      {"$EXCHMAPI$:\\Recipients", 1, false, "$EXCHMAPI$:\\Recipients"},
      {"C:\\Recipients\\CN=Jo", 1, false, "C:\\Recipients\\CN=Jo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(buildExchangeObjectPath(c.path, c.level, c.component, ""), c.result) << c.path;
}

TEST(SelectionNames, SqlSelectionAttributes) {
  auto attribute = makeSqlBrowseObjectAttribute("$sql2012$:\\Instance=QQ==\\Database=RA==");
  EXPECT_EQ(getAttributeValue(*attribute), "A");
  EXPECT_EQ(getDatabaseAttribute(*attribute), "D");
  auto other = makeSqlBrowseObjectAttribute("C:\\Instance=QQ==");
  EXPECT_EQ(getAttributeValue(*other), "");
  EXPECT_TRUE(other->Entries().empty());
  using Plugins::sql_helper::ParseSQLDatabaseSelectionForUI;
  EXPECT_TRUE(ParseSQLDatabaseSelectionForUI(
      "a", {"$SQL2012$:\\Instance=QQ==\\Database=RA==", "$SQL2012$:\\Instance=QQ=="}));
  EXPECT_FALSE(ParseSQLDatabaseSelectionForUI("a", {"$SQL2012$:\\Instance=Qg=="}));
  EXPECT_FALSE(ParseSQLDatabaseSelectionForUI("a", {"C:\\x"}));
  std::string text;
  assignBstr(text, L"K\u00f6ln");
  EXPECT_EQ(text, "K\xc3\xb6ln");
}

}  // namespace
