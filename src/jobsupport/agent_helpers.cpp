#include "jobsupport/agent_helpers.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "jobsupport/process_index.h"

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
// Any name is one plain file name.
std::string atomFileName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string file;
  for (unsigned char c : name) {
    c = static_cast<unsigned char>(std::tolower(c));  // atoms ignore letter case
    file += kHex[c >> 4];
    file += kHex[c & 15];
  }
  return file;
}
}  // namespace

bool GlobalAddAtomFile(const std::string& folder, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::ofstream out(folder + "/" + atomFileName(name));
  return static_cast<bool>(out);
}

bool GlobalFindAtomFile(const std::string& folder, const std::string& name, bool& exists) {
  exists = false;
  struct stat status {};
  if (stat((folder + "/" + atomFileName(name)).c_str(), &status) == 0) {
    exists = true;
    return true;
  }
  // A folder that is not there yet (a fresh boot) holds no atoms.
  return errno == ENOENT;
}

bool GlobalAtomTable::CheckAtomExists(const std::string& name, bool& exists) {
  return GlobalFindAtomFile(folder_, name, exists);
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
