#include "vault/lvr/registration_records.h"

namespace registration_records {

bool encoding(const XdrStream* xdrs) { return xdrs->x_op == XDR_ENCODE; }
bool decoding(const XdrStream* xdrs) { return xdrs->x_op == XDR_DECODE; }

// Argument records only travel out; their texts go in the plain form.
bool text(XdrStream* xdrs, const std::string& value) {
  return xdr_std_string(xdrs, const_cast<std::string*>(&value));
}

bool computer(XdrStream* xdrs, const RegComputerInfo* value) {
  return value != nullptr && xdr_RegComputerInfo(xdrs, const_cast<RegComputerInfo*>(value));
}

bool task(XdrStream* xdrs, const RegTaskInfo* value) {
  return value != nullptr && xdr_RegTaskInfo(xdrs, const_cast<RegTaskInfo*>(value));
}

// The count of a reply page: read, then checked against the page before any
// entry is written.
bool pageCount(XdrStream* xdrs, uint32_t* count) {
  uint32_t wire = 0;
  if (!xdr_uint32(xdrs, &wire) || wire > kRegPageSize) return false;
  *count = wire;
  return true;
}

}  // namespace registration_records

using namespace registration_records;

bool xdr_RegComputerInfo(XdrStream* xdrs, RegComputerInfo* value) {
  return xdr_std_string(xdrs, &value->m_compIdString) &&
         xdr_int32(xdrs, &value->m_customerLocationId) &&
         xdr_std_string(xdrs, &value->m_hostNameAlias) &&
         xdr_std_string(xdrs, &value->m_hostName) && xdr_std_string(xdrs, &value->m_domain) &&
         xdr_std_string(xdrs, &value->m_networkAddress) && xdr_std_string(xdrs, &value->m_osType) &&
         xdr_std_string(xdrs, &value->m_osVersion) && xdr_std_string(xdrs, &value->m_agentVersion);
}

bool xdr_RegTaskInfo(XdrStream* xdrs, RegTaskInfo* value) {
  return xdr_std_string(xdrs, &value->m_taskIdString) &&
         xdr_std_string(xdrs, &value->m_vaultIdString) &&
         xdr_std_string(xdrs, &value->m_computerIdString) &&
         xdr_std_string(xdrs, &value->m_taskName);
}

// ---- arguments ----

bool xdr_RegComputerArgs(XdrStream* xdrs, RegComputerArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && computer(xdrs, args->computer);
}

bool xdr_RegUpdateComputerArgs(XdrStream* xdrs, RegUpdateComputerArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && computer(xdrs, args->oldComputer) &&
         computer(xdrs, args->newComputer);
}

bool xdr_RegComputerByNameArgs(XdrStream* xdrs, RegComputerByNameArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && text(xdrs, args->compName);
}

bool xdr_RegComputerListArgs(XdrStream* xdrs, RegComputerListArgs* args) {
  return encoding(xdrs) && xdr_int32(xdrs, &args->newSearch) && text(xdrs, args->vaultIDString);
}

bool xdr_RegTaskArgs(XdrStream* xdrs, RegTaskArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && text(xdrs, args->computerIDString) &&
         task(xdrs, args->task);
}

bool xdr_RegUpdateTaskArgs(XdrStream* xdrs, RegUpdateTaskArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && text(xdrs, args->computerIDString) &&
         task(xdrs, args->firstTask) && task(xdrs, args->secondTask);
}

bool xdr_RegDeleteTaskArgs(XdrStream* xdrs, RegDeleteTaskArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && text(xdrs, args->computerIDString) &&
         text(xdrs, args->taskIDString);
}

bool xdr_RegTaskBoundAddressArgs(XdrStream* xdrs, RegTaskBoundAddressArgs* args) {
  return encoding(xdrs) && text(xdrs, args->computerIdString) && text(xdrs, args->taskIdString);
}

bool xdr_RegTaskListArgs(XdrStream* xdrs, RegTaskListArgs* args) {
  return encoding(xdrs) && xdr_int32(xdrs, &args->newSearch) && text(xdrs, args->vaultIDString) &&
         text(xdrs, args->computerIDString);
}

bool xdr_RegUploadConfigArgs(XdrStream* xdrs, RegUploadConfigArgs* args) {
  if (!encoding(xdrs) || (args->length != 0 && args->data == nullptr)) return false;
  auto* data = const_cast<unsigned char*>(args->data);
  return text(xdrs, args->vaultIDString) && text(xdrs, args->computerIDString) &&
         text(xdrs, args->taskIDString) && text(xdrs, args->filename) &&
         xdr_int32(xdrs, &args->more) &&
         xdr_counted_bytes(xdrs, &data, &args->length, rpc_maxmsgsize.load());
}

bool xdr_RegDownloadConfigArgs(XdrStream* xdrs, RegDownloadConfigArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && text(xdrs, args->computerIDString) &&
         text(xdrs, args->taskIDString) && text(xdrs, args->filename) &&
         xdr_int32(xdrs, &args->lengthWanted);
}

bool xdr_RegIntArgs(XdrStream* xdrs, RegIntArgs* args) {
  return encoding(xdrs) && xdr_int32(xdrs, &args->value);
}

bool xdr_RegGlobalIdArgs(XdrStream* xdrs, RegGlobalIdArgs* args) {
  return encoding(xdrs) && xdr_int32(xdrs, &args->first) && xdr_int32(xdrs, &args->second);
}

bool xdr_RegAgentTypeArgs(XdrStream* xdrs, RegAgentTypeArgs* args) {
  return encoding(xdrs) && text(xdrs, args->vaultIDString) && text(xdrs, args->computerIDString) &&
         xdr_byte(xdrs, &args->agentType);
}

bool xdr_RegLVRBackupStatusArgs(XdrStream* xdrs, RegLVRBackupStatusArgs* args) {
  return encoding(xdrs) && xdr_std_string_checked(xdrs, &args->lvrToken);
}

bool xdr_RegLVRTaskBackupStatusArgs(XdrStream* xdrs, RegLVRTaskBackupStatusArgs* args) {
  return encoding(xdrs) && xdr_std_string_checked(xdrs, &args->lvrToken) &&
         xdr_std_string_checked(xdrs, &args->vaultId) &&
         xdr_std_string_checked(xdrs, &args->taskGuid);
}

bool xdr_RegNoArgs(XdrStream* xdrs, void*) { return encoding(xdrs); }

// ---- replies ----

bool xdr_RegIdReply(XdrStream* xdrs, RegIdReply* reply) {
  return decoding(xdrs) && xdr_std_string(xdrs, &reply->id) && xdr_int32(xdrs, &reply->result);
}

bool xdr_RegResultReply(XdrStream* xdrs, RegResultReply* reply) {
  return decoding(xdrs) && xdr_int32(xdrs, &reply->result);
}

bool xdr_RegComputerByNameReply(XdrStream* xdrs, RegComputerByNameReply* reply) {
  return decoding(xdrs) && reply->computer != nullptr &&
         xdr_RegComputerInfo(xdrs, reply->computer) && xdr_int32(xdrs, &reply->result);
}

bool xdr_RegComputerListReply(XdrStream* xdrs, RegComputerListReply* reply) {
  RegComputerPage* page = reply->page;
  if (!decoding(xdrs) || page == nullptr || !pageCount(xdrs, &page->count)) return false;
  for (uint32_t i = 0; i < page->count; ++i)
    if (!xdr_RegComputerInfo(xdrs, &page->entries[i])) return false;
  return xdr_int32(xdrs, &reply->more) && xdr_int32(xdrs, &reply->result);
}

bool xdr_RegTaskListReply(XdrStream* xdrs, RegTaskListReply* reply) {
  RegTaskPage* page = reply->page;
  if (!decoding(xdrs) || page == nullptr || !pageCount(xdrs, &page->count)) return false;
  for (uint32_t i = 0; i < page->count; ++i)
    if (!xdr_RegTaskInfo(xdrs, &page->entries[i])) return false;
  return xdr_int32(xdrs, &reply->more) && xdr_int32(xdrs, &reply->result);
}

bool xdr_RegAddressReply(XdrStream* xdrs, RegAddressReply* reply) {
  return decoding(xdrs) && xdr_std_string(xdrs, &reply->address);
}

bool xdr_RegAddressListReply(XdrStream* xdrs, RegAddressListReply* reply) {
  return decoding(xdrs) && xdr_std_stringvector(xdrs, &reply->addresses);
}

bool xdr_RegDownloadConfigReply(XdrStream* xdrs, RegDownloadConfigReply* reply) {
  if (!decoding(xdrs)) return false;
  // Without a buffer only an empty chunk fits; the codec must not allocate.
  unsigned char none = 0;
  unsigned char* into = reply->buffer != nullptr ? reply->buffer : &none;
  const uint32_t capacity = reply->buffer != nullptr ? reply->capacity : 0;
  return xdr_counted_bytes(xdrs, &into, &reply->length, rpc_maxmsgsize.load(), capacity) &&
         xdr_int32(xdrs, &reply->more) && xdr_int32(xdrs, &reply->result);
}

bool xdr_RegUploadFileListReply(XdrStream* xdrs, RegUploadFileListReply* reply) {
  UploadFilePage* page = reply->page;
  if (!decoding(xdrs) || page == nullptr || !pageCount(xdrs, &page->count)) return false;
  for (uint32_t i = 0; i < page->count; ++i) {
    UploadFileEntry& entry = page->entries[i];
    if (!xdr_int32(xdrs, &entry.kind) || !xdr_std_string(xdrs, &entry.name)) return false;
  }
  return xdr_int32(xdrs, &reply->result);
}

bool xdr_RegGlobalIdReply(XdrStream* xdrs, RegGlobalIdReply* reply) {
  return decoding(xdrs) && xdr_int32(xdrs, &reply->result) && xdr_std_string(xdrs, &reply->text);
}

bool xdr_RegFeaturesReply(XdrStream* xdrs, RegFeaturesReply* reply) {
  return decoding(xdrs) && reply->features != nullptr && xdr_std_stringmap(xdrs, reply->features) &&
         xdr_int32(xdrs, &reply->result);
}

bool xdr_RegAltVaultReply(XdrStream* xdrs, RegAltVaultReply* reply) {
  if (!decoding(xdrs) || reply->vaults == nullptr) return false;
  AltVaultSet& vaults = *reply->vaults;
  vaults.clear();
  uint32_t count = 0;
  if (!xdr_uint32(xdrs, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string address;
    uint32_t port = 0;
    if (!xdr_std_string_checked(xdrs, &address) || !xdr_uint32(xdrs, &port)) return false;
    // A port beyond 16 bits is no port (its low bits would name another
    // one): kept as 0, which no use of the list lets through.
    vaults.emplace(std::move(address), port <= 0xFFFFu ? static_cast<uint16_t>(port) : 0);
  }
  return xdr_int32(xdrs, &reply->result);
}

bool xdr_RegLVRBackupStatusReply(XdrStream* xdrs, RegLVRBackupStatusReply* reply) {
  return decoding(xdrs) && xdr_std_string_checked(xdrs, &reply->lvrToken) &&
         xdr_int32(xdrs, &reply->backupStatus) && xdr_int32(xdrs, &reply->result);
}
