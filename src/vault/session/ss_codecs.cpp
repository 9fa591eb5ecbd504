#include "vault/session/ss_codecs.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/stored_secret.h"

namespace ss_codecs {

constexpr int32_t kDefaultNameType = 8;
constexpr int32_t kOldListingNameType = 119;
constexpr uint32_t kOldLocationMax = 512;
constexpr uint32_t kOldCatalogNameMax = 256;
constexpr uint32_t kVolumeLabelMax = 64;

int32_t level(const XdrStream* xdrs) { return xdrs->vers; }

int32_t loginCipher(const XdrStream* xdrs) {
  return level(xdrs) < 3100 ? kLoginCipherBefore3100 : kLoginCipherFrom3100;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A 16-bit field carried as an int32.
bool xdrShortAsInt(XdrStream* xdrs, uint16_t* value) {
  int32_t wire = static_cast<int16_t>(*value);
  if (!xdr_int32(xdrs, &wire)) return false;
  if (xdrs->x_op == XDR_DECODE) *value = static_cast<uint16_t>(wire & 0xFFFF);
  return true;
}

bool xdrUint32(XdrStream* xdrs, uint32_t* value) { return xdr_uint32(xdrs, value); }

// Enciphers the clear password in place into 102 hexadecimal digits.
bool encipherPassword(XdrStream* xdrs, char* password, const char* user) {
  unsigned char block[kLoginSecretBlockSize];
  const bool ok = encryptStoredSecret(loginCipher(xdrs), password, user != nullptr ? user : "",
                                      kLoginSecretBlockSize, block);
  if (ok) {
    for (int i = 0; i < kLoginSecretBlockSize; ++i)
      std::snprintf(password + 2 * i, 3, "%02X", block[i]);
  }
  OPENSSL_cleanse(block, sizeof block);
  return ok;
}

// Deciphers the 102 hexadecimal digits of the buffer in place.
bool decipherPassword(XdrStream* xdrs, char* password, const char* user) {
  if (std::strlen(password) != 2 * kLoginSecretBlockSize) return false;
  unsigned char block[kLoginSecretBlockSize];
  for (int i = 0; i < kLoginSecretBlockSize; ++i) {
    const int high = hexValue(password[2 * i]);
    const int low = hexValue(password[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    block[i] = static_cast<unsigned char>(high * 16 + low);
  }
  const bool ok = decryptStoredSecret(loginCipher(xdrs), block, user != nullptr ? user : "",
                                      kLoginSecretBlockSize, password);
  OPENSSL_cleanse(block, sizeof block);
  return ok;
}

}  // namespace ss_codecs

bool xdr_VDateTime(XdrStream* xdrs, isotime* value) {
  if (xdrs->x_op == XDR_FREE) return true;
  uint16_t year = static_cast<uint16_t>(value->year);
  if (!ss_codecs::xdrShortAsInt(xdrs, &value->zone) || !ss_codecs::xdrShortAsInt(xdrs, &year))
    return false;
  value->year = static_cast<int16_t>(year);
  unsigned char* bytes[] = {&value->month,          &value->day,       &value->hour,
                            &value->minute,         &value->second,    &value->hundredths,
                            &value->tenThousandths, &value->millionths};
  for (unsigned char* byte : bytes) {
    if (!xdr_byte(xdrs, byte)) return false;
  }
  return ss_codecs::xdrUint32(xdrs, &value->reserved);
}

bool xdr_VSharedString(XdrStream* xdrs, VSharedString* text) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      int32_t n = text->Length();
      return xdr_int32(xdrs, &n) &&
             xdrs->x_ops->putBytes(xdrs, text->c_str(), static_cast<uint32_t>(n));
    }
    case XDR_DECODE: {
      int32_t n = 0;
      if (!xdr_int32(xdrs, &n)) return false;
      if (n < 0 || static_cast<uint32_t>(n) > rpc_maxmsgsize.load()) return false;
      const unsigned char* at = xdrs->x_ops->inlineBytes(xdrs, static_cast<uint32_t>(n));
      if (at == nullptr) {
        xdrs->error = kXdrOverflow;
        return false;
      }
      text->AssignChars(n, reinterpret_cast<const char*>(at));
      return true;
    }
    case XDR_FREE:
      return true;
  }
  return false;
}

bool xdr_VFileName(XdrStream* xdrs, VFileName* name) {
  if (xdrs->x_op == XDR_FREE) return true;
  VSharedString text = name->GetName();
  int32_t type = name->GetNameSpace();
  if (!xdr_VSharedString(xdrs, &text) || !xdr_int32(xdrs, &type)) return false;
  if (xdrs->x_op == XDR_DECODE) {
    if (type == -1) type = ss_codecs::kDefaultNameType;
    name->Set(text, type, false);
  }
  return true;
}

bool xdr_int64pair(XdrStream* xdrs, uint64_t* value) {
  if (xdrs->x_op == XDR_FREE) return true;
  uint32_t low = static_cast<uint32_t>(*value);
  uint32_t high = static_cast<uint32_t>(*value >> 32);
  if (!xdr_uint32(xdrs, &low) || !xdr_uint32(xdrs, &high)) return false;
  if (xdrs->x_op == XDR_DECODE) *value = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool xdr_six_int32(XdrStream* xdrs, uint32_t* values) {
  for (int i = 0; i < 6; ++i) {
    if (!xdr_uint32(xdrs, &values[i])) return false;
  }
  return true;
}

bool xdr_ss_status_reply(XdrStream* xdrs, SsStatusReply* reply) {
  return xdr_int32(xdrs, &reply->versionWord) && xdr_byte(xdrs, &reply->byteValue) &&
         xdr_int32(xdrs, &reply->sessionId) && xdr_int32(xdrs, &reply->value) &&
         xdr_int32(xdrs, &reply->protocolLevel);
}

bool xdr_ss_statusex_reply(XdrStream* xdrs, unsigned char* extended) {
  if (xdrs->x_op == XDR_DECODE && ss_codecs::level(xdrs) <= 28) return false;
  return xdr_byte(xdrs, extended);
}

bool xdr_ss_login_args(XdrStream* xdrs, SsLoginArgs* args) {
  const int32_t level = ss_codecs::level(xdrs);
  const bool enciphered = level > 2;
  if (!xdr_cstring(xdrs, &args->account, 0) || !xdr_cstring(xdrs, &args->user, 0)) return false;
  switch (xdrs->x_op) {
    case XDR_ENCODE:
      if (args->password == nullptr) return false;
      if (enciphered && !ss_codecs::encipherPassword(xdrs, args->password, args->user))
        return false;
      if (!xdr_cstring(xdrs, &args->password, 0)) return false;
      break;
    case XDR_DECODE:
      if (args->password == nullptr) return false;
      if (!xdr_cstring(xdrs, &args->password, kLoginPasswordFieldSize, kLoginPasswordFieldSize))
        return false;
      if (enciphered && !ss_codecs::decipherPassword(xdrs, args->password, args->user))
        return false;
      break;
    default:
      break;  // the caller's buffer
  }
  if (level >= 22 && !xdr_cstring(xdrs, &args->computerName, 0)) return false;
  if (level >= 23 && !xdr_cstring(xdrs, &args->localAddress, 0)) return false;
  if (level >= 3000 && !xdr_cstring(xdrs, &args->clientVersion, 0)) return false;
  return true;
}

bool xdr_ss_login_reply(XdrStream* xdrs, SsLoginReply* reply) {
  if (!xdr_int32(xdrs, &reply->result) || !xdr_int32(xdrs, &reply->value) ||
      !xdr_VDateTime(xdrs, &reply->serverTime)) {
    return false;
  }
  if (xdrs->x_op == XDR_FREE) return true;
  return xdr_std_string(xdrs, &reply->vaultId);
}

bool xdr_ss_int_text_args(XdrStream* xdrs, SsIntTextArgs* args) {
  return xdr_int32(xdrs, &args->value) && xdr_cstring(xdrs, &args->text, 0);
}

bool xdr_VSynchEntry(XdrStream* xdrs, VSynchEntry* entry) {
  const int32_t level = ss_codecs::level(xdrs);
  if (!xdr_uint32(xdrs, &entry->m_synchnum) || !xdr_uint32(xdrs, &entry->m_valueA)) return false;
  if (level > 2) {
    if (!xdr_uint32(xdrs, &entry->m_valueB)) return false;
  } else if (xdrs->x_op == XDR_DECODE) {
    entry->m_valueB = 1;
  }
  if (!xdr_uint32(xdrs, &entry->m_typeFlags) || !xdr_VDateTime(xdrs, &entry->m_backupTime) ||
      !xdr_six_int32(xdrs, entry->m_retention)) {
    return false;
  }
  if (level > 2) {
    if (!xdr_int64pair(xdrs, &entry->m_storageBytes)) return false;
    if (level > 19) {
      if (!xdr_int64pair(xdrs, &entry->m_originalSize) ||
          !xdr_int64pair(xdrs, &entry->m_compressedSize) ||
          !xdr_int64pair(xdrs, &entry->m_deltaSize)) {
        return false;
      }
    } else if (xdrs->x_op == XDR_DECODE) {
      entry->m_originalSize = entry->m_compressedSize = entry->m_deltaSize = entry->m_storageBytes;
    }
  } else {
    if (!xdr_uint64from32(xdrs, &entry->m_storageBytes)) return false;
  }
  if (!xdr_uint32(xdrs, &entry->m_entryFlags)) return false;
  if (level > 2) return xdr_VFileName(xdrs, &entry->m_location);
  if (xdrs->x_op == XDR_FREE) return true;
  std::string text = entry->m_location.GetName().ToStdString();
  std::unique_ptr<char[]> owned;
  char* buffer = nullptr;
  if (xdrs->x_op == XDR_ENCODE) {
    owned = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(owned.get(), text.c_str(), text.size() + 1);
    buffer = owned.get();
    return xdr_cstring(xdrs, &buffer, ss_codecs::kOldLocationMax);
  }
  if (!xdr_cstring(xdrs, &buffer, ss_codecs::kOldLocationMax)) return false;
  owned.reset(buffer);
  entry->m_location = VFileName(std::string(buffer), ss_codecs::kDefaultNameType);
  return true;
}

bool xdr_VCatalogEntry(XdrStream* xdrs, VCatalogEntry* entry) {
  if (ss_codecs::level(xdrs) >= 3) {
    return xdr_VFileName(xdrs, &entry->m_name) && xdr_byte(xdrs, &entry->m_fileType) &&
           xdr_VDateTime(xdrs, &entry->m_dateTime) && xdr_int64pair(xdrs, &entry->m_size) &&
           xdr_int64pair(xdrs, &entry->m_number2) && xdr_int64pair(xdrs, &entry->m_number3) &&
           xdr_int64pair(xdrs, &entry->m_number4) && xdr_uint32(xdrs, &entry->m_number32);
  }
  if (xdrs->x_op == XDR_FREE) return true;
  if (!xdr_uint64from32(xdrs, &entry->m_size) || !xdr_uint64from32(xdrs, &entry->m_number2) ||
      !xdr_uint32(xdrs, &entry->m_number32) || !xdr_VDateTime(xdrs, &entry->m_dateTime)) {
    return false;
  }
  unsigned char nameType = static_cast<unsigned char>(ss_codecs::kDefaultNameType);
  if (!xdr_byte(xdrs, &nameType) || !xdr_byte(xdrs, &entry->m_fileType)) return false;
  if (xdrs->x_op == XDR_ENCODE) {
    VFileName converted(entry->m_name);
    if (converted.GetNameSpace() != ss_codecs::kDefaultNameType)
      converted.ConvertToType(ss_codecs::kDefaultNameType);
    std::string text = converted.GetName().ToStdString();
    std::unique_ptr<char[]> owned = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(owned.get(), text.c_str(), text.size() + 1);
    char* buffer = owned.get();
    return xdr_cstring(xdrs, &buffer, ss_codecs::kOldCatalogNameMax);
  }
  char* buffer = nullptr;
  if (!xdr_cstring(xdrs, &buffer, ss_codecs::kOldCatalogNameMax)) return false;
  std::unique_ptr<char[]> owned(buffer);
  entry->m_name = VFileName(std::string(buffer), nameType);
  entry->m_name.ConvertToType(ss_codecs::kOldListingNameType);
  return true;
}

namespace ss_codecs {

// A count, checked against the maximum before any entry is read.
template <class Entry, class Codec>
bool countedListing(XdrStream* xdrs, int32_t* count, Entry* entries, int32_t maximum, Codec codec) {
  if (!xdr_int32(xdrs, count)) return false;
  if (*count < 0 || *count > maximum) {
    if (xdrs->x_op == XDR_DECODE) *count = 0;
    return false;
  }
  for (int32_t i = 0; i < *count; ++i) {
    if (!codec(xdrs, &entries[i])) return false;
  }
  return true;
}

}  // namespace ss_codecs

bool xdr_ss_synch_listing(XdrStream* xdrs, SsSynchListing* listing) {
  return ss_codecs::countedListing(xdrs, &listing->count, listing->entries, kSynchListingMax,
                                   xdr_VSynchEntry);
}

bool xdr_ss_file_listing(XdrStream* xdrs, SsFileListing* listing) {
  const int32_t maximum =
      ss_codecs::level(xdrs) <= 3300 ? kFileListingMax : kFileListingMaxAbove3300;
  return ss_codecs::countedListing(xdrs, &listing->count, listing->entries, maximum,
                                   xdr_VCatalogEntry);
}

bool xdr_ss_finish_args(XdrStream* xdrs, SsVolumeRecord* volume) {
  return xdr_uint32(xdrs, &volume->flags) && xdr_uint64from32(xdrs, &volume->value) &&
         xdr_uint64from32(xdrs, &volume->blockSize) && xdr_VDateTime(xdrs, &volume->time) &&
         xdr_cstring(xdrs, &volume->label, ss_codecs::kVolumeLabelMax);
}

bool xdr_ss_disconnect_reply(XdrStream* xdrs, SsDisconnectReply* reply) {
  return xdr_int32(xdrs, &reply->result) && xdr_VDateTime(xdrs, &reply->serverTime);
}

bool xdr_ss_timeconfig_args(XdrStream* xdrs, SsTimeConfigArgs* args) {
  return xdr_int32(xdrs, &args->reconnectAttempts) && xdr_int32(xdrs, &args->reconnectWaitMs);
}

bool xdr_key_exchange_body(XdrStream* xdrs, KeyExchangeBody* body) {
  return xdr_bytes_bounded(xdrs, &body->bytes, &body->length) && xdr_int32(xdrs, &body->value);
}
