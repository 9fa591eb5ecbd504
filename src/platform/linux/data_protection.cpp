#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/os_error.h"

namespace platform {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kHeaderSize = 1 + kNonceSize;
// The text Windows gives for ERROR_INVALID_DATA: what a foreign or damaged blob reports.
constexpr char kInvalidData[] = "The data is invalid";
// What it gives for a blob length beyond 32 bits.
constexpr char kTooLarge[] = "The parameter is incorrect";

[[noreturn]] void Fail(const std::string& what, int code) {
  throw DataProtectionError(what + ": " + formatOSError(code));
}

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

CipherContext NewContext(bool encrypt, const std::uint8_t* key, const std::uint8_t* nonce) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, nonce, encrypt) != 1) {
    throw DataProtectionError("The cipher could not be initialised");
  }
  int ignored = 0;
  if (EVP_CipherUpdate(ctx.get(), nullptr, &ignored, &kVersion, 1) != 1)
    throw DataProtectionError("The cipher could not be initialised");
  return ctx;
}

// Feeds the input in pieces that fit the library's int lengths.
void Transform(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  constexpr std::size_t kPiece = 1u << 30;
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = size - done < kPiece ? size - done : kPiece;
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(n)) != 1)
      throw DataProtectionError(kInvalidData);
    done += n;
  }
}

bool ReadAll(int fd, std::uint8_t* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    const ssize_t n = read(fd, buffer + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads an existing key; false when there is none.
bool LoadKey(const std::string& path, std::uint8_t* key) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Fail("Failed to open the machine key '" + path + "'", errno);
  }
  std::uint8_t buffer[kKeySize + 1];
  std::size_t got = 0;
  const bool ok = ReadAll(fd, buffer, sizeof buffer, &got);
  const int code = errno;
  close(fd);
  if (!ok) Fail("Failed to read the machine key '" + path + "'", code);
  if (got != kKeySize) {
    OPENSSL_cleanse(buffer, sizeof buffer);
    throw DataProtectionError("The machine key '" + path + "' is damaged");
  }
  std::memcpy(key, buffer, kKeySize);
  OPENSSL_cleanse(buffer, sizeof buffer);
  return true;
}

// Writes a new random key under a temporary name and links it into place, so
// that concurrent first users agree on one key and nobody reads a partial file.
// The folders made on the way and the key's entry are synced: after a power
// cut, data protected with the key must not outlive it.
void CreateKey(const std::string& folder, const std::string& path) {
  if (const int rc = MakeFolders(folder, 0700); rc != 0)
    Fail("Failed to create the key folder '" + folder + "'", rc);
  FileCalls& calls = CurrentFileCalls();
  const std::string temp = TemporaryPathFor(path);
  const int fd = calls.Open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail("Failed to create the machine key in '" + folder + "'", errno);
  std::uint8_t key[kKeySize];
  int code = RAND_bytes(key, kKeySize) == 1 ? WriteFully(fd, key, kKeySize) : EIO;
  OPENSSL_cleanse(key, sizeof key);
  if (code == 0 && calls.Fsync(fd) != 0) code = errno;
  calls.Close(fd);
  if (code == 0 && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) code = errno;
  calls.Unlink(temp.c_str());
  if (code == 0) code = SyncFolderOf(path);
  if (code != 0) Fail("Failed to create the machine key '" + path + "'", code);
}

std::string DefaultFolder() {
  const char* env = std::getenv("OSTRAVEL_MACHINE_KEY_DIR");
  return env != nullptr && *env != '\0' ? env : "/var/lib/ostravel";
}

}  // namespace

DataProtection::DataProtection(std::string key_folder) : folder_(std::move(key_folder)) {}

DataProtection::~DataProtection() { OPENSSL_cleanse(key_, sizeof key_); }

std::string DataProtection::KeyFolder() {
  std::lock_guard lock(mutex_);
  return folder_;
}

void DataProtection::SetFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
  loaded_ = false;
  OPENSSL_cleanse(key_, sizeof key_);
}

const std::uint8_t* DataProtection::Key() {
  if (loaded_) return key_;
  const std::string path = folder_ + "/" + kKeyFileName;
  // What a first use that died left beside the key.
  SweepFolderOnce(folder_);
  if (!LoadKey(path, key_)) {
    CreateKey(folder_, path);
    if (!LoadKey(path, key_)) Fail("Failed to open the machine key '" + path + "'", ENOENT);
  }
  loaded_ = true;
  return key_;
}

std::vector<std::uint8_t> DataProtection::Protect(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) throw DataProtectionError(kTooLarge);
  std::vector<std::uint8_t> blob(kHeaderSize + size + kTagSize);
  blob[0] = kVersion;
  if (RAND_bytes(blob.data() + 1, kNonceSize) != 1)
    throw DataProtectionError("The random generator failed");
  std::lock_guard lock(mutex_);
  CipherContext ctx = NewContext(true, Key(), blob.data() + 1);
  Transform(ctx.get(), data, size, blob.data() + kHeaderSize);
  int ignored = 0;
  if (EVP_CipherFinal_ex(ctx.get(), blob.data() + kHeaderSize + size, &ignored) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          blob.data() + kHeaderSize + size) != 1) {
    throw DataProtectionError("The cipher failed");
  }
  return blob;
}

std::vector<std::uint8_t> DataProtection::Unprotect(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput + kHeaderSize + kTagSize) throw DataProtectionError(kTooLarge);
  if (size < kHeaderSize + kTagSize || data[0] != kVersion) throw DataProtectionError(kInvalidData);
  const std::size_t n = size - kHeaderSize - kTagSize;
  std::vector<std::uint8_t> plain(n);
  std::lock_guard lock(mutex_);
  CipherContext ctx = NewContext(false, Key(), data + 1);
  Transform(ctx.get(), data + kHeaderSize, n, plain.data());
  std::uint8_t tag[kTagSize];
  std::memcpy(tag, data + kHeaderSize + n, kTagSize);
  int ignored = 0;
  std::uint8_t none[kTagSize];
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), none, &ignored) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    throw DataProtectionError(kInvalidData);
  }
  return plain;
}

DataProtection& DataProtection::Machine() {
  static DataProtection machine(DefaultFolder());
  return machine;
}

void DataProtection::SetMachineKeyFolder(const std::string& folder) { Machine().SetFolder(folder); }

}  // namespace platform
