#pragma once

// Objects, safesets, catalogues and system state. Converters between
// names and codes; see enumeration_table.h for the rules they share.

#include <cstdint>
#include <string>

namespace vorm {

// The kind of a browsed or selected object.
struct ObjectType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// What an object selector returns.
struct SelectorReturnType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Entries of the attributes list of a browsed safeset entry.
struct ObjectAttributeFlag {
  static std::string to_str(const std::int32_t& code);
};

// The encoding of object names in a backup.
struct NameEncoding {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The medium that holds a safeset.
struct MediaType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Where a safeset stands.
struct SafesetStatus {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The browse modes of a safeset catalogue.
struct CatalogBrowseMode {
  static std::string to_str(const std::int32_t& code);
};

// The views of a safeset catalogue browse, used as CatalogBrowseMode.
struct CatalogBrowseView {
  static std::string to_str(const std::int32_t& code);
};

// The field names of the pairs that the catalogue search writes for each entry that it finds.
struct CatalogSearchField {
  static std::string to_str(const std::int32_t& code);
};

// The level (instance, plug-in or database) of a browse object attribute in plug-in browsing.
struct BrowseAttributeLevel {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// A component of the Windows system state.
struct SystemStateComponent {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The state of the Active Directory component.
struct ActiveDirectoryState {
  static std::string to_str(const std::int32_t& code);
};

// The system-state objects as a plug-in names them.
struct SystemStateObject {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The option lists that getLiveOptions can return.
struct LiveOptionName {
  static std::int32_t from_str(std::string text);
};

}  // namespace vorm
