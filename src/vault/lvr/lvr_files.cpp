#include "vault/lvr/lvr_files.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "csl/agent_registry.h"
#include "csl/agent_utils.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "ovccl/path_utils.h"
#include "ovccl/string_utils.h"
#include "platform/atomic_file.h"
#include "vault/lvr/lvr_log.h"

namespace lvr_files_detail {

// The leading decimal number of `text` (blanks skipped, optional sign), 0
// when there are no digits; saturates instead of overflowing.
long lvrLeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    if (value < 1000000) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

bool lvrAllOf(const std::string& text, bool (*accept)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!accept(c)) return false;
  return true;
}

bool lvrHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool lvrIpv6Char(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

bool lvrPortText(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long port = std::atol(text.c_str());
  return port >= 1 && port <= 65535;
}

std::string lvrClientDataDirectory() {
  std::string folder;
  if (GetAgentDirectory("ClientDataDir", folder, "") < 0) return "";
  return folder;
}

}  // namespace lvr_files_detail

using namespace lvr_log;
using namespace lvr_files_detail;

std::string AlternatrIvavuInfo::serialize() const { return address + "," + std::to_string(port); }

bool AlternatrIvavuInfo::deserialize(const std::string& entry) {
  const size_t comma = entry.find(',');
  if (comma == std::string::npos) return false;
  address = entry.substr(0, comma);
  const long value = lvrLeadingNumber(entry.substr(comma + 1));
  port = value >= 1 && value <= 65535 ? static_cast<int32_t>(value) : kLvrDefaultPort;
  return true;
}

bool isUsableVaultAddress(const std::string& address) {
  if (address.empty() || address.size() > kLvrAddressMax) return false;
  if (address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos || !lvrAllOf(address.substr(1, close - 1), lvrIpv6Char))
      return false;
    const std::string rest = address.substr(close + 1);
    return rest.empty() || (rest[0] == ':' && lvrPortText(rest.substr(1)));
  }
  const size_t colon = address.find(':');
  if (colon == std::string::npos) return lvrAllOf(address, lvrHostChar);
  if (address.find(':', colon + 1) != std::string::npos) return lvrAllOf(address, lvrIpv6Char);
  return lvrAllOf(address.substr(0, colon), lvrHostChar) && lvrPortText(address.substr(colon + 1));
}

std::vector<std::string> usableVaultAddresses(const std::vector<std::string>& addresses) {
  std::vector<std::string> usable;
  for (const std::string& address : addresses) {
    if (isUsableVaultAddress(address)) {
      usable.push_back(address);
    } else {
      I18NMessage::LogMessage(msg::kLvrAddressRefused, lvrRsyn(), csl::kSeverityWarning,
                              LvrParameter(address));
    }
  }
  return usable;
}

bool writeAltVaultFile(const std::string& path, const AltVaultSet& vaults) {
  std::string text;
  for (const auto& [address, port] : vaults) text += address + ',' + std::to_string(port) + "\r\n";
  return platform::WriteFileAtomically(path, text, {.mode = 0644, .keepExistingMode = true}) == 0;
}

bool readAltVaultFile(const std::string& path, AltVaultSet& vaults) {
  platform::SweepFolderOnceOf(path);
  if (!ovccl::fileExists(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    I18NMessage::LogMessage(msg::kLvrListFileUnreadable, lvrRsyn(), csl::kSeverityWarning,
                            LvrParameter(path));
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    AlternatrIvavuInfo info;
    if (!info.deserialize(line)) continue;
    if (!isUsableVaultAddress(info.address)) {
      I18NMessage::LogMessage(msg::kLvrAddressRefused, lvrRsyn(), csl::kSeverityWarning,
                              LvrParameter(info.address));
      continue;
    }
    vaults.emplace(info.address, static_cast<uint16_t>(info.port));
  }
  if (in.bad()) {
    I18NMessage::LogMessage(msg::kLvrListFileUnreadable, lvrRsyn(), csl::kSeverityWarning,
                            LvrParameter(path));
    return false;
  }
  I18NMessage::LogMessage(msg::kLvrAlternateFileRead, lvrRsyn(), csl::kSeverityInformation);
  return true;
}

std::string fallbackAddressFile() {
  const std::string folder = lvrClientDataDirectory();
  return folder.empty() ? "" : ovccl::joinPath(folder, "FallbackAddresses.config", "/");
}

std::string taskBindingFile(const std::string& taskName) {
  const std::string folder = lvrClientDataDirectory();
  if (folder.empty() || !csl::checkJobName(taskName)) return "";
  return ovccl::joinPath(ovccl::joinPath(folder, taskName, "/"), taskName + ".binding", "/");
}

ovccl::ListMap readListFileOrEmpty(const std::string& path) {
  ovccl::ListMap map;
  if (path.empty()) return map;
  try {
    ovccl::readListFile(map, path);
  } catch (const VI18NError&) {
    I18NMessage::LogMessage(msg::kLvrListFileUnreadable, lvrRsyn(), csl::kSeverityWarning,
                            LvrParameter(path));
    map.clear();
  }
  return map;
}

std::string joinVaultAddresses(const std::string& nodeName,
                               const std::vector<std::string>& fallbackAddresses,
                               const std::string& boundNode) {
  if (nodeName.empty()) return nodeName;
  std::vector<std::string> items{nodeName};
  for (const std::string& address : usableVaultAddresses(fallbackAddresses))
    items.push_back(address);
  if (!boundNode.empty() && isUsableVaultAddress(boundNode)) {
    auto same = [&](const std::string& item) {
      return ovccl::string::icompare(item, boundNode) == 0;
    };
    std::string first = boundNode;
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (same(*it)) {
        first = *it;
        items.erase(it);
        break;
      }
    }
    items.insert(items.begin(), first);
  }
  std::string joined;
  for (const std::string& item : items) {
    const std::string piece = joined.empty() ? item : ";" + item;
    if (joined.size() + piece.size() >= kLvrAddressMax + 1) break;
    joined += piece;
  }
  return joined;
}
