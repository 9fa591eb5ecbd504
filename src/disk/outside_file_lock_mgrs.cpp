#include "disk/outside_file_lock_mgrs.h"

#include <dirent.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_file_name.h"
#include "csl/v_progress.h"
#include "platform/configured_folder.h"
#include "platform/os_error.h"
#include "platform/system_tables.h"
#include "system/helpers/file_services.h"
#include "system/helpers/ole_variant.h"
#include "system/helpers/path_map.h"
#include "system/helpers/reg_manager.h"
#include "system/helpers/system_utilities.h"
#include "system/helpers/win_version.h"

namespace {

using Parameter = I18NMessage::Parameter;
constexpr const char* kFlm = "FLM ";
std::atomic<int> g_monitorStopTimeoutMs{10000};

void logFlm(int number, int severity, std::vector<Parameter> parameters = {}) {
  try {
    switch (parameters.size()) {
      case 0:
        I18NMessage::LogMessage(number, kFlm, severity);
        break;
      case 1:
        I18NMessage::LogMessage(number, kFlm, severity, parameters[0]);
        break;
      case 2:
        I18NMessage::LogMessage(number, kFlm, severity, parameters[0], parameters[1]);
        break;
      default:
        I18NMessage::LogMessage(number, kFlm, severity, parameters[0], parameters[1],
                                parameters[2]);
    }
  } catch (...) {
  }
}

struct OtmError {
  uint32_t code;
  const char* text;
};

// The driver's error codes; the terminator's text serves every unknown code.
constexpr OtmError kOtmErrors[] = {
    {0x60000003, "OTM opened"},
    {0x60000004, "OTM closed"},
    {0x60000005, "OTM session ended"},
    {0xA0000001, "OTM warning"},
    {0xA0000002, "Error during OTM operation, OTM disabled for rest of the session"},
    {0xA0000003, "OTM is busy"},
    {0xE0001001, "Invalid parameter"},
    {0xE0001002, "Out of memory"},
    {0xE0001003, "Invalid volume"},
    {0xE0001004, "Volume is already being snapshot"},
    {0xE0001005, "Cache file is full"},
    {0xE0001006, "Snapshot timed out"},
    {0xE0001007, "Snapshot was aborted"},
    {0xE0001008, "Invalid snapshot handle"},
    {0xE0001009, "Too many volumes"},
    {0xE000100A, "Volume is not supported"},
    {0xE000100B, "The driver is not loaded"},
    {0xE000100C, "OTM is not installed or you do not have appropriate permissions"},
    {0xE000100D, "Version mismatch between library and driver"},
    {0xE000100E, "Write activity did not quiet down"},
    {0xE000100F, "Snapshot volume could not be created"},
    {0xE0001010, "Snapshot volume could not be mounted"},
    {0xE0001011, "No drive letter is free for the snapshot volume"},
    {0xE0001012, "Cache file could not be opened"},
    {0xE0001013, "Cache file could not be read"},
    {0xE0001014, "Cache file could not be written"},
    {0xE0001015, "Cache file is on a volume being snapshot"},
    {0xE0001016, "Cache file is too small"},
    {0xE0001017, "Invalid cache file location"},
    {0xE0001018, "Statistics are not available"},
    {0xE0001019, "Progress is not available"},
    {0xE000101A, "Snapshot is not active"},
    {0xE000101B, "Snapshot is already active"},
    {0xE000101C, "Registration failed"},
    {0xE000101D, "Internal driver error"},
    {0xE000101E, "Operation is not supported on this system"},
    {0xE000101F, "The volume the cache file resides on is out of disk space"},
    {0xE0001020, "Volume is locked"},
    {0xE0001021, "Volume was dismounted"},
    {0xE0001022, "Unable to create cache file"},
    {0xFFFFFFFF, "Undefined OTM error code"},
};

const char* otmErrorText(uint32_t code) {
  for (const OtmError& entry : kOtmErrors)
    if (entry.code == code || entry.code == 0xFFFFFFFF) return entry.text;
  return "Undefined OTM error code";
}

// The system's text of a Win32 code; empty when there is none.
std::string systemText(uint32_t code) {
  const std::string text =
      platform::formatOSError(static_cast<int>(code), platform::kWin32MessageModule, false);
  return text.rfind("Unknown", 0) == 0 ? std::string() : text;
}

template <class F>
F* bound(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<F*>(platform::GetProcAddress(module, name));
}

void put32(uint8_t* block, size_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) block[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}
void put64(uint8_t* block, size_t offset, uint64_t value) {
  for (int k = 0; k < 8; ++k) block[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

// The snapshot volume's root, probed as a directory open; only a letter
// A-Z of the drive table is tried.
bool volumeAnswers(char letter) {
  if (letter < 'A' || letter > 'Z') return false;
  const auto drive = platform::FindDrive(letter);
  if (!drive) return false;
  DIR* root = opendir(drive->folder.c_str());
  if (root == nullptr) return false;
  closedir(root);
  return true;
}

}  // namespace

namespace otm {
// A manual-reset event as an eventfd, which the driver can signal too.
struct ManualEvent {
  ManualEvent() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ManualEvent() {
    if (fd >= 0) close(fd);
  }
  void set() const {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
  void reset() const {
    uint64_t value = 0;
    (void)!read(fd, &value, sizeof value);
  }
  // Waits up to the time for the event; false when it stays clear.
  bool wait(int milliseconds) const {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, milliseconds) == 1;
  }
  int fd;
};

}  // namespace otm

// What the monitor thread shares with its manager; it outlives a manager
// whose thread was detached.
struct VFileLockMgrOTM::Shared {
  otm::ManualEvent error, done, stop;
  otm::GetProgress* getProgress = nullptr;
  std::mutex mutex;
  VProgress* progress = nullptr;
};

VFileLockMgrOTM::VFileLockMgrOTM()
    : shared_(std::make_shared<Shared>()), output_(otm::kOutputSize) {
  module_ = platform::LoadLibrary(otm::kLibraryName);
  if (module_ == nullptr) return;
  isInstalled_ = bound<otm::IsInstalled>(module_, "Otm_IsInstalled");
  getError_ = bound<otm::GetError>(module_, "Otm_GetError");
  canBeOTMed_ = bound<otm::CanBeOTMedA>(module_, "Otm_CanBeOTMedA");
  register_ = bound<otm::RegisterA>(module_, "Otm_RegisterA");
  createSnapShot_ = bound<otm::CreateSnapShotA>(module_, "Otm_CreateSnapShotA");
  destroySnapShot_ = bound<otm::DestroySnapShot>(module_, "Otm_DestroySnapShot");
  getVolumeStats_ = bound<otm::GetVolumeStatsA>(module_, "Otm_GetVolumeStatsA");
  shared_->getProgress = bound<otm::GetProgress>(module_, "Otm_GetProgress");
  const bool complete = isInstalled_ && getError_ && canBeOTMed_ && register_ && createSnapShot_ &&
                        destroySnapShot_ && getVolumeStats_ && shared_->getProgress;
  const bool events = shared_->error.fd >= 0 && shared_->done.fd >= 0 && shared_->stop.fd >= 0;
  if (!complete || !events) {
    platform::FreeLibrary(module_);
    module_ = nullptr;
  }
}

VFileLockMgrOTM::~VFileLockMgrOTM() {
  stopSnapshot();
  platform::FreeLibrary(module_);
}

void VFileLockMgrOTM::SetMonitorStopTimeoutForTesting(int milliseconds) {
  g_monitorStopTimeoutMs = milliseconds;
}

bool VFileLockMgrOTM::isAvailable() {
  if (module_ == nullptr) return false;
  std::memset(installation_, 0, sizeof installation_);
  return isInstalled_(sizeof installation_, installation_) == 0;
}

std::string VFileLockMgrOTM::getVersion() {
  if (!isAvailable()) return {};
  uint32_t word = 0;
  std::memcpy(&word, installation_ + 8, 4);
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d, build %d", static_cast<int>((word >> 8) & 0xFF),
                static_cast<int>(((word >> 4) & 0xF) * 10 + (word & 0xF)),
                static_cast<int>(word >> 16));
  return text;
}

std::string VFileLockMgrOTM::getCacheFileLocation(const std::string& location, int cacheSize) {
  std::string path;
  if (location == "DEFAULT_DIRECTORY" || location == "$WyvAutoDir$") {
    path.clear();
  } else if (location == "AGENT_DIRECTORY" || location == "$WyvAgentDir$") {
    const std::string folder = platform::ToWindowsPath(platform::ExecutableFolder())
                                   .value_or(platform::ExecutableFolder());
    if (folder.size() <= 255) path = folder;
  } else {
    path = location;
  }
  if (!path.empty()) {
    if (path.back() != '\\') path += '\\';
    static std::mt19937 random(static_cast<unsigned>(std::time(nullptr)));
    char name[16];
    std::snprintf(name, sizeof name, "OTM%c%2d.TMP", static_cast<char>('A' + random() % 26),
                  static_cast<int>(random() % 100));
    path += name;
  }
  cacheSize_ = cacheSize;
  cacheFile_ = path.substr(0, 255);
  return path;
}

void VFileLockMgrOTM::setTimings(int first, int second) {
  timing1_ = first;
  timing2_ = second;
}

bool VFileLockMgrOTM::pollError(int& code, std::string& text) {
  if (shared_->error.fd < 0) return false;
  const bool signalled = shared_->error.wait(0);
  shared_->error.reset();
  if (!signalled || getError_ == nullptr) return false;
  const uint32_t driverCode = getError_(nullptr);
  code = static_cast<int>(driverCode);
  text = driverCode == 0xE0001005 ? "Cache file is full" : "Unknown error";
  return true;
}

bool VFileLockMgrOTM::addVolume(const std::string& path) {
  const size_t colon = path.find(':');
  if (colon == std::string::npos) {
    logFlm(msg::kOtmVolumeUnusable, csl::kSeverityWarning, {path.substr(0, path.find('\\'))});
    return false;
  }
  const std::string volume = path.substr(0, colon + 1);
  for (const std::string& known : accepted_)
    if (strcasecmp(known.c_str(), volume.c_str()) == 0) return true;
  // The driver's tables hold 64 volumes of 31 characters.
  const bool fits = volume.size() < otm::kVolumeNameSize;
  if (!fits || canBeOTMed_ == nullptr || canBeOTMed_(volume.c_str()) == 0) {
    bool listed = false;
    for (const std::string& known : rejected_) listed = listed || known == volume;
    if (!listed && rejected_.size() < otm::kMaxVolumes) rejected_.push_back(volume);
    logFlm(msg::kOtmVolumeUnusable, csl::kSeverityWarning, {volume});
    return fits;
  }
  if (accepted_.size() >= otm::kMaxVolumes) {
    logFlm(msg::kOtmVolumeUnusable, csl::kSeverityWarning, {volume});
    return false;
  }
  uint32_t flags = 3;
  if (getFileSystemType(VFileName(volume + "\\"), true) == 2 && getOSVersionCode() > 3) flags |= 4;
  accepted_.push_back(volume);
  flags_.push_back(flags);
  return true;
}

std::array<uint8_t, otm::kParameterBlockSize> VFileLockMgrOTM::parameterBlock() const {
  std::array<uint8_t, otm::kParameterBlockSize> block{};
  put32(block.data(), 0, otm::kParameterBlockSize);
  std::memcpy(block.data() + 4, cacheFile_.data(), std::min<size_t>(cacheFile_.size(), 255));
  const uint32_t size = cacheSize_ != 0 ? static_cast<uint32_t>(cacheSize_) : 20;
  put32(block.data(), 260, size);
  put32(block.data(), 264, size);
  put32(block.data(), 268, 1);
  put32(block.data(), 272, timing1_ != 0 ? static_cast<uint32_t>(timing1_) : 5);
  put32(block.data(), 276, timing2_ != 0 ? static_cast<uint32_t>(timing2_) : 900);
  put64(block.data(), 280, static_cast<uint64_t>(shared_->error.fd));
  put64(block.data(), 288, static_cast<uint64_t>(shared_->done.fd));
  return block;
}

namespace {

void monitor(std::shared_ptr<VFileLockMgrOTM::Shared> shared) {
  uint32_t seconds = 0;
  uint32_t stopSecond = 0;
  bool stopSeen = false;
  for (;;) {
    if (shared->stop.wait(1000)) {
      shared->stop.reset();
      return;
    }
    ++seconds;
    uint32_t progress[2] = {0, 0};
    if (shared->getProgress(progress) != 0) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    VProgress* reporter = shared->progress;
    if (reporter == nullptr) continue;
    if (!reporter->IsCancelled()) {
      if (progress[1] == 0)
        reporter->showMessage(msg::kOtmWaitingForSnapshot, {seconds}, false);
      else
        reporter->showMessage(msg::kOtmWaitingForQuiet, {seconds, progress[1]}, false);
    } else {
      if (!stopSeen) stopSecond = seconds;
      stopSeen = true;
      reporter->showMessage(msg::kOtmStopRequested, {seconds - stopSecond}, false);
      shared->done.set();
    }
  }
}

}  // namespace

bool VFileLockMgrOTM::startSnapshot(VProgress* progress) {
  if (active_ || module_ == nullptr) return false;
  progress_ = progress;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->progress = progress;
  }
  std::array<uint8_t, otm::kParameterBlockSize> block = parameterBlock();
  shared_->error.reset();
  shared_->done.reset();
  shared_->stop.reset();
  std::vector<otm::VolumeName> names(accepted_.size());
  for (size_t k = 0; k < accepted_.size(); ++k) {
    std::memset(names[k], 0, otm::kVolumeNameSize);
    std::memcpy(names[k], accepted_[k].data(), accepted_[k].size());
  }
  std::fill(output_.begin(), output_.end(), 0);
  char report[256] = {};
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> ended = finished->get_future();
  std::thread thread([shared = shared_, finished] {
    monitor(shared);
    finished->set_value();
  });
  const uint32_t result = createSnapShot_(
      block.data(), static_cast<uint32_t>(accepted_.size()), names.data(), flags_.data(),
      static_cast<uint32_t>(output_.size()), output_.data(), report, &snapshot_, 0, 0);
  // The monitor ends only through its stop event; one that ignores it is
  // left to end on its own, never killed.
  shared_->stop.set();
  if (ended.wait_for(std::chrono::milliseconds(g_monitorStopTimeoutMs.load())) ==
      std::future_status::ready) {
    thread.join();
  } else {
    logFlm(msg::kOtmMonitorDetached, csl::kSeverityWarning);
    thread.detach();
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->progress = nullptr;
  }
  report[sizeof report - 1] = '\0';
  VFileName reportName(report);
  VRegManager registry;
  VARIANT location;
  location.vt = VT_BSTR;
  location.bstrVal = reportName.GetContainingPath(false).c_str();
  registry.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent\\OtmCacheFileLocation",
                    location);
  if (result != 0) {
    uint32_t windowsCode = 0;
    const uint32_t driverCode = getError_(&windowsCode);
    reportError("OTM failed to start up: ", driverCode, windowsCode);
    return false;
  }
  // The output begins with pointers to the snapshot volume names, one per
  // accepted volume, ended by a null pointer.
  snapshotVolumes_.clear();
  const auto* pointers = reinterpret_cast<const char* const*>(output_.data());
  for (size_t k = 0; k < accepted_.size() && pointers[k] != nullptr; ++k)
    snapshotVolumes_.emplace_back(pointers[k]);
  for (const std::string& name : snapshotVolumes_) {
    const char letter = name.empty() ? '\0' : static_cast<char>(std::toupper(name[0]));
    if (!volumeAnswers(letter) && !volumeAnswers(letter)) {
      destroySnapShot_(snapshot_);
      return false;
    }
  }
  for (size_t k = 0; k < snapshotVolumes_.size(); ++k) {
    const std::string& name = snapshotVolumes_[k];
    if (getOSVersionCode() > 3) {
      if (!removeShareByPath(name))
        logFlm(msg::kOtmShareCleanupFailed, csl::kSeverityWarning, {name});
      try {
        setPermissions(name.substr(0, 1) + ":\\", {"Administrators"});
      } catch (...) {
        logFlm(msg::kOtmSnapshotSecurityNotSet, csl::kSeverityWarning, {name});
      }
    }
    logFlm(msg::kOtmVolumeMapped, csl::kSeverityInformation, {accepted_[k], name});
    addPathMapping(accepted_[k], name);
  }
  logFlm(msg::kOtmDriverReport, csl::kSeverityInformation, {std::string(report)});
  startStats_.assign(accepted_.size(), {});
  for (size_t k = 0; k < accepted_.size(); ++k)
    getVolumeStats_(accepted_[k].c_str(), startStats_[k].data());
  active_ = true;
  return true;
}

bool VFileLockMgrOTM::stopSnapshot() {
  if (!active_) return true;
  active_ = false;
  const auto separator = [] { logFlm(msg::kText, csl::kSeverityInformation, {" "}); };
  separator();
  constexpr int kNumbers[5] = {msg::kOtmStatReads, msg::kOtmStatBytesRead, msg::kOtmStatWrites,
                               msg::kOtmStatBytesWritten, msg::kOtmStatBytesCached};
  constexpr uint64_t kFactors[5] = {1, 1024, 1, 1024, 1024};
  for (size_t k = 0; k < accepted_.size(); ++k) {
    logFlm(msg::kOtmVolumeStatistics, csl::kSeverityInformation, {accepted_[k]});
    std::array<uint64_t, 5> now{};
    getVolumeStats_(accepted_[k].c_str(), now.data());
    for (int v = 0; v < 5; ++v)
      logFlm(kNumbers[v], csl::kSeverityInformation,
             {static_cast<unsigned long long>((now[v] - startStats_[k][v]) * kFactors[v])});
    separator();
  }
  for (const std::string& name : snapshotVolumes_) {
    logFlm(msg::kOtmSnapshotStatistics, csl::kSeverityInformation, {name});
    std::array<uint64_t, 5> now{};
    getVolumeStats_(name.c_str(), now.data());
    for (int v = 0; v < 5; ++v)
      logFlm(kNumbers[v], csl::kSeverityInformation,
             {static_cast<unsigned long long>(now[v] * kFactors[v])});
    separator();
  }
  uint32_t progress[2] = {0, 0};
  if (shared_->getProgress(progress) == 0) {
    logFlm(msg::kOtmProgressStatistics, csl::kSeverityInformation);
    logFlm(msg::kOtmProgressCacheUsed, csl::kSeverityInformation,
           {static_cast<unsigned long long>(progress[0]) * 1024});
    logFlm(msg::kOtmProgressCacheSize, csl::kSeverityInformation,
           {static_cast<unsigned long long>(progress[1]) * 1024});
    separator();
  }
  destroySnapShot_(snapshot_);
  logFlm(msg::kOtmSnapshotReleased, csl::kSeverityInformation);
  return true;
}

void VFileLockMgrOTM::reportError(const std::string& prefix, uint32_t driverCode,
                                  uint32_t windowsCode) {
  if (driverCode > 0x1FFFFFFF) {
    logFlm(msg::kOtmError, csl::kSeverityError,
           {prefix, static_cast<unsigned long>(driverCode), std::string(otmErrorText(driverCode))});
  } else if (driverCode != 0) {
    const std::string text = systemText(driverCode);
    if (!text.empty())
      logFlm(msg::kOtmError, csl::kSeverityError,
             {prefix, static_cast<unsigned long>(driverCode), text});
    else
      logFlm(msg::kOtmErrorWithoutText, csl::kSeverityError,
             {prefix, static_cast<unsigned long>(driverCode)});
  }
  if (windowsCode != driverCode && windowsCode != 0) {
    const std::string text = systemText(windowsCode);
    if (!text.empty())
      logFlm(msg::kOtmError, csl::kSeverityError,
             {prefix, static_cast<unsigned long>(windowsCode), text});
  }
}

// No device "\\.\OFMNT" exists on this platform: the manager stays without
// one, as on a machine without the driver.
VFileLockMgrOFM::VFileLockMgrOFM() = default;

VFileLockMgrOFM::~VFileLockMgrOFM() {
  stopSnapshot();
  if (device_ >= 0) close(device_);
}

bool VFileLockMgrOFM::sendControl(uint32_t, int& error) {
  // Without the driver there is nothing to send the request to.
  error = 6;  // ERROR_INVALID_HANDLE
  return false;
}

bool VFileLockMgrOFM::startSnapshot(VProgress* progress) {
  if (active_ || device_ < 0) return false;
  progress_ = progress;
  int error = 0;
  if (!sendControl(0x83000063, error)) {
    logFlm(msg::kOfmRequestFailed, csl::kSeverityError, {error});
    return false;
  }
  startCount_ += 2;
  active_ = true;
  return true;
}

bool VFileLockMgrOFM::stopSnapshot() {
  if (!active_) return true;
  active_ = false;
  if (device_ < 0) return false;
  if (startCount_ <= 0) return true;
  --startCount_;
  int error = 0;
  if (!sendControl(0x83000067, error)) logFlm(msg::kOfmRequestFailed, csl::kSeverityError, {error});
  return true;
}
