#pragma once
// Shared pieces of the live-browsing tests: browse requests, a reader of
// numbered objects that counts what it reads, and a drive C over a
// temporary folder.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/browse/data_object_reader.h"
#include "agent/config/pelmar_exception.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace browse_live_test {

// Return types and load types as the console codes them.
inline constexpr int32_t kContainers = 0;
inline constexpr int32_t kObjects = 1;
inline constexpr int32_t kAll = 2;
inline constexpr int32_t kLast = 0;
inline constexpr int32_t kGoto = 1;
inline constexpr int32_t kReload = 2;

inline agentdata__ObjectBrowseInfo Request(const std::string& location, int32_t returnType = kAll,
                                           std::vector<std::string> specs = {},
                                           uint32_t pageSize = 10) {
  agentdata__ObjectBrowseInfo request;
  request.pageSize = pageSize;
  request.page = 1;
  request.loadTypeCode = kGoto;
  agentdata__ObjectSelector& filter = request.filters.emplace_back();
  filter.startLocation = location;
  filter.returnTypeCode = returnType;
  for (const std::string& name : specs) filter.specs.emplace_back().name = name;
  return request;
}

inline std::vector<std::string> Names(const std::vector<agentdata__ObjectEntryInfo>& entries) {
  std::vector<std::string> names;
  for (const agentdata__ObjectEntryInfo& entry : entries) names.push_back(entry.spec.name);
  return names;
}

// Objects "1" .. "count", each read counted.
class NumberedReader : public vorm::DataObjectReader {
 public:
  explicit NumberedReader(int count, std::atomic<int>* reads = nullptr)
      : DataObjectReader(0, nullptr), count_(count), reads_(reads) {}
  bool getNextItem(agentdata__ObjectEntryInfo& entry) override {
    if (next_ >= count_) return false;
    if (reads_ != nullptr) ++*reads_;
    entry.spec.name = std::to_string(++next_);
    return true;
  }
  using DataObjectReader::getNextItem;

 private:
  int count_;
  int next_ = 0;
  std::atomic<int>* reads_;
};

// The status a call raised; 0 when it raised none.
inline int CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const vorm::PelmarException& e) {
    return e.code;
  }
  return 0;
}

// The names "first" .. "last" as texts.
inline std::vector<std::string> Numbers(int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(std::to_string(i));
  return names;
}

// Drive C is a fresh temporary folder.
class DriveFolder {
 public:
  DriveFolder() : tables_({{'C', folder_.path(), platform::DriveKind::Fixed, ""}}, {}, {}) {}

  std::string path(const std::string& relative) const { return folder_ / relative; }
  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
  }
  void MakeFile(const std::string& relative, const std::string& bytes = "x") const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    platform::testing::Put(path(relative), bytes);
  }
  const std::string& root() const { return folder_.path(); }

 private:
  platform::testing::TempFolder folder_;
  platform::testing::ScopedSystemTables tables_;
};

}  // namespace browse_live_test
