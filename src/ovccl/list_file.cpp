#include "ovccl/list_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "ovccl/path_utils.h"
#include "platform/atomic_file.h"

namespace ovccl {
namespace {

[[noreturn]] void raise(const char* function, int number, const std::string& path) {
  if (path.empty())
    throw tracedI18NError(__FILE__, function, __LINE__, VI18NError(facility::kUtil, number));
  throw tracedI18NError(__FILE__, function, __LINE__, VI18NError(facility::kUtil, number, path));
}

}  // namespace

void writeListFile(const ListMap& map, const std::string& path) {
  // Other processes read the file.
  platform::AtomicFileWriter writer;
  if (writer.Open(path, {.mode = 0644}) != 0)
    raise("ovccl::writeListFile", msg::kFileCreateFailed, path);
  std::string text;
  for (const auto& [key, values] : map) {
    text += key + "|";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i != 0) text += ',';
      text += values[i];
    }
    text += "\r\n";
  }
  if (writer.Write(text.data(), text.size()) != 0 || writer.Commit() != 0)
    raise("ovccl::writeListFile", msg::kListFileUnwritable, path);
}

void readListFile(ListMap& map, const std::string& path) {
  platform::SweepFolderOnceOf(path);
  if (!fileExists(path)) return;
  std::error_code ignored;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ignored)) in.open(path, std::ios::binary);
  if (!in.is_open()) raise("ovccl::readListFile", msg::kFileOpenFailed, path);
  map.clear();
  std::string line;
  while (std::getline(in, line)) {
    if (in.bad()) raise("ovccl::readListFile", msg::kListFileUnreadable, std::string());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::vector<std::string> values;
    const std::string rest = line.substr(bar + 1);
    if (!rest.empty()) split(rest, ',', values);
    map.emplace(line.substr(0, bar), std::move(values));
  }
  if (in.bad()) raise("ovccl::readListFile", msg::kListFileUnreadable, std::string());
}

}  // namespace ovccl
