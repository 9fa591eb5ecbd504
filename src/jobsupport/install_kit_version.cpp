#include "jobsupport/install_kit_version.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"

namespace csl {
namespace {

constexpr char kUpdt[] = "UPDT";

bool isNumber(const std::string& text) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return text.size() <= 6;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

InstallKitVersionReader::InstallKitVersionReader(std::string directory, std::string key)
    : directory_(std::move(directory)), key_(std::move(key)) {
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  key_.resize(11, ' ');
}

std::shared_ptr<InstallKitVersionReader> InstallKitVersionReader::getInstance(
    const std::string& directory) {
  static std::once_flag once;
  static std::shared_ptr<InstallKitVersionReader> reader;
  std::call_once(once, [&] {
    reader = std::make_shared<InstallKitVersionReader>(directory);
    bool empty = true;
    std::error_code error;
    const bool fresh = std::filesystem::exists(reader->GetNewKitVersionPath(), error) &&
                       reader->GetFileStatus(reader->GetNewKitVersionPath(), empty) && !empty;
    reader->SetVersionFilePath(fresh ? reader->GetNewKitVersionPath()
                                     : reader->GetAgentKitVersionPath());
    reader->load();
  });
  return reader;
}

bool InstallKitVersionReader::GetFileStatus(const std::string& path, bool& empty) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    I18NMessage::LogMessage(msg::kOperationFailedWith, kUpdt, kSeverityError,
                            I18NMessage::Parameter("stat " + path),
                            I18NMessage::Parameter(std::string(std::strerror(errno))));
    return false;
  }
  empty = status.st_size == 0;
  return true;
}

bool InstallKitVersionReader::ReadVersionFile(std::string& text) {
  std::error_code error;
  if (!std::filesystem::exists(versionFilePath_, error)) return false;
  std::ifstream in(versionFilePath_, std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  if (!in && !in.eof()) {
    I18NMessage::LogMessage(msg::kRecordFileOpenFailed, kUpdt, kSeverityError,
                            I18NMessage::Parameter(versionFilePath_));
    return false;
  }
  text = decipherVersionLine(line);
  return true;
}

std::string InstallKitVersionReader::decipherVersionLine(const std::string& line) const {
  std::string text;
  for (size_t i = 0; i < line.size() / 2; ++i) {
    const int value = hexDigit(line[2 * i]) * 16 + hexDigit(line[2 * i + 1]);
    // Position 11 is the key's terminator: every eleventh byte passes as is.
    const size_t position = i % 11 + 1;
    const char mask = position < 11 ? key_[position] : '\0';
    text += static_cast<char>(static_cast<char>(value) ^ mask);
  }
  return text;
}

bool InstallKitVersionReader::DecodeVersionFileContents(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '.')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  const bool good = pieces.size() == 3 && pieces[1].size() == 2 && isNumber(pieces[0]) &&
                    isNumber(pieces[1].substr(0, 1)) && isNumber(pieces[1].substr(1));
  if (!good) {
    I18NMessage::LogMessage(msg::kRecordTextUnparsable, kUpdt, kSeverityError,
                            I18NMessage::Parameter(versionFilePath_), I18NMessage::Parameter(text));
    return false;
  }
  major = static_cast<int16_t>(std::stoi(pieces[0]));
  minor = static_cast<int16_t>(pieces[1][0] - '0');
  revision = static_cast<int16_t>(pieces[1][1] - '0');
  versionText = text;
  loaded = true;
  return true;
}

bool InstallKitVersionReader::load() {
  std::string text;
  return ReadVersionFile(text) && DecodeVersionFileContents(text);
}

bool InstallKitVersionReader::equals(const InstallKitVersionReader& other) const {
  return major == other.major && minor == other.minor && revision == other.revision &&
         versionText == other.versionText;
}

InstallKitVersionReader::UpgradeResult InstallKitVersionReader::GetUpgradeResults(
    std::string& oldVersion, std::string& newVersion) {
  getInstance(directory_);
  std::error_code error;
  const std::string fresh = GetNewKitVersionPath();
  if (!std::filesystem::exists(fresh, error)) return kNoVersionFile;
  bool empty = false;
  if (GetFileStatus(fresh, empty) && empty) return kFailed;
  InstallKitVersionReader newKit(directory_, key_);
  newKit.SetVersionFilePath(fresh);
  InstallKitVersionReader agentKit(directory_, key_);
  agentKit.SetVersionFilePath(GetAgentKitVersionPath());
  newVersion = newKit.load() ? newKit.versionText : "???";
  oldVersion = agentKit.load() ? agentKit.versionText : "???";
  if (!std::filesystem::copy_file(fresh, GetAgentKitVersionPath(),
                                  std::filesystem::copy_options::overwrite_existing, error))
    I18NMessage::LogMessage(msg::kOperationFailedWith, kUpdt, kSeverityError,
                            I18NMessage::Parameter("CopyFileEx"),
                            I18NMessage::Parameter(error.message()));
  return kSuccess;
}

void InstallKitVersionReader::deleteNewKitVersionFile() {
  std::error_code error;
  if (!std::filesystem::remove(GetNewKitVersionPath(), error) || error)
    I18NMessage::LogMessage(msg::kOperationFailedWith, kUpdt, kSeverityError,
                            I18NMessage::Parameter("remove " + GetNewKitVersionPath()),
                            I18NMessage::Parameter(error.message()));
}

}  // namespace csl
