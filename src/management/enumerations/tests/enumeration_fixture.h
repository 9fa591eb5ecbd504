#pragma once

// The enumeration tables as a data fixture (enumeration_tables.json, taken
// from the documentation by a separate path from the library's tables) and
// every enumeration's converters by name, so tests can walk all of them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorm::enumeration_tests {

struct FixtureRow {
  std::int32_t code = 0;
  std::string writes;                // empty without to_str
  std::vector<std::string> accepts;  // empty without from_str
};

struct FixtureEnumeration {
  std::string name;
  bool fromStr = false;
  bool toStr = false;
  bool fromStrList = false;
  bool toStrList = false;
  bool isKnown = false;
  std::int32_t unrecognised = 0;
  std::string defaultText;
  std::optional<std::vector<std::string>> names;
  std::vector<FixtureRow> rows;
};

// Loaded once; a malformed fixture fails the calling test.
const std::vector<FixtureEnumeration>& EnumerationFixture();
const FixtureEnumeration& FixtureFor(std::string_view name);

struct EnumerationConverters {
  std::string_view name;
  std::int32_t (*fromStr)(std::string) = nullptr;
  std::string (*toStr)(const std::int32_t&) = nullptr;
  bool (*isKnown)(std::string) = nullptr;
  std::vector<std::int32_t> (*fromStrList)(std::vector<std::string>) = nullptr;
  std::vector<std::string> (*toStrList)(const std::vector<std::int32_t>&) = nullptr;
  std::vector<std::string> (*names)() = nullptr;
};

std::span<const EnumerationConverters> AllEnumerationConverters();
// Null when the library has no enumeration of that name.
const EnumerationConverters* ConvertersFor(std::string_view name);

}  // namespace vorm::enumeration_tests
