#pragma once
// XDR codecs of the storage server's argument and reply bodies. Each runs in
// the stream's mode (encode, decode, free) and returns false as soon as one
// primitive fails. Bodies that depend on the peer's protocol level read it
// from the stream (`vers`).
#include <cstdint>
#include <string>

#include "csl/v_date_time.h"
#include "csl/v_file_name.h"
#include "csl/v_shared_string.h"
#include "formats/catalog_stream.h"
#include "formats/synch_set.h"
#include "vault/ss_session.h"
#include "vault/xdr_stream.h"

// Storage-server procedures.
inline constexpr uint32_t SSNULLOP = 0;
inline constexpr uint32_t SSCONNECT = 1;
inline constexpr uint32_t SSASSIGN = 3;
inline constexpr uint32_t SSCATALOGS = 15;
inline constexpr uint32_t SSFILESALL = 18;
inline constexpr uint32_t SSFINISH = 21;
inline constexpr uint32_t SSDASSGN = 23;
inline constexpr uint32_t SSDISCONNECT = 24;
inline constexpr uint32_t SSSTATUSEX = 28;
inline constexpr uint32_t SSTIMECONFIG = 31;

// The enciphered password block: 51 bytes sent as 102 hexadecimal digits.
inline constexpr int32_t kLoginSecretBlockSize = 51;
inline constexpr size_t kLoginPasswordFieldSize = 2 * kLoginSecretBlockSize + 1;
inline constexpr int32_t kLoginCipherBefore3100 = 3;
inline constexpr int32_t kLoginCipherFrom3100 = 5;

inline constexpr int32_t kSynchListingMax = 16;
inline constexpr int32_t kFileListingMax = 24;
inline constexpr int32_t kFileListingMaxAbove3300 = 11;

// Texts are zero-terminated; in decoding, null texts are allocated (and
// released by the free mode). The password needs a caller's buffer of
// kLoginPasswordFieldSize bytes in both directions: encoding leaves the
// hexadecimal block in it (at protocol levels above 2), decoding the clear
// password.
struct SsLoginArgs {
  char* account = nullptr;
  char* user = nullptr;
  char* password = nullptr;
  char* computerName = nullptr;
  char* localAddress = nullptr;
  char* clientVersion = nullptr;
};

struct SsLoginReply {
  int32_t result = 0;
  int32_t value = 0;
  isotime serverTime{};
  std::string vaultId;
};

struct SsIntTextArgs {
  int32_t value = 0;
  char* text = nullptr;
};

struct SsSynchListing {
  int32_t count = 0;
  VSynchEntry entries[kSynchListingMax];
};

struct SsFileListing {
  int32_t count = 0;
  VCatalogEntry entries[kFileListingMax];
};

struct SsDisconnectReply {
  int32_t result = 0;
  isotime serverTime{};
};

struct SsTimeConfigArgs {
  int32_t reconnectAttempts = 0;
  int32_t reconnectWaitMs = 0;
};

struct KeyExchangeBody {
  unsigned char* bytes = nullptr;
  uint64_t length = 0;
  int32_t value = 0;
};

bool xdr_ss_status_reply(XdrStream* xdrs, SsStatusReply* reply);
// One byte: 1 for the extended mode. Decoding fails at protocol level 28 or
// lower.
bool xdr_ss_statusex_reply(XdrStream* xdrs, unsigned char* extended);
bool xdr_ss_login_args(XdrStream* xdrs, SsLoginArgs* args);
bool xdr_ss_login_reply(XdrStream* xdrs, SsLoginReply* reply);
bool xdr_ss_int_text_args(XdrStream* xdrs, SsIntTextArgs* args);
// A count above the maximum fails; decoding then leaves the count 0.
bool xdr_ss_synch_listing(XdrStream* xdrs, SsSynchListing* listing);
bool xdr_ss_file_listing(XdrStream* xdrs, SsFileListing* listing);
bool xdr_VSynchEntry(XdrStream* xdrs, VSynchEntry* entry);
bool xdr_VCatalogEntry(XdrStream* xdrs, VCatalogEntry* entry);
bool xdr_ss_finish_args(XdrStream* xdrs, SsVolumeRecord* volume);
bool xdr_ss_disconnect_reply(XdrStream* xdrs, SsDisconnectReply* reply);
bool xdr_ss_timeconfig_args(XdrStream* xdrs, SsTimeConfigArgs* args);
bool xdr_key_exchange_body(XdrStream* xdrs, KeyExchangeBody* body);

bool xdr_VDateTime(XdrStream* xdrs, isotime* value);
// Length and bytes, no terminator or padding; decoding refuses a length
// above rpc_maxmsgsize.
bool xdr_VSharedString(XdrStream* xdrs, VSharedString* text);
// The text, then the name type (-1 decodes as 8).
bool xdr_VFileName(XdrStream* xdrs, VFileName* name);
// The low 32 bits first, then the high 32 bits.
bool xdr_int64pair(XdrStream* xdrs, uint64_t* value);
bool xdr_six_int32(XdrStream* xdrs, uint32_t* values);
