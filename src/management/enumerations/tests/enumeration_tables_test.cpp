// Every row of every enumeration, checked against the fixture written from
// the documented tables: a typo in either shows as a disagreement.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "management/enumerations/tests/enumeration_fixture.h"

namespace vorm::enumeration_tests {
namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "sSl_LoCaL": every other letter in capitals.
std::string MixedAscii(std::string text) {
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  return text;
}

std::set<std::string> AcceptedNames(const FixtureEnumeration& e) {
  std::set<std::string> names;
  for (const FixtureRow& row : e.rows) names.insert(row.accepts.begin(), row.accepts.end());
  return names;
}

// Texts close to an accepted name that must not be read as it: blanks around
// it, one character fewer or more, and non-ASCII look-alikes of its letters
// that a Unicode or locale-aware fold would turn into them.
std::vector<std::string> NearMisses(const std::string& name) {
  std::vector<std::string> misses = {name + " ",
                                     " " + name,
                                     name + "x",
                                     "x" + name,
                                     name.substr(0, name.size() - 1),
                                     name.substr(1),
                                     UpperAscii(name) + "\t"};
  struct LookAlike {
    char letter;
    const char* bytes;
  };
  const LookAlike kLookAlikes[] = {
      {'i', "\xC4\xB0"},      // capital I with dot above
      {'i', "\xC4\xB1"},      // dotless i
      {'k', "\xE2\x84\xAA"},  // Kelvin sign
      {'s', "\xC5\xBF"},      // long s
      {'e', "\xC3\x89"},      // capital E acute
      {'e', "\xC9"},          // capital E acute, Latin-1
  };
  for (const LookAlike& l : kLookAlikes) {
    std::size_t at = name.find(l.letter);
    if (at != std::string::npos) misses.push_back(std::string(name).replace(at, 1, l.bytes));
  }
  return misses;
}

// Codes around and between the named ones, and the extremes.
std::vector<std::int32_t> UnnamedCodes(const FixtureEnumeration& e) {
  std::set<std::int32_t> named;
  for (const FixtureRow& row : e.rows) named.insert(row.code);
  std::vector<std::int32_t> codes = {INT32_MIN, -1, INT32_MAX};
  for (std::int32_t c = *named.begin() - 1; c <= *named.rbegin() + 1; ++c) {
    if (!named.count(c)) codes.push_back(c);
  }
  return codes;
}

TEST(EnumerationTables, TheLibraryHasExactlyTheDocumentedEnumerationsAndOperations) {
  const auto& fixture = EnumerationFixture();
  EXPECT_EQ(fixture.size(), 100u);
  EXPECT_EQ(AllEnumerationConverters().size(), fixture.size());
  for (const FixtureEnumeration& e : fixture) {
    SCOPED_TRACE(e.name);
    const EnumerationConverters* c = ConvertersFor(e.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->fromStr != nullptr, e.fromStr);
    EXPECT_EQ(c->toStr != nullptr, e.toStr);
    EXPECT_EQ(c->isKnown != nullptr, e.isKnown);
    EXPECT_EQ(c->fromStrList != nullptr, e.fromStrList);
    EXPECT_EQ(c->toStrList != nullptr, e.toStrList);
    EXPECT_EQ(c->names != nullptr, e.names.has_value());
  }
}

TEST(EnumerationTables, ToStrWritesEachRowsNameAndTheDefaultTextElsewhere) {
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    if (!e.toStr) continue;
    SCOPED_TRACE(e.name);
    const EnumerationConverters& c = *ConvertersFor(e.name);
    for (const FixtureRow& row : e.rows) EXPECT_EQ(c.toStr(row.code), row.writes) << row.code;
    for (std::int32_t code : UnnamedCodes(e)) EXPECT_EQ(c.toStr(code), e.defaultText) << code;
    if (e.fromStr) {
      EXPECT_EQ(c.toStr(e.unrecognised), e.defaultText);
    }
  }
}

TEST(EnumerationTables, FromStrReadsEveryAcceptedNameInAnyAsciiCase) {
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    if (!e.fromStr) continue;
    SCOPED_TRACE(e.name);
    const EnumerationConverters& c = *ConvertersFor(e.name);
    for (const FixtureRow& row : e.rows) {
      for (const std::string& name : row.accepts) {
        EXPECT_EQ(c.fromStr(name), row.code) << name;
        EXPECT_EQ(c.fromStr(UpperAscii(name)), row.code) << name;
        EXPECT_EQ(c.fromStr(MixedAscii(name)), row.code) << name;
      }
    }
  }
}

TEST(EnumerationTables, AnythingButAWholeAcceptedNameGivesTheUnrecognisedCode) {
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    if (!e.fromStr) continue;
    SCOPED_TRACE(e.name);
    const EnumerationConverters& c = *ConvertersFor(e.name);
    const std::set<std::string> accepted = AcceptedNames(e);
    EXPECT_EQ(c.fromStr(""), e.unrecognised);
    EXPECT_EQ(c.fromStr(std::string("\0", 1)), e.unrecognised);
    for (const std::string& name : accepted) {
      for (const std::string& miss : NearMisses(name)) {
        if (accepted.count(miss)) continue;  // "ssl" beside "ssl_noauth" and the like
        EXPECT_EQ(c.fromStr(miss), e.unrecognised) << '"' << miss << '"';
      }
    }
  }
}

TEST(EnumerationTables, WrittenNamesReadBackAsTheirCodes) {
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    if (!e.fromStr || !e.toStr) continue;
    SCOPED_TRACE(e.name);
    const EnumerationConverters& c = *ConvertersFor(e.name);
    for (const FixtureRow& row : e.rows) EXPECT_EQ(c.fromStr(c.toStr(row.code)), row.code);
  }
}

TEST(EnumerationTables, IsKnownAgreesWithTheAcceptedNames) {
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    if (!e.isKnown) continue;
    SCOPED_TRACE(e.name);
    const EnumerationConverters& c = *ConvertersFor(e.name);
    const std::set<std::string> accepted = AcceptedNames(e);
    EXPECT_FALSE(c.isKnown(""));
    for (const std::string& name : accepted) {
      EXPECT_TRUE(c.isKnown(name)) << name;
      EXPECT_TRUE(c.isKnown(UpperAscii(name))) << name;
      for (const std::string& miss : NearMisses(name)) {
        if (!accepted.count(miss)) {
          EXPECT_FALSE(c.isKnown(miss)) << '"' << miss << '"';
        }
      }
    }
  }
}

TEST(EnumerationTables, ListFormsConvertInOrderAndKeepTheLength) {
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    SCOPED_TRACE(e.name);
    const EnumerationConverters& c = *ConvertersFor(e.name);
    if (e.fromStrList) {
      std::vector<std::string> texts = {"no such name"};
      std::vector<std::int32_t> expected = {e.unrecognised};
      for (const FixtureRow& row : e.rows) {
        for (const std::string& name : row.accepts) {
          texts.push_back(UpperAscii(name));
          expected.push_back(row.code);
          texts.push_back("");
          expected.push_back(e.unrecognised);
        }
      }
      std::reverse(texts.begin(), texts.end());
      std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(c.fromStrList(texts), expected);
      EXPECT_TRUE(c.fromStrList({}).empty());
    }
    if (e.toStrList) {
      std::vector<std::int32_t> codes;
      std::vector<std::string> expected;
      for (auto row = e.rows.rbegin(); row != e.rows.rend(); ++row) {
        codes.push_back(row->code);
        expected.push_back(row->writes);
        codes.push_back(-1);
        expected.push_back(e.defaultText);
      }
      EXPECT_EQ(c.toStrList(codes), expected);
      EXPECT_TRUE(c.toStrList({}).empty());
    }
    if (e.names) {
      EXPECT_EQ(c.names(), *e.names);
    }
  }
}

}  // namespace
}  // namespace vorm::enumeration_tests
