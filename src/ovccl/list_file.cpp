#include "ovccl/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "ovccl/path_utils.h"

namespace ovccl {
namespace {

[[noreturn]] void raise(const char* function, int number, const std::string& path) {
  if (path.empty())
    throw tracedI18NError(__FILE__, function, __LINE__, VI18NError(facility::kUtil, number));
  throw tracedI18NError(__FILE__, function, __LINE__, VI18NError(facility::kUtil, number, path));
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void syncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

void writeListFile(const ListMap& map, const std::string& path) {
  std::string temp = path + ".XXXXXX";
  const int fd = path.empty() ? -1 : ::mkstemp(temp.data());
  if (fd < 0) raise("ovccl::writeListFile", msg::kFileCreateFailed, path);
  bool ok = true;
  std::string line;
  for (const auto& [key, values] : map) {
    line = key + "|";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i != 0) line += ',';
      line += values[i];
    }
    line += "\r\n";
    if (!writeAll(fd, line)) {
      ok = false;
      break;
    }
  }
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    raise("ovccl::writeListFile", msg::kListFileUnwritable, std::string());
  }
  syncFolderOf(path);
}

void readListFile(ListMap& map, const std::string& path) {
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
