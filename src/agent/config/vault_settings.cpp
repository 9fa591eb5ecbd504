#include "agent/config/vault_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/task_data_values.h"
#include "formats/task_data.h"
#include "ovccl/signature.h"
#include "soapH.h"

namespace vault_slot_keys {

constexpr int kVaultNotFound = -806;
constexpr int kCannotRemoveVault = -815;
constexpr int kNoVaultSlots = -816;
constexpr int kCannotSaveVault = -817;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

std::string Joined(const std::vector<std::string>& pieces, const char* separator) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += separator;
    text += pieces[i];
  }
  return text;
}

int SlotOfComputerId(const VTaskData& data, const std::string& id) {
  for (int slot = 0; slot < vorm::kVaultSlotCount; ++slot) {
    const VTDEntry* entry = data.findEntry(kComputerId + slot);
    if (entry != nullptr && vorm::TaskDataText(data, kComputerId + slot) == id) return slot;
  }
  return -1;
}

int UnusedSlot(const VTaskData& data) {
  for (int slot = 0; slot < vorm::kVaultSlotCount; ++slot)
    if (data.findEntry(kComputerId + slot) == nullptr) return slot;
  return -1;
}

// The digest of the slot's keys alone.
std::string SlotSignature(const VTaskData& data, int slot) {
  VTaskData copy;
  data.CopyIndexedKeys(copy, slot, slot);
  return ovccl::Signature::hexDigest(&copy);
}

vorm::AgentInfo& InfoOf(vorm::AgentInfo* info) {
  if (info == nullptr) throw vorm::PelmarException(-15, "Global.wyvc");
  return *info;
}

}  // namespace vault_slot_keys

void agentdata__VaultSettings::loadFromTaskData(hw_int32 slot, bool withPassword) {
  using namespace vault_slot_keys;
  if (slot < 0 || slot >= vorm::kVaultSlotCount)
    throw vorm::PelmarException(kVaultNotFound, vaultComputerId);
  std::unique_ptr<VTaskData> data = InfoOf(agentInfo).loadGlobalConfiguration();
  const std::string id = vorm::TaskDataText(*data, kComputerId + slot);
  if (id.empty()) throw vorm::PelmarException(kVaultNotFound, vaultComputerId);
  vaultComputerId = id;
  m_signature = SlotSignature(*data, slot);
  m_slot = slot;
  serverName = vorm::TaskDataText(*data, kName + slot);
  account = vorm::TaskDataText(*data, kAccount + slot);
  username = vorm::TaskDataText(*data, kUsername + slot);
  computerName = vorm::TaskDataText(*data, kComputerName + slot);
  vaultGuid = vorm::TaskDataText(*data, kVaultId + slot);
  bool flag = false;
  data->GetBool(kForceTls + slot, flag, false);
  forceTls = flag;
  if (withPassword) {
    std::string secret;
    data->GetEncryptedValue(kPassword + slot, secret);
    password = secret;
  }
  retryPeriod = vorm::TaskDataDigits(*data, kRetryPeriod + slot);
  retryDelay = vorm::TaskDataDigits(*data, kRetryDelay + slot);
  flag = false;
  data->GetBool(kEncrypted + slot, flag, false);
  encryptionEnabled = flag;
  tcpBufferSize = vorm::TaskDataDigits(*data, kBufferSize + slot);
  networkAddresses = Split(vorm::TaskDataText(*data, kNetAddress + slot), ';');
  ports.clear();
  for (const std::string& port : Split(vorm::TaskDataText(*data, kServiceNumber + slot), ','))
    ports.push_back(std::atoi(port.c_str()));
}

int agentdata__VaultSettings::saveToTaskData() {
  using namespace vault_slot_keys;
  vorm::AgentInfo& info = InfoOf(agentInfo);
  vorm::CheckTaskDataText(vaultComputerId, "vaultComputerId");
  vorm::CheckTaskDataText(serverName, "serverName");
  for (const std::string& address : networkAddresses)
    vorm::CheckTaskDataText(address, "networkAddresses");
  vorm::CheckTaskDataText(account, "account");
  vorm::CheckTaskDataText(username, "username");
  vorm::CheckTaskDataText(computerName, "computerName");
  vorm::CheckTaskDataText(vaultGuid, "vaultGuid");
  std::unique_ptr<VTaskData> data = info.loadGlobalConfiguration();
  std::string nameToWrite = computerName;
  int slot = m_slot;
  if (slot < 0) {
    slot = SlotOfComputerId(*data, vaultComputerId);
    if (slot >= 0) {
      // A known vault keeps the name under which this computer registered.
      nameToWrite = vorm::TaskDataText(*data, kComputerName + slot);
    } else {
      slot = UnusedSlot(*data);
      if (slot < 0) throw vorm::PelmarException(kNoVaultSlots);
    }
  }
  if (slot >= vorm::kVaultSlotCount) throw vorm::PelmarException(kNoVaultSlots);
  m_slot = slot;
  computerName = nameToWrite;

  data->SetValue(kName + slot, serverName);
  data->SetValue(kAccount + slot, account);
  data->SetValue(kUsername + slot, username);
  data->SetValue(kComputerName + slot, computerName);
  data->SetValue(kComputerId + slot, vaultComputerId);
  if (!vaultGuid.empty()) data->SetValue(kVaultId + slot, vaultGuid);
  if (passwordChanged) data->SetEncryptedValueCString(kPassword + slot, password.c_str());
  data->SetBool(kForceTls + slot, forceTls);
  data->SetInt(kRetryDelay + slot, retryDelay);
  data->SetInt(kRetryPeriod + slot, retryPeriod);
  data->SetBool(kEncrypted + slot, encryptionEnabled);
  data->SetInt(kBufferSize + slot, tcpBufferSize);
  data->SetValue(kNetAddress + slot, Joined(networkAddresses, ";"));
  std::vector<std::string> portTexts;
  for (const int port : ports) portTexts.push_back(std::to_string(port));
  data->SetValue(kServiceNumber + slot, Joined(portTexts, ","));

  if (data->SaveToFile(data->fileName) < 1) throw vorm::PelmarException(kCannotSaveVault);
  m_signature = SlotSignature(*data, slot);
  return 0;
}

int agentdata__VaultSettings::removeFromTaskData() {
  using namespace vault_slot_keys;
  vorm::AgentInfo& info = InfoOf(agentInfo);
  if (vaultComputerId.empty()) throw vorm::PelmarException(kVaultNotFound, vaultComputerId);
  std::unique_ptr<VTaskData> data = info.loadGlobalConfiguration();
  const int slot = SlotOfComputerId(*data, vaultComputerId);
  if (slot < 0) throw vorm::PelmarException(kVaultNotFound, vaultComputerId);
  m_slot = slot;
  data->DeleteKeyRange(kFirst, kLastFamily, slot, slot);
  if (data->SaveToFile(data->fileName) < 1) throw vorm::PelmarException(kCannotRemoveVault);
  return 0;
}

hw_string agentdata__VaultSettings::getSlotSignature() const { return m_signature; }

namespace vorm {

using vault_slot_keys::kComputerId;
using vault_slot_keys::kNetAddress;
using vault_slot_keys::SlotOfComputerId;
using vault_slot_keys::UnusedSlot;

int findVaultSlot(const std::string& vaultComputerId, const AgentInfo& agentInfo) {
  try {
    return SlotOfComputerId(*agentInfo.loadGlobalConfiguration(), vaultComputerId);
  } catch (...) {
    return -1;
  }
}

int findUnusedVaultSlot(const AgentInfo& agentInfo) {
  try {
    return UnusedSlot(*agentInfo.loadGlobalConfiguration());
  } catch (...) {
    return -1;
  }
}

bool vaultSlotExists(int slot, const AgentInfo& agentInfo) {
  if (slot < 0 || slot >= kVaultSlotCount) return false;
  try {
    return agentInfo.loadGlobalConfiguration()->findEntry(kComputerId + slot) != nullptr;
  } catch (...) {
    return false;
  }
}

int findFreeSlotByNetAddress(const VTaskData& taskData) {
  for (int slot = 0; slot < kVaultSlotCount; ++slot)
    if (vorm::TaskDataText(taskData, kNetAddress + slot).empty()) return slot;
  return -1;
}

void applyUpdatedVaultSettings(const std::vector<agentdata__VaultSettings>& settings,
                               AgentInfo& agentInfo) {
  std::map<std::string, const agentdata__VaultSettings*> byId;
  for (const agentdata__VaultSettings& entry : settings)
    if (!entry.vaultComputerId.empty()) byId[entry.vaultComputerId] = &entry;
  for (const auto& [id, entry] : byId) {
    agentdata__VaultSettings copy(*entry);
    copy.agentInfo = &agentInfo;
    copy.saveToTaskData();
  }
}

std::string vaultSlotReference(const std::string& vaultComputerId, const AgentInfo& agentInfo) {
  const int slot = findVaultSlot(vaultComputerId, agentInfo);
  return slot < 0 ? std::string() : "Server" + std::to_string(slot) + ":";
}

bool isVaultSlotReference(const std::string& text) {
  return text.size() >= 8 && text.compare(0, 6, "Server") == 0 && text[7] == ':';
}

std::string vaultComputerIdOfReference(const std::string& text, const AgentInfo& agentInfo) {
  return VaultSlotView(agentInfo).computerIdOfReference(text);
}

VaultSlotView::VaultSlotView(const AgentInfo& agentInfo) : agentInfo_(agentInfo) {}

VaultSlotView::~VaultSlotView() = default;

const VTaskData* VaultSlotView::data() const {
  if (!loaded_) {
    loaded_ = true;
    try {
      data_ = agentInfo_.loadGlobalConfiguration();
    } catch (...) {
      data_.reset();
    }
  }
  return data_.get();
}

int VaultSlotView::findSlot(const std::string& vaultComputerId) const {
  const VTaskData* global = data();
  return global == nullptr ? -1 : SlotOfComputerId(*global, vaultComputerId);
}

std::string VaultSlotView::computerIdOfReference(const std::string& text) const {
  if (!isVaultSlotReference(text)) return std::string();
  const int slot = std::isdigit(static_cast<unsigned char>(text[6])) ? text[6] - '0' : 0;
  const VTaskData* global = data();
  if (global == nullptr) return std::string();
  return TaskDataText(*global, vault_slot_keys::kComputerId + slot);
}

std::string VaultSlotView::computerNameOfSlot(int slot) const {
  const VTaskData* global = data();
  if (global == nullptr || slot < 0 || slot >= kVaultSlotCount) return std::string();
  if (TaskDataText(*global, vault_slot_keys::kComputerId + slot).empty()) return std::string();
  return TaskDataText(*global, vault_slot_keys::kComputerName + slot);
}

}  // namespace vorm
