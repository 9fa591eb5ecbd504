#pragma once
// Short secrets (passwords) kept enciphered in a block of N bytes: task-data
// values use N = 32 and the fixed task-data key, the storage-server login
// N = 51 and a pass phrase.
//
// Block: bytes 0..N-2 the enciphered clear-text area, byte N-1 the salt (in
// clear). The area holds the clear text and its terminating zero, repeated
// from the start until N-1 bytes are filled (a text of N-1 bytes or more
// fills it with its first N-1 bytes). The cipher is keyed with the key text
// (pass phrase, or the task-data key) combined byte by byte by exclusive or
// with the salt, read as a zero-terminated text.
//
// Both routines may run on any thread. Key and clear-text copies are wiped.
#include <cstdint>
#include <functional>
#include <string>

// The longest pass phrase the routines accept.
inline constexpr size_t kStoredSecretMaxPassPhrase = 79;

// Fills `block` (length bytes). False, and the block zeroed, when the cipher
// cannot be created or keyed, the pass phrase is longer than 79 characters,
// or the length is below 2.
[[nodiscard]] bool encryptStoredSecret(int32_t cipherId, const char* clearText,
                                       const char* passPhrase, int32_t length,
                                       unsigned char* block);
// Writes the clear text, zero-terminated, into `destination` (length bytes).
// False, and the destination zeroed, on the same failures.
[[nodiscard]] bool decryptStoredSecret(int32_t cipherId, const unsigned char* block,
                                       const char* passPhrase, int32_t length, char* destination);

// The key of task-data secrets: the agent setting "TaskDataKey" (1 to 79
// characters), by default the key every installation has always used. Read
// on every call; never logged. The caller wipes the copy.
std::string storedSecretTaskDataKey();

namespace stored_secret_testing {

// The clock readings the salt is made of.
struct SaltClock {
  int second = 0;
  int dayOfMonth = 0;
  int minute = 0;
  long ticks = 0;
};
// Replaces the clock readings (empty function: the real clock again).
void setSaltClock(std::function<SaltClock()> clock);
// Shown the clear-text area (length - 1 bytes) just before it is enciphered.
void setClearTextObserver(std::function<void(const unsigned char*, int32_t)> observer);
// The cipher id of task-data secrets (0: the usual id 3).
void setTaskDataCipherId(int32_t id);
int32_t taskDataCipherId();

}  // namespace stored_secret_testing
