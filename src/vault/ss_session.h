#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cipher/algorithm.h"
#include "csl/disk_device.h"
#include "csl/v_date_time.h"
#include "vault/conn_mgr.h"
#include "vault/conninfo.h"
#include "vault/encrypted_transport.h"
#include "vault/net_transport.h"
#include "vault/rpc_client.h"

class VProgress;
class VSynchSet;
class VCatalogStream;

// The volume being written (the body of the finishing call).
struct SsVolumeRecord {
  uint32_t flags = 0;
  uint64_t value = 0;
  uint64_t blockSize = 0;
  isotime time{};
  char* label = nullptr;  // at most 64 characters
};
// Volume flags.
inline constexpr uint32_t kVolumeNoTrailer = 1u << 0;
inline constexpr uint32_t kVolumeDismountWaits = 1u << 6;
inline constexpr uint32_t kVolumeDismountAtFinish = 1u << 18;

// A thread that works for the session (made by the code that needs one):
// `stop` signals its stop event; the thread then ends by itself.
struct SsWorker {
  std::thread thread;
  std::function<void()> stop;
  std::vector<std::vector<unsigned char>> buffers;
};

// The storage server's answer to the status call (SSNULLOP).
struct SsStatusReply {
  // Bits 16-31 major version, 8-15 first minor digit, 0-7 second digit.
  int32_t versionWord = 0;
  unsigned char byteValue = 0;
  // Sent back to the server when a broken connection is resumed.
  int32_t sessionId = 0;
  int32_t value = 0;
  // The level the argument and reply bodies are coded at.
  int32_t protocolLevel = 0;
};

// Session kinds.
inline constexpr int32_t kSsNullSession = 1;
inline constexpr int32_t kSsLocalSession = 2;
inline constexpr int32_t kSsServerSession = 4;
inline constexpr int32_t kSsExtendedServerSession = 16;

// The storage-server session of one vault connection. Made and freed by the
// session client (vault/session/ss_client.h); the handshake uses the
// transports. Replacing one of them destroys the previous object; the
// encrypting transport is declared last so that it goes before the byte
// transport and the cipher it uses.
struct SsSession {
  SsSession() = default;
  // Wipes the copy of the connection parameters (passwords).
  ~SsSession();
  SsSession(const SsSession&) = delete;
  SsSession& operator=(const SsSession&) = delete;

  int32_t state = 0;               // 2 once set up
  ClientHandle* client = nullptr;  // freed by the session client
  int32_t lastStatus = 0;          // RPC status of the last call
  int32_t kind = 0;
  conninfo params{};
  bool hasClientSettings = false;
  unsigned char clientSettings[kClientSettingsSize] = {};
  VProgress* reporter = nullptr;
  uint64_t maxSendSize = 0;
  uint64_t recvSize = 0;
  uint64_t usablePayload = 0;
  char socketLibrary[256] = {};
  SsStatusReply statusReply;
  bool statusDone = false;
  int32_t statusTime = 0;  // seconds since 1970
  uint32_t flags = 0;      // kConnInfoSimulateNoData

  ClntConnMgr mgr;

  // Set by the session procedures.
  int32_t mode = 0;
  std::string workDirectory;
  std::unique_ptr<csl::DiskDevice> workDevice;
  // The device the volume goes to (assigned by the backup code).
  std::unique_ptr<csl::DiskDevice> volumeDevice;
  char volumeLabel[65] = {};
  SsVolumeRecord volume{0, 0, 0, {}, volumeLabel};
  // The trailer's length is padded to a multiple of this.
  uint32_t volumeAlignment = 1;
  std::vector<unsigned char> trailerBuffer;
  // Listing cursors: the synch set read by the local safeset listing and the
  // next entry, the catalogue read by the local file listing.
  std::shared_ptr<VSynchSet> synchSet;
  int synchCursor = 0;
  std::shared_ptr<VCatalogStream> catalog;
  bool catalogStarted = false;
  std::unique_ptr<SsWorker> worker;

  // The host name or address the connection is made to; a TLS transport
  // checks the vault's certificate against it.
  std::string host;
  // A TcpTransport or a TLSTransport.
  std::unique_ptr<NetTransport> transport;
  // A Blowfish128 when the handshake starts; an AES when the vault chose it.
  std::unique_ptr<Encryption::Algorithm> cipher;
  // Over `transport` and `cipher`.
  std::unique_ptr<EncryptedTransport> encryptedTransport;
};
