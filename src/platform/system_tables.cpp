#include "platform/system_tables.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/registry.h"

namespace platform {
namespace {

std::vector<std::string> splitFields(const std::string& entry) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar = entry.find('|'); bar != std::string::npos; bar = entry.find('|', start)) {
    fields.push_back(entry.substr(start, bar - start));
    start = bar + 1;
  }
  fields.push_back(entry.substr(start));
  return fields;
}

bool parseNumber(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || parsed > UINT32_MAX) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

std::optional<DriveEntry> parseDrive(const std::string& entry) {
  const auto fields = splitFields(entry);
  if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
  const std::string& letter = fields[0];
  if (letter.size() != 2 || letter[1] != ':') return std::nullopt;
  const char upper = UpperAscii(letter[0]);
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  DriveEntry drive;
  drive.letter = upper;
  drive.folder = fields[1];
  const std::string kind = LowerAscii(fields[2]);
  if (kind == "fixed")
    drive.kind = DriveKind::Fixed;
  else if (kind == "removable")
    drive.kind = DriveKind::Removable;
  else if (kind == "remote")
    drive.kind = DriveKind::Remote;
  else if (kind == "optical")
    drive.kind = DriveKind::Optical;
  else
    return std::nullopt;
  if (fields.size() == 4) drive.share = fields[3];
  if (drive.folder.empty() && drive.share.empty()) return std::nullopt;
  return drive;
}

std::optional<ShareEntry> parseShare(const std::string& entry) {
  const auto fields = splitFields(entry);
  if (fields.size() < 3 || fields[1].empty() || fields[2].empty()) return std::nullopt;
  ShareEntry share;
  share.server = fields[0];
  share.name = fields[1];
  share.folder = fields[2];
  if (fields.size() > 3 && !parseNumber(fields[3], share.type)) return std::nullopt;
  if (fields.size() > 4) share.user = fields[4];
  if (fields.size() > 5) {
    // A password may itself hold "|".
    share.password = entry.substr(fields[0].size() + fields[1].size() + fields[2].size() +
                                  fields[3].size() + fields[4].size() + 5);
  }
  return share;
}

std::optional<ServiceEntry> parseService(const std::string& entry) {
  const auto fields = splitFields(entry);
  if (fields.size() != 4 || fields[0].empty()) return std::nullopt;
  ServiceEntry service{fields[0], fields[1]};
  if (!parseNumber(fields[2], service.state) || !parseNumber(fields[3], service.startType))
    return std::nullopt;
  return service;
}

// The strings of a multi-string value of the platform key; empty when absent.
std::vector<std::string> readSetting(const char* valueName) {
  RegistryValue value;
  std::vector<std::string> entries;
  if (LocalMachine().ReadValue(kPlatformRegistryKey, valueName, value) != 0) return entries;
  if (value.type != kRegMultiSz && value.type != kRegSz) return entries;
  size_t start = 0;
  while (start < value.data.size()) {
    size_t end = value.data.find('\0', start);
    if (end == std::string::npos) end = value.data.size();
    if (end > start) entries.push_back(value.data.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// One table: the injected entries, else the setting read on first use, else
// the default.
template <typename Entry>
class Table {
 public:
  using Parser = std::optional<Entry> (*)(const std::string&);
  using Defaults = std::vector<Entry> (*)();
  Table(const char* valueName, Parser parser, Defaults defaults)
      : valueName_(valueName), parser_(parser), defaults_(defaults) {}

  template <typename Action>
  auto With(Action&& action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_) {
      entries_.clear();
      for (const std::string& text : readSetting(valueName_))
        if (auto entry = parser_(text)) entries_.push_back(std::move(*entry));
      if (entries_.empty()) entries_ = defaults_();
      loaded_ = true;
    }
    return action(entries_);
  }

  void Set(std::vector<Entry> entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = !entries.empty();
    entries_ = std::move(entries);
  }

 private:
  const char* valueName_;
  Parser parser_;
  Defaults defaults_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<Entry> entries_;
};

std::vector<DriveEntry> defaultDrives() { return {{'C', "/", DriveKind::Fixed, ""}}; }
std::vector<ShareEntry> noShares() { return {}; }
std::vector<ServiceEntry> noServices() { return {}; }

Table<DriveEntry> g_drives(kDrivesValue, parseDrive, defaultDrives);
Table<ShareEntry> g_shares(kSharesValue, parseShare, noShares);
Table<ServiceEntry> g_services(kServicesValue, parseService, noServices);

std::string shortName(std::string name) {
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

bool isThisComputer(const std::string& server) {
  if (server.empty() || server == "." || EqualsIgnoringCase(server, "localhost")) return true;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  return EqualsIgnoringCase(shortName(server), shortName(host));
}

bool sameServer(const std::string& a, const std::string& b) {
  if (isThisComputer(a) || isThisComputer(b)) return isThisComputer(a) && isThisComputer(b);
  return EqualsIgnoringCase(shortName(a), shortName(b));
}

template <typename Entries>
auto findByName(Entries& entries, const std::string& name) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (EqualsIgnoringCase(it->name, name)) return it;
  return entries.end();
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "rest" is what follows a root. Like Windows, "." and ".." resolve
// lexically and never climb above the root, so no path leaves its folder.
std::string joinUnder(const std::string& folder, std::string_view rest) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = folder;
  for (const std::string_view part : parts) {
    if (result.empty() || result.back() != '/') result += '/';
    result += part;
  }
  if (!rest.empty() && isSeparator(rest.back()) && !parts.empty()) result += '/';
  if (result.empty()) result = "/";
  return result;
}

// Splits "\\server\share\rest" into its parts; false when no share is named.
bool splitUnc(const std::string& path, std::string& server, std::string& share,
              std::string_view& rest) {
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
  size_t serverEnd = 2;
  while (serverEnd < path.size() && !isSeparator(path[serverEnd])) ++serverEnd;
  if (serverEnd == 2 || serverEnd >= path.size()) return false;
  size_t shareEnd = serverEnd + 1;
  while (shareEnd < path.size() && !isSeparator(path[shareEnd])) ++shareEnd;
  if (shareEnd == serverEnd + 1) return false;
  server = path.substr(2, serverEnd - 2);
  share = path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
  rest = std::string_view(path).substr(shareEnd);
  return true;
}

std::optional<std::string> throughShare(const std::string& uncPath) {
  std::string server, name;
  std::string_view rest;
  if (!splitUnc(uncPath, server, name, rest)) return std::nullopt;
  const auto share = FindShare(server, name);
  if (!share) return std::nullopt;
  return joinUnder(share->folder, rest);
}

}  // namespace

std::vector<DriveEntry> DriveTable() {
  return g_drives.With([](auto& entries) { return entries; });
}

std::optional<DriveEntry> FindDrive(char letter) {
  return g_drives.With([letter](auto& entries) -> std::optional<DriveEntry> {
    for (const DriveEntry& drive : entries)
      if (drive.letter == UpperAscii(letter)) return drive;
    return std::nullopt;
  });
}

void SetDriveTable(std::vector<DriveEntry> drives) { g_drives.Set(std::move(drives)); }

std::vector<ShareEntry> ShareTable() {
  return g_shares.With([](auto& entries) { return entries; });
}

std::optional<ShareEntry> FindShare(const std::string& server, const std::string& name) {
  return g_shares.With([&](auto& entries) -> std::optional<ShareEntry> {
    for (const ShareEntry& share : entries)
      if (EqualsIgnoringCase(share.name, name) && sameServer(share.server, server)) return share;
    return std::nullopt;
  });
}

uint32_t AddShare(const ShareEntry& share) {
  return g_shares.With([&](auto& entries) {
    for (const ShareEntry& present : entries)
      if (isThisComputer(present.server) && EqualsIgnoringCase(present.name, share.name))
        return kWin32DuplicateShare;
    entries.push_back(share);
    return kWin32Success;
  });
}

uint32_t DeleteShare(const std::string& name) {
  return g_shares.With([&](auto& entries) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (isThisComputer(it->server) && EqualsIgnoringCase(it->name, name)) {
        entries.erase(it);
        return kWin32Success;
      }
    }
    return kWin32NetNameNotFound;
  });
}

uint32_t CheckShareConnection(const std::string& remotePath, const std::string& user,
                              const std::string& password) {
  std::string server, name;
  std::string_view rest;
  if (!splitUnc(remotePath, server, name, rest)) return kWin32BadNetName;
  const auto share = FindShare(server, name);
  if (!share) return kWin32BadNetName;
  if (share->user.empty()) return kWin32Success;
  const size_t slash = user.rfind('\\');
  const std::string account = slash == std::string::npos ? user : user.substr(slash + 1);
  if (!EqualsIgnoringCase(account, share->user) || password != share->password)
    return kWin32InvalidPassword;
  return kWin32Success;
}

void SetShareTable(std::vector<ShareEntry> shares) { g_shares.Set(std::move(shares)); }

std::vector<ServiceEntry> ServiceTable() {
  return g_services.With([](auto& entries) { return entries; });
}

std::optional<ServiceEntry> FindService(const std::string& name) {
  return g_services.With([&](auto& entries) -> std::optional<ServiceEntry> {
    const auto it = findByName(entries, name);
    if (it == entries.end()) return std::nullopt;
    return *it;
  });
}

uint32_t StartTableService(const std::string& name) {
  return g_services.With([&](auto& entries) {
    const auto it = findByName(entries, name);
    if (it == entries.end()) return kWin32ServiceDoesNotExist;
    if (it->startType == kServiceDisabled) return kWin32ServiceDisabled;
    if (it->state != kServiceStopped) return kWin32ServiceAlreadyRunning;
    it->state = kServiceRunning;
    return kWin32Success;
  });
}

uint32_t ContinueTableService(const std::string& name) {
  return g_services.With([&](auto& entries) {
    const auto it = findByName(entries, name);
    if (it == entries.end()) return kWin32ServiceDoesNotExist;
    if (it->state != kServicePaused) return kWin32ServiceNotActive;
    it->state = kServiceRunning;
    return kWin32Success;
  });
}

void SetServiceTable(std::vector<ServiceEntry> services) { g_services.Set(std::move(services)); }

std::optional<std::string> ToPosixPath(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    const auto drive = FindDrive(path[0]);
    if (!drive) return std::nullopt;
    const std::string_view rest = std::string_view(path).substr(2);
    if (!drive->folder.empty()) return joinUnder(drive->folder, rest);
    return throughShare(drive->share + "\\" + std::string(rest));
  }
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return throughShare(path);
  return path;
}

}  // namespace platform
