#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vault/rpc_msg.h"
#include "vault/vault_timings.h"
#include "vault/xdr_stream.h"

namespace Encryption {
class Algorithm;
}  // namespace Encryption

// RPC client handles over a plain socket. A handle owns its socket (unless
// told to keep it), one buffer that holds a whole call and a whole reply, the
// XDR stream over it, the authentication object and an optional cipher that
// enciphers every message but its leading size word. One thread at a time
// uses a handle; nothing here locks or throws.

// Service descriptor: protocol name for `netxxx_socket`, type 1 datagram or
// 2 stream, and an optional second text.
inline constexpr int32_t kDatagramService = 1;
inline constexpr int32_t kStreamService = 2;
struct ServiceDescriptor {
  const char* protocolName = nullptr;
  int32_t type = kStreamService;
  const char* secondText = nullptr;
};

// `clnt_create` flags: bit 1 logs a connect failure at severity 2, not 3.
inline constexpr int32_t kCreateQuietConnect = 2;

inline constexpr uint32_t kPassPhraseMax = 128;
inline constexpr int32_t kDefaultCallTimeoutSeconds = 120;
inline constexpr size_t kClientSettingsSize = 296;

struct ClientPrivate {
  int32_t timeoutSeconds = 0;  // 0 means 120
  int32_t value = 0;           // requests 9 and 10
  int32_t keepSocket = 0;      // 0: destroy closes the socket
  uint64_t sendSize = 0;
  uint64_t recvSize = 0;
  unsigned char* buffer = nullptr;  // owned, holds the stream
  XdrStream stream;
  unsigned char settings[kClientSettingsSize] = {};
  Encryption::Algorithm* cipher = nullptr;  // owned, cipher id 4, or none
  char passPhrase[kPassPhraseMax + 1] = {};
};

struct ClientHandle {
  int socket = -1;
  uint32_t cl_xid = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  std::string protocolName;
  std::string secondText;
  AuthObject* auth = nullptr;     // owned
  ClientPrivate* priv = nullptr;  // owned
  // The connect wait and the reply wait's slice.
  VaultTimings timings;
};

// Set by `clnt_create` when its arguments are missing: 17 (no descriptor) or
// 13 (no address).
extern std::atomic<int32_t> clnt_create_error;

// A stream handle connected to the address, or a datagram handle; null on
// failure (message 4103 logged for socket failures).
ClientHandle* clnt_create(const ServiceDescriptor* descriptor, const sockaddr* address,
                          socklen_t addressLength, uint32_t program, uint32_t version,
                          int32_t flags, const VaultTimings& timings = VaultTimings{});
// Requests 0 to 14; 1 always. `info` points at: 0 the 296-byte settings; 1,
// 9, 10 an int32_t; 3, 4, 13, 14 a uint64_t; 5 an int; 6 a byte.
int clnt_control(ClientHandle* handle, void* info, void* reserved, int request);
void clnt_destroy(ClientHandle* handle);
// Sets the stream's `vers`.
void clnt_setvers(ClientHandle* handle, int32_t level);
// Attaches a new cipher of id 4 keyed by the pass phrase at every call: 1,
// or 0 (no cipher attached) for a missing pass phrase or one of more than
// 128 characters, or when no cipher can be made.
int clnt_setcipher(ClientHandle* handle, const char* passPhrase);
int clnt_clearcipher(ClientHandle* handle);

// One call on the socket: sends the call and reads the reply; returns the
// call status.
int32_t clnt_sockcall(ClientHandle* handle, uint32_t procedure, xdrproc_t encodeArgs, void* args,
                      xdrproc_t decodeResults, void* results);

// Builds the call message of the next transaction (cl_xid grows by one) and
// the arguments in the handle's stream, the size word written last; the
// status (0, or 1 / the encoder's error) and the message length.
int32_t rpcEncodeCall(ClientHandle* handle, uint32_t procedure, xdrproc_t encodeArgs, void* args,
                      uint32_t& length);
// The status of a decoded reply whose xid matched: direction, accept or
// reject status, verifier adoption and the results' decoding.
int32_t rpcReplyStatus(ClientHandle* handle, RpcMessage& reply, xdrproc_t decodeResults,
                       void* results);
namespace rpc_client {
// Waits in slices until the socket is readable: 1 readable, 0 timed out, -1
// failed (last socket error set).
int waitReadable(int sock, int64_t timeoutMs, std::chrono::milliseconds slice);
}  // namespace rpc_client

// "%d.%d.%d.%d" of the socket's local IPv4 address into the buffer (at least
// 16 bytes): 1, or 0 with an empty buffer.
int clnt_getlocaladdress(ClientHandle* handle, char* buffer, size_t size);
