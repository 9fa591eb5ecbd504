#pragma once
// The version of the installed agent and of a newly delivered install kit,
// read from two small scrambled text files in the agent folder.
#include <cstdint>
#include <memory>
#include <string>

namespace csl {

class InstallKitVersionReader {
 public:
  enum UpgradeResult { kNoVersionFile = 0, kSuccess = 1, kFailed = 2 };
  // The scrambling key shared with the install kits' producer. It only
  // obscures the text: the kits' integrity comes from their signatures.
  static constexpr char kDefaultKey[] = "Ostr4vel-K1";

  explicit InstallKitVersionReader(std::string directory, std::string key = kDefaultKey);
  virtual ~InstallKitVersionReader() = default;

  // The process-wide reader, made and loaded once (later directories are
  // ignored).
  static std::shared_ptr<InstallKitVersionReader> getInstance(const std::string& directory);

  std::string GetNewKitVersionPath() const { return directory_ + "install_kit_signature.txt"; }
  std::string GetAgentKitVersionPath() const { return directory_ + "agent_kit_signature.txt"; }
  void SetVersionFilePath(const std::string& path) { versionFilePath_ = path; }
  bool GetFileStatus(const std::string& path, bool& empty);
  virtual bool ReadVersionFile(std::string& text);
  virtual std::string decipherVersionLine(const std::string& line) const;
  bool DecodeVersionFileContents(const std::string& text);
  virtual bool load();
  virtual bool equals(const InstallKitVersionReader& other) const;
  virtual bool differs(const InstallKitVersionReader& other) const { return !equals(other); }
  virtual UpgradeResult GetUpgradeResults(std::string& oldVersion, std::string& newVersion);
  void deleteNewKitVersionFile();

  int16_t major = 0;
  int16_t minor = 0;
  int16_t revision = 0;
  std::string versionText;
  bool loaded = false;

 private:
  std::string directory_;
  std::string key_;
  std::string versionFilePath_;
};

}  // namespace csl
