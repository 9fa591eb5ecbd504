// The converters fold with the classic rules whatever locale the process has
// set, and they can run on many threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <latch>
#include <locale>
#include <thread>

#include "management/enumerations/tests/enumeration_fixture.h"

namespace vorm::enumeration_tests {
namespace {

// A character-type facet that folds the way a Turkish Latin-5 locale does
// ('I' to a dotless i) and folds Latin-1 capitals, as a locale-aware
// converter would pick up from the global locale.
class ForeignFoldingCtype : public std::ctype<char> {
 protected:
  char do_tolower(char c) const override {
    if (c == 'I') return '\xFD';
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xC0 && byte <= 0xDE) return static_cast<char>(byte + 0x20);
    return std::ctype<char>::do_tolower(c);
  }
  const char* do_tolower(char* low, const char* high) const override {
    for (; low != high; ++low) *low = do_tolower(*low);
    return high;
  }
};

// Sets the process's C and C++ locales for one test and restores them.
class ForeignLocaleScope {
 public:
  ForeignLocaleScope() : savedGlobal_(std::locale()) {
    if (const char* current = std::setlocale(LC_ALL, nullptr)) savedC_ = current;
    std::locale::global(std::locale(std::locale::classic(), new ForeignFoldingCtype));
    // The C locale from the environment, under the first non-C one installed.
    for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR.UTF-8", "de_DE.ISO-8859-1", "C.UTF-8"}) {
      ::setenv("LC_ALL", name, 1);
      if (const char* set = std::setlocale(LC_ALL, "")) {
        cLocale_ = set;
        break;
      }
    }
  }
  ~ForeignLocaleScope() {
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, savedC_.c_str());
    std::locale::global(savedGlobal_);
  }
  const std::string& cLocale() const { return cLocale_; }

 private:
  std::locale savedGlobal_;
  std::string savedC_ = "C";
  std::string cLocale_;
};

struct Conversion {
  const EnumerationConverters* converters;
  std::string text;
  std::int32_t code;
  bool known;
};

// Every accepted name in capitals, and with its first 'e' as a Latin-1 capital
// E acute, which must never fold back to a match.
std::vector<Conversion> EveryCapitalisedName() {
  std::vector<Conversion> all;
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    if (!e.fromStr) continue;
    for (const FixtureRow& row : e.rows) {
      for (std::string name : row.accepts) {
        for (char& c : name) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        all.push_back({ConvertersFor(e.name), name, row.code, true});
        if (const std::size_t at = name.find('E'); at != std::string::npos) {
          all.push_back(
              {ConvertersFor(e.name), name.replace(at, 1, "\xC9"), e.unrecognised, false});
        }
      }
    }
  }
  return all;
}

TEST(EnumerationLocale, ForeignLocalesChangeNoResultOnAnyThread) {
  const std::vector<Conversion> conversions = EveryCapitalisedName();
  ASSERT_GT(conversions.size(), 500u);
  ForeignLocaleScope scope;
  // The foreign facet really folds differently, so a locale-aware converter
  // would fail below.
  EXPECT_EQ(std::tolower('I', std::locale()), '\xFD');
  RecordProperty("c_locale", scope.cLocale());

  std::atomic<int> mismatches{0};
  std::latch start(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        for (const Conversion& c : conversions) {
          if (c.converters->fromStr(c.text) != c.code) mismatches.fetch_add(1);
          if (c.converters->isKnown && c.converters->isKnown(c.text) != c.known) {
            mismatches.fetch_add(1);
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vorm::enumeration_tests
