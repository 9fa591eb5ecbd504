#include "jobsupport/agent_helpers.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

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
