#include "formats/stored_secret.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "cipher/agent_settings.h"
#include "cipher/enc_dispatch.h"

namespace stored_secret_detail {

constexpr char kTaskDataKeySetting[] = "TaskDataKey";
constexpr char kDefaultTaskDataKey[] = "Qm7#vLp2@Rt9!xZc4&Nb8$Wk1^Hy6*Ju";
constexpr int32_t kTaskDataCipherId = 3;

std::mutex g_hooksMutex;
std::function<stored_secret_testing::SaltClock()> g_saltClock;  // guarded by g_hooksMutex
std::function<void(const unsigned char*, int32_t)> g_observer;  // guarded by g_hooksMutex
std::atomic<int32_t> g_taskDataCipherId{0};

// Zeroes a buffer when the scope ends, whichever way it ends.
class Wiper {
 public:
  Wiper(void* data, size_t size) : data_(data), size_(size) {}
  ~Wiper() { OPENSSL_cleanse(data_, size_); }
  Wiper(const Wiper&) = delete;
  Wiper& operator=(const Wiper&) = delete;

 private:
  void* data_;
  size_t size_;
};

bool isKeyText(const std::string& text) {
  return !text.empty() && text.size() <= kStoredSecretMaxPassPhrase;
}

stored_secret_testing::SaltClock readClock() {
  {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    if (g_saltClock) return g_saltClock();
  }
  stored_secret_testing::SaltClock reading;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  reading.second = utc.tm_sec;
  reading.dayOfMonth = utc.tm_mday;
  reading.minute = utc.tm_min;
  reading.ticks = static_cast<long>(std::clock());
  return reading;
}

// The key text (pass phrase or task-data key) into `key` (80 bytes, zero
// terminated); false for a pass phrase that is too long.
bool copyKeyText(const char* passPhrase, char* key) {
  if (passPhrase != nullptr) {
    const size_t length = std::strlen(passPhrase);
    if (length > kStoredSecretMaxPassPhrase) return false;
    std::memcpy(key, passPhrase, length + 1);
    return true;
  }
  std::string text = storedSecretTaskDataKey();
  std::memcpy(key, text.c_str(), text.size() + 1);
  OPENSSL_cleanse(text.data(), text.size());
  return true;
}

void combineWithSalt(char* key, unsigned char salt) {
  for (size_t i = 0; key[i] != '\0'; ++i)
    key[i] = static_cast<char>(static_cast<unsigned char>(key[i]) ^ salt);
}

bool cryptArea(int32_t cipherId, int direction, const char* workingKey, unsigned char* area,
               uint32_t length) {
  std::unique_ptr<Encryption::Algorithm> cipher = enc_open(cipherId, 0);
  if (!cipher) return false;
  if (cipher->open(direction, workingKey) == 0) return false;
  return cipher->crypt(area, length) != 0;
}

}  // namespace stored_secret_detail

std::string storedSecretTaskDataKey() {
  return Encryption::readCheckedSetting(stored_secret_detail::kTaskDataKeySetting,
                                        stored_secret_detail::isKeyText,
                                        stored_secret_detail::kDefaultTaskDataKey);
}

bool encryptStoredSecret(int32_t cipherId, const char* clearText, const char* passPhrase,
                         int32_t length, unsigned char* block) {
  using namespace stored_secret_detail;  // NOLINT: function scope only
  if (length < 2 || block == nullptr) return false;
  const size_t area = static_cast<size_t>(length) - 1;
  bool done = false;
  struct FailureWipe {
    unsigned char* block;
    size_t size;
    const bool& done;
    ~FailureWipe() {
      if (!done) OPENSSL_cleanse(block, size);
    }
  } failureWipe{block, static_cast<size_t>(length), done};

  char key[kStoredSecretMaxPassPhrase + 1];
  Wiper keyWiper(key, sizeof key);
  if (!copyKeyText(passPhrase, key)) return false;

  // The clear text and its zero, repeated to fill the area.
  const char* text = clearText == nullptr ? "" : clearText;
  const size_t period = std::strlen(text) + 1;
  for (size_t i = 0; i < area; ++i) block[i] = static_cast<unsigned char>(text[i % period]);
  {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    if (g_observer) g_observer(block, static_cast<int32_t>(area));
  }

  const stored_secret_testing::SaltClock clock = readClock();
  unsigned long sum = static_cast<unsigned long>(clock.ticks) +
                      static_cast<unsigned long>(clock.second & 0xFF) *
                          static_cast<unsigned long>(clock.dayOfMonth & 0xFF) +
                      static_cast<unsigned long>(clock.minute & 0xFF);
  unsigned char salt = static_cast<unsigned char>(sum & 0xFF);
  while (salt == static_cast<unsigned char>(key[0]) || salt == static_cast<unsigned char>(key[1]))
    ++salt;
  block[area] = salt;

  combineWithSalt(key, salt);
  if (!cryptArea(cipherId, 1, key, block, static_cast<uint32_t>(area))) return false;
  done = true;
  return true;
}

bool decryptStoredSecret(int32_t cipherId, const unsigned char* block, const char* passPhrase,
                         int32_t length, char* destination) {
  using namespace stored_secret_detail;  // NOLINT: function scope only
  if (length < 2 || block == nullptr || destination == nullptr) return false;
  const size_t size = static_cast<size_t>(length);
  char key[kStoredSecretMaxPassPhrase + 1];
  Wiper keyWiper(key, sizeof key);
  if (!copyKeyText(passPhrase, key)) {
    OPENSSL_cleanse(destination, size);
    return false;
  }
  combineWithSalt(key, block[size - 1]);
  std::memcpy(destination, block, size);
  bool ok = false;
  try {
    ok = cryptArea(cipherId, 0, key, reinterpret_cast<unsigned char*>(destination),
                   static_cast<uint32_t>(size - 1));
  } catch (...) {
    OPENSSL_cleanse(destination, size);
    throw;
  }
  if (!ok) {
    OPENSSL_cleanse(destination, size);
    return false;
  }
  destination[size - 1] = '\0';
  return true;
}

namespace stored_secret_testing {

void setSaltClock(std::function<SaltClock()> clock) {
  std::lock_guard<std::mutex> lock(stored_secret_detail::g_hooksMutex);
  stored_secret_detail::g_saltClock = std::move(clock);
}

void setClearTextObserver(std::function<void(const unsigned char*, int32_t)> observer) {
  std::lock_guard<std::mutex> lock(stored_secret_detail::g_hooksMutex);
  stored_secret_detail::g_observer = std::move(observer);
}

void setTaskDataCipherId(int32_t id) { stored_secret_detail::g_taskDataCipherId = id; }

int32_t taskDataCipherId() {
  const int32_t id = stored_secret_detail::g_taskDataCipherId;
  return id == 0 ? stored_secret_detail::kTaskDataCipherId : id;
}

}  // namespace stored_secret_testing
