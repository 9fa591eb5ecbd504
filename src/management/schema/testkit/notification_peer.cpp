#include "management/schema/testkit/notification_peer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "csl/testing/peer_process.h"
#include "management/schema/base_support.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"

namespace vorm::testkit {
namespace {

constexpr int kStartTimeoutMs = 15000;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::string NotificationPeerScript() {
  return OSTRAVEL_SOURCE_DIR "/tests/peers/notification_peer.py";
}

NotificationPeer::NotificationPeer() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "ostravel-notification-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  process_ = std::make_unique<csl_test::PeerProcess>(
      std::vector<std::string>{"/usr/bin/python3", NotificationPeerScript(), "serve", folder_});
  const std::string first = process_->NextLine(kStartTimeoutMs);
  if (first.rfind("PORT ", 0) != 0) {
    process_.reset();
    std::filesystem::remove_all(folder_);
    throw std::runtime_error("notification peer did not start: " + first);
  }
  endpoint_ = "http://127.0.0.1:" + first.substr(5) + "/";
}

NotificationPeer::~NotificationPeer() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void NotificationPeer::Reply(const std::string& operation, const std::string& xml) const {
  std::ofstream(folder_ + "/reply-" + operation + ".xml", std::ios::binary) << xml;
}

void NotificationPeer::DropReply(const std::string& operation) const {
  std::filesystem::remove(folder_ + "/reply-" + operation + ".xml");
}

int NotificationPeer::RequestCount() const {
  int count = 0;
  while (std::filesystem::exists(BodyPath(count + 1))) ++count;
  return count;
}

std::string NotificationPeer::BodyPath(int n) const {
  char name[16];
  std::snprintf(name, sizeof name, "/%03d.xml", n);
  return folder_ + name;
}

std::string NotificationPeer::Action(int n) const {
  std::string path = BodyPath(n);
  return Slurp(path.replace(path.size() - 4, 4, ".action"));
}

std::string NotificationPeer::Body(int n) const { return Slurp(BodyPath(n)); }

std::string NotificationPeer::Base64Hex(int n, const std::string& localName, int index) const {
  return ShellOutput("/usr/bin/python3 " + NotificationPeerScript() + " b64 " + BodyPath(n) + " " +
                     localName + " " + std::to_string(index));
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string PythonBase64(const std::string& bytes) {
  if (bytes.empty()) return "";
  return ShellOutput("/usr/bin/python3 " + NotificationPeerScript() + " b64text " + ToHex(bytes));
}

std::string BytesOf(const xsd__base64Binary& value) {
  if (value.__ptr == nullptr || value.__size <= 0) return "";
  return std::string(reinterpret_cast<const char*>(value.__ptr), value.__size);
}

void SetBytes(xsd__base64Binary& target, const std::string& bytes) {
  xsd__base64Binary source;
  source.__ptr = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  source.__size = static_cast<int>(bytes.size());
  copyBase64Binary(&target, &source);
  // Borrowed bytes: the source must not free them.
  source.__ptr = nullptr;
  source.__size = 0;
}

}  // namespace vorm::testkit
