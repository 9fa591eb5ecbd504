#pragma once
// Browse-object attribute sets: one object of a plug-in's browse tree named
// by levels (instance, plug-in, database), each level with its values, and
// the SQL form that keeps its values in Base64 and reads and writes paths
// under "$SQL2012$:\".
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Plugins {

class BrowseObjectAttribute {
 public:
  BrowseObjectAttribute() = default;
  virtual ~BrowseObjectAttribute() = default;

  // False for an empty value or the unknown level; duplicates are kept.
  virtual bool AddValue(std::int32_t level, const std::string& value);
  // "<level>=<value>": the value is everything after the first "=".
  virtual bool AddFromText(const std::string& text);
  // "<Level>=<value>" for every entry of each level, levels in list order.
  virtual void ToTexts(const std::vector<std::int32_t>& levels,
                       std::vector<std::string>& texts) const;
  virtual void GetValues(std::int32_t level, std::vector<std::string>& values) const;
  virtual void SetFromPath(const std::string& path) = 0;
  virtual std::string ToPath() const = 0;

  const std::vector<std::pair<std::string, std::string>>& Entries() const { return m_entries; }

 private:
  std::vector<std::pair<std::string, std::string>> m_entries;
};

class SqlBrowseObjectAttribute : public BrowseObjectAttribute {
 public:
  static constexpr const char* kRoot = "$SQL2012$";
  static constexpr const char* kPathPrefix = "$SQL2012$:\\";
  static constexpr const char* kEmptyPath = "$SQL2012$:\\.\\*.*";

  // Stores the value Base64-encoded.
  bool AddValue(std::int32_t level, const std::string& value) override;
  // Values decoded where they decode.
  void GetValues(std::int32_t level, std::vector<std::string>& values) const override;
  // Reads a path under the SQL root (any case); any other path is ignored.
  void SetFromPath(const std::string& path) override;
  std::string ToPath() const override;
  virtual void GetEncodedValues(std::int32_t level, std::vector<std::string>& values) const;

  // 2 when built, 0 once a path under the root was read, 1 once its first
  // component parsed.
  int Depth() const { return m_depth; }

 private:
  bool ParseValueList(const std::string& component);

  int m_depth = 2;
};

}  // namespace Plugins
