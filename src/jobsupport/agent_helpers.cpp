#include "jobsupport/agent_helpers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/thread_safe_log.h"
#include "csl/v_error.h"
#include "jobsupport/process_index.h"
#include "platform/ascii_case.h"
#include "platform/service_control.h"
#include "platform/stand_in_exports.h"
#include "system/helpers/dll_binders.h"

namespace csl {

bool ConditionalWait::Wait(uint32_t seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiters_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  wake_.wait_until(lock, deadline, [this] { return ShouldWake(); });
  if (--waiters_ == 0) drain_.notify_all();
  return !stopped_;
}

void ConditionalWait::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

void ConditionalWait::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  wake_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  drain_.wait(lock, [this] { return waiters_ == 0; });
  interrupted_ = false;
}

bool ConditionalWait::IsStopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

bool CPUUtilization::CollectQueryData() {
  std::ifstream in(statPath_);
  std::string label;
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (!(in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) ||
      label != "cpu")
    return false;
  previousBusy_ = busy_;
  previousTotal_ = total_;
  busy_ = user + nice + system + irq + softirq + steal;
  total_ = busy_ + idle + iowait;
  return true;
}

bool CPUUtilization::ObtainUtilizationSinceLastCall(float& percent) {
  if (!CollectQueryData()) return false;
  const uint64_t total = total_ - previousTotal_;
  percent = total == 0 ? 0.0f : static_cast<float>((busy_ - previousBusy_) * 100.0 / total);
  return true;
}

namespace {

// Any name is one plain file name; atoms ignore letter case.
std::string atomFileName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string file;
  for (const char c : platform::LowerAscii(name)) {
    const auto byte = static_cast<unsigned char>(c);
    file += kHex[byte >> 4];
    file += kHex[byte & 15];
  }
  return file;
}

int win32Error(int error) {
  constexpr int kErrorAccessDenied = 5;
  constexpr int kErrorGenFailure = 31;
  if (error == ENOENT) return static_cast<int>(platform::exports::kErrorFileNotFound);
  return error == EACCES || error == EPERM ? kErrorAccessDenied : kErrorGenFailure;
}

}  // namespace

int AtomFolder::Add(const std::string& name) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  const int fd = open((folder_ + "/" + atomFileName(name)).c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return win32Error(errno);
  close(fd);
  return 0;
}

int AtomFolder::Find(const std::string& name) {
  // A folder that is not there yet (a fresh boot) holds no atoms.
  struct stat status {};
  return stat((folder_ + "/" + atomFileName(name)).c_str(), &status) == 0 ? 0 : win32Error(errno);
}

void InstallGlobalAtoms(const std::string& folder) {
  platform::SetGlobalAtomStore(std::make_shared<AtomFolder>(folder));
}

GlobalAtomTable::GlobalAtomTable(std::shared_ptr<ThreadSafeLog> log) : log_(std::move(log)) {}

GlobalAtomTable::~GlobalAtomTable() { platform::FreeLibrary(user32_); }

bool GlobalAtomTable::Initialize() {
  if (user32_) return true;
  user32_ = platform::LoadLibrary("User32.dll");
  if (user32_) return true;
  if (log_)
    log_->logError(
        ThreadSafeLog::kFacility,
        VI18NError(facility::kUtil, msg::kSystemLibraryNotLoaded, VI18NError::Parameter("User32")),
        kSeverityError);
  return false;
}

bool GlobalAtomTable::CheckAtomExists(const std::string& name, bool& exists) {
  exists = false;
  const Kernel32DLL& kernel32 = Kernel32DLL::instance();
  // Below the releases that have atoms the entry point is not bound.
  if (!kernel32.module || !kernel32.GlobalFindAtomA) return false;
  if (kernel32.GlobalFindAtomA(name.c_str()) != 0) {
    exists = true;
    return true;
  }
  const int error = platform::GetLastError();
  if (error == static_cast<int>(platform::exports::kErrorFileNotFound)) return true;
  if (log_)
    log_->logError(ThreadSafeLog::kFacility,
                   VI18NError(facility::kUtil, msg::kOperationFailedWith,
                              VI18NError::Parameter("csl::GlobalAtomTable::CheckAtomExists"),
                              VI18NError::Parameter(error)),
                   kSeverityError);
  return false;
}

ProcessManager& AgentActivity::processIndex() { return ProcessManager::instance(); }

bool AgentActivity::IsActive(bool& active) {
  try {
    ProcessManager& index = processIndex();
    if (!index.isInitialized()) index.initialize();
    std::vector<std::unique_ptr<ProcessEntry>> list;
    if (!index.getProcessList(list, true)) return false;
    bool any = false;
    for (const auto& entry : list) {
      bool alive = false;
      if (!entry->checkIfProcessAlive(alive)) return false;
      if (alive) {
        any = true;
        break;
      }
    }
    active = any;
    return true;
  } catch (...) {
    return false;
  }
}

struct SHA256::Context {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(context); }
};

SHA256::SHA256() : context_(std::make_unique<Context>()) {}
SHA256::~SHA256() = default;

bool SHA256::Init() {
  return context_->context && EVP_DigestInit_ex(context_->context, EVP_sha256(), nullptr) == 1;
}

bool SHA256::Update(const void* bytes, size_t length) {
  return context_->context && EVP_DigestUpdate(context_->context, bytes, length) == 1;
}

bool SHA256::Final(std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  text.clear();
  if (!context_->context || EVP_DigestFinal_ex(context_->context, digest, &length) != 1)
    return false;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return true;
}

bool HashSignature::GetFileHash(const std::string& fileName, std::string& hash) {
  std::ifstream in;
  try {
    in.open(fileName, std::ios::binary);
  } catch (const std::exception&) {
    return false;
  }
  if (!in.is_open()) return false;
  return GetHash(in, hash);
}

bool HashSignature::GetHash(std::istream& stream, std::string& hash) {
  try {
    if (!stream.good() || !method_ || !method_->Init()) return false;
    std::vector<char> buffer(kReadSize);
    while (stream.good()) {
      stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (!method_->Update(buffer.data(), static_cast<size_t>(stream.gcount()))) return false;
    }
    return method_->Final(hash);
  } catch (...) {
    return false;
  }
}

}  // namespace csl
