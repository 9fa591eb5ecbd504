#pragma once
// The vault slots 0 to 9 of "Global.wyvc" and the "Server<digit>:" text by
// which a job names one. The members of agentdata__VaultSettings that read
// and write a slot are declared with the class. Every call loads its own
// copy of the file: no state, any thread.
#include <memory>
#include <string>
#include <vector>

class VTaskData;
class agentdata__VaultSettings;

// Task-data keys of slot 0; slot n adds n.
namespace vault_slot_keys {
enum Key : int {
  kFirst = 10000,
  kLastFamily = 10350,
  kName = 10010,
  kNetAddress = 10020,
  kServiceNumber = 10050,
  kAccount = 10060,
  kUsername = 10070,
  kPassword = 10080,
  kRetryPeriod = 10090,
  kRetryDelay = 10100,
  kComputerName = 10140,
  kVaultId = 10300,
  kComputerId = 10310,
  kEncrypted = 10320,
  kBufferSize = 10330,
  kForceTls = 10350,
};
}  // namespace vault_slot_keys

namespace vorm {

class AgentInfo;

inline constexpr int kVaultSlotCount = 10;

// The slot whose computer id equals the id byte for byte; -1 when none, or
// when the file cannot be read.
int findVaultSlot(const std::string& vaultComputerId, const AgentInfo& agentInfo);
// The lowest slot without a computer id; -1 when all ten have one.
int findUnusedVaultSlot(const AgentInfo& agentInfo);
bool vaultSlotExists(int slot, const AgentInfo& agentInfo);
// The lowest slot whose network address is absent or empty; -1 when none.
int findFreeSlotByNetAddress(const VTaskData& taskData);

// Stores settings a console sent, ordered by computer id (the last of equal
// ids wins; empty ids are skipped). A failure ends it; slots written before
// stay written.
void applyUpdatedVaultSettings(const std::vector<agentdata__VaultSettings>& settings,
                               AgentInfo& agentInfo);

// "Server<slot>:" for the slot holding the id; empty when none does.
std::string vaultSlotReference(const std::string& vaultComputerId, const AgentInfo& agentInfo);
// At least eight characters, "Server" (exact case), ':' eighth. A seventh
// character that is no digit names slot 0.
bool isVaultSlotReference(const std::string& text);
// The computer id stored in the referenced slot; empty on any failure.
std::string vaultComputerIdOfReference(const std::string& text, const AgentInfo& agentInfo);

// The slots as one reading of "Global.wyvc" gives them, for callers that ask
// about many jobs (the job list): the file is read on the first question. A
// file that cannot be read has no slots. One thread at a time.
class VaultSlotView {
 public:
  explicit VaultSlotView(const AgentInfo& agentInfo);
  ~VaultSlotView();
  VaultSlotView(const VaultSlotView&) = delete;
  VaultSlotView& operator=(const VaultSlotView&) = delete;

  // As findVaultSlot.
  int findSlot(const std::string& vaultComputerId) const;
  // As vaultComputerIdOfReference.
  std::string computerIdOfReference(const std::string& text) const;
  // The computer name of a slot that holds a computer id; empty otherwise.
  std::string computerNameOfSlot(int slot) const;

 private:
  const VTaskData* data() const;

  const AgentInfo& agentInfo_;
  mutable bool loaded_ = false;
  mutable std::unique_ptr<VTaskData> data_;
};

}  // namespace vorm
