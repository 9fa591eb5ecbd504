#pragma once

// Data sources, browsing, selections and open files. Converters between
// names and codes; see enumeration_table.h for the rules they share.

#include <cstdint>
#include <string>
#include <vector>

namespace vorm {

// The kind of a data source.
struct DataSourceType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::int32_t> from_str_list(std::vector<std::string> names);
};

// The kind of a storage device.
struct DeviceType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::int32_t> from_str_list(std::vector<std::string> names);
};

// Which page a browse request asks for.
struct BrowseLoadType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// How a dataset's selections combine.
struct SelectionMode {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Which date of a file a date filter tests.
struct DateFilterType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The well-known folders that a dataset folder can name.
struct FolderMacro {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The value type of a data-source field.
struct FieldType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// What a set of credentials is for.
struct CredentialConsumer {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// How credentials authenticate.
struct CredentialMethod {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The identifier of a custom object attached to a schema object.
struct CustomObjectId {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The format of a custom object's binary part.
struct BinaryFormat {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// What a backup does when the open-file manager fails.
struct FileLockAbortOption {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Where the open-file manager keeps its cache file.
struct CacheFileLocation {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The settings that an open-file manager supports.
struct FileLockManagerFeature {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::int32_t> from_str_list(std::vector<std::string> names);
  struct to_str_adaptor {
    std::string operator()(const std::int32_t& code) const { return to_str(code); }
  };
  static std::vector<std::string> to_str_list(const std::vector<std::int32_t>& codes);
};

}  // namespace vorm
