// Stored secrets read back: a task-data secret block, a storage-server login
// block under a pass phrase (every cipher id), and a machine-protected
// settings blob.
//
// Input: mode byte (0 task data, 1 login, 2 protected blob), a cipher-id
// byte, the pass phrase (length byte and text), then the block or blob.
#include "formats/stored_secret.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csl/v_error.h"
#include "fuzz/fuzz_support.h"
#include "platform/data_protection.h"

namespace {

constexpr int32_t kTaskDataBlock = 32;
constexpr int32_t kLoginBlock = 51;

// The seeds' blobs were protected under this key (fuzz/seeds).
const char kMachineKey[] = "ostravel fuzz machine key 32 byt";

platform::DataProtection& Protection() {
  static platform::DataProtection* protection = [] {
    const std::string folder = fuzz::ScratchFolder() + "/key";
    mkdir(folder.c_str(), 0700);
    fuzz::WriteFile(folder + "/" + platform::DataProtection::kKeyFileName,
                    std::string(kMachineKey, 32));
    chmod((folder + "/" + platform::DataProtection::kKeyFileName).c_str(), 0600);
    return new platform::DataProtection(folder);
  }();
  return *protection;
}

void Decrypt(int32_t cipherId, std::string block, const char* passPhrase, int32_t length) {
  block.resize(static_cast<size_t>(length));
  std::vector<char> clear(static_cast<size_t>(length));
  (void)decryptStoredSecret(cipherId, reinterpret_cast<const unsigned char*>(block.data()),
                            passPhrase, length, clear.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor input(data, size);
  const uint8_t mode = input.Byte() % 3;
  const int32_t cipherId = input.Byte() % 8;
  const std::string passPhrase = input.Piece();
  const std::string rest = input.Rest();
  try {
    switch (mode) {
      case 0:
        Decrypt(stored_secret_testing::taskDataCipherId(), rest, nullptr, kTaskDataBlock);
        break;
      case 1:
        Decrypt(cipherId, rest, passPhrase.c_str(), kLoginBlock);
        break;
      default:
        try {
          Protection().Unprotect(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
        } catch (const platform::DataProtectionError&) {
        }
    }
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
  }
  return 0;
}
