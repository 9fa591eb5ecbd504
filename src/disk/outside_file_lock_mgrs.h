#pragma once
// The open-file managers over two drivers of other vendors, both outside
// this system: the Open Transaction Manager (library "OTMLAPI.DLL", opened
// from the program folder) and the Open File Manager (device "\\.\OFMNT").
// Without its driver each manager is unavailable and never starts a
// snapshot. Messages use facility "FLM ". One thread uses a manager.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/file_lock_mgr.h"
#include "platform/library_loader.h"

// The exports of "OTMLAPI.DLL" as this system calls them. Event handles in
// the parameter block are eventfd descriptors the driver writes to.
namespace otm {
inline constexpr const char* kLibraryName = "OTMLAPI.DLL";
inline constexpr size_t kParameterBlockSize = 1152;
inline constexpr size_t kOutputSize = 65535;
inline constexpr size_t kMaxVolumes = 64;
inline constexpr size_t kVolumeNameSize = 32;  // 31 characters and the terminator
using VolumeName = char[kVolumeNameSize];
using IsInstalled = uint32_t(uint32_t size, void* installation);
// The driver's last error code; windowsCode (when given) its Win32 code.
using GetError = uint32_t(uint32_t* windowsCode);
using CanBeOTMedA = int(const char* volume);
using RegisterA = uint32_t(const char* name);
using CreateSnapShotA = uint32_t(void* block, uint32_t count, const VolumeName* names,
                                 const uint32_t* flags, uint32_t outputSize, void* output,
                                 char* report, uint64_t* handle, uint32_t, uint32_t);
using DestroySnapShot = uint32_t(uint64_t handle);
using GetVolumeStatsA = uint32_t(const char* volume, uint64_t* stats);  // five values
using GetProgress = uint32_t(uint32_t* progress);                       // two values
}  // namespace otm

class VFileLockMgrOTM : public VFileLockMgr {
 public:
  VFileLockMgrOTM();
  ~VFileLockMgrOTM() override;

  bool isAvailable() override;
  std::string getTypeName() override { return "OTM"; }
  std::string getVendorName() override { return "CDP, Inc - Open Transaction Manager"; }
  std::string getVersion() override;
  std::string getCacheFileLocation(const std::string& location, int cacheSize) override;
  void setTimings(int first, int second) override;
  bool pollError(int& code, std::string& text) override;
  bool prepare(uint64_t) override { return true; }
  bool addVolume(const std::string& path) override;
  bool startSnapshot(VProgress* progress) override;
  bool stopSnapshot() override;
  int getFeatures() override { return 31; }

  const std::vector<std::string>& acceptedVolumes() const { return accepted_; }
  const std::vector<std::string>& rejectedVolumes() const { return rejected_; }
  // The parameter block the next snapshot is created with.
  std::array<uint8_t, otm::kParameterBlockSize> parameterBlock() const;

  // How long the caller gives the monitor thread to end (10 s).
  static void SetMonitorStopTimeoutForTesting(int milliseconds);

  struct Shared;

 private:
  void reportError(const std::string& prefix, uint32_t driverCode, uint32_t windowsCode);

  platform::ModuleHandle module_ = nullptr;
  std::shared_ptr<Shared> shared_;  // what the monitor thread uses too
  otm::IsInstalled* isInstalled_ = nullptr;
  otm::GetError* getError_ = nullptr;
  otm::CanBeOTMedA* canBeOTMed_ = nullptr;
  otm::RegisterA* register_ = nullptr;
  otm::CreateSnapShotA* createSnapShot_ = nullptr;
  otm::DestroySnapShot* destroySnapShot_ = nullptr;
  otm::GetVolumeStatsA* getVolumeStats_ = nullptr;
  uint8_t installation_[24] = {};
  std::string cacheFile_;
  int cacheSize_ = 0;
  int timing1_ = 0;
  int timing2_ = 0;
  uint64_t snapshot_ = 0;
  std::vector<std::string> accepted_;
  std::vector<uint32_t> flags_;
  std::vector<std::string> rejected_;
  std::vector<std::string> snapshotVolumes_;
  std::vector<std::array<uint64_t, 5>> startStats_;
  std::vector<uint8_t> output_;
};

class VFileLockMgrOFM : public VFileLockMgr {
 public:
  VFileLockMgrOFM();
  ~VFileLockMgrOFM() override;

  bool isAvailable() override { return device_ >= 0; }
  std::string getTypeName() override { return "OFM"; }
  std::string getVendorName() override { return "St. Bernard Software - Open File Manager"; }
  std::string getVersion() override { return {}; }
  bool prepare(uint64_t) override { return true; }
  bool addVolume(const std::string&) override { return true; }
  bool startSnapshot(VProgress* progress) override;
  bool stopSnapshot() override;
  int getFeatures() override { return 0; }

 private:
  bool sendControl(uint32_t code, int& error);

  int device_ = -1;
  int startCount_ = 0;
};
