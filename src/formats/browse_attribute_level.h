#pragma once
// The levels of a browse-object attribute and their names, shared with the
// management enumerations so that this folder needs none of their messages.
#include <cstdint>
#include <string>

namespace Plugins {

struct BrowseAttributeLevel {
  static constexpr std::int32_t kInstance = 0;
  static constexpr std::int32_t kPlugin = 1;
  static constexpr std::int32_t kDatabase = 2;
  static constexpr std::int32_t kUnknown = 4;

  // The whole text, folding only A-Z (never through a locale); anything
  // else is kUnknown.
  static std::int32_t from_str(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text == "instance") return kInstance;
    if (text == "plugin") return kPlugin;
    if (text == "database") return kDatabase;
    return kUnknown;
  }
  static std::string to_str(const std::int32_t& code) {
    switch (code) {
      case kInstance:
        return "Instance";
      case kPlugin:
        return "Plugin";
      case kDatabase:
        return "Database";
      default:
        return "UNKNOWN";
    }
  }
};

}  // namespace Plugins
