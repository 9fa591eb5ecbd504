#pragma once

#include <cstdint>

#include "csl/i18n_message.h"
#include "vault/xdr_stream.h"

// RPC messages of the vault dialect: ONC RPC version 2 in structure, with
// three fixed differences every peer relies on:
//   - every message starts with rm_siz, its whole length including that word;
//   - authentication bodies are counted bytes without padding, at most 64;
//   - every unsuccessful accepted reply (statuses 1 to 5) carries two 32-bit
//     values, low and high.
// Call:  rm_siz rm_xid 0 2 prog vers proc cred(flavour len body) verf(...) args
// Reply: rm_siz rm_xid 1 stat, then accepted: verf accept-status [low high |
//        results], or denied: reject-status (0: low high, 1: auth status).

// Call statuses: the result of every RPC call.
inline constexpr int32_t kRpcSuccess = 0;
inline constexpr int32_t kRpcCantEncodeArgs = 1;
inline constexpr int32_t kRpcCantDecodeRes = 2;
inline constexpr int32_t kRpcCantSend = 3;
inline constexpr int32_t kRpcCantRecv = 4;
inline constexpr int32_t kRpcTimedOut = 5;
inline constexpr int32_t kRpcVersMismatch = 6;
inline constexpr int32_t kRpcAuthError = 7;
inline constexpr int32_t kRpcProgUnavail = 8;
inline constexpr int32_t kRpcProgVersMismatch = 9;
inline constexpr int32_t kRpcProcUnavail = 10;
inline constexpr int32_t kRpcCantDecodeArgs = 11;
inline constexpr int32_t kRpcSystemError = 12;
inline constexpr int32_t kRpcUnknownAddr = 13;
inline constexpr int32_t kRpcPmapFailure = 14;
inline constexpr int32_t kRpcProgNotRegistered = 15;
inline constexpr int32_t kRpcFailed = 16;
inline constexpr int32_t kRpcUnknownProto = 17;
inline constexpr int32_t kRpcClosed = 18;
inline constexpr int32_t kRpcPriorFail = 19;
inline constexpr int32_t kRpcUnknown = 20;
inline constexpr int32_t kRpcContinuous = 21;
inline constexpr int32_t kRpcEndReadBlk = 22;
inline constexpr int32_t kRpcSendOverflow = 23;
inline constexpr int32_t kRpcRecvCancelled = 24;

// The status text ("RPC-S-SUCCESS, call succeeded", ...); a code outside 0
// to 24 gives the text of 20.
const char* rpcStatusText(int32_t code);
// The catalogue message of the status; 5209 outside 0 to 24.
int32_t rpcStatusMessageId(int32_t code);
// A parameter standing for that catalogue message.
I18NMessage::Parameter makeRpcStatusParameter(int32_t code);

inline constexpr int32_t kRpcVersion = 2;
inline constexpr int32_t kRpcCall = 0;
inline constexpr int32_t kRpcReply = 1;
inline constexpr int32_t kMsgAccepted = 0;
inline constexpr int32_t kMsgDenied = 1;
// Accept statuses 0 to 5; reject statuses 0 and 1.
inline constexpr int32_t kAcceptSuccess = 0;
inline constexpr int32_t kAcceptSystemError = 5;
inline constexpr int32_t kRejectRpcMismatch = 0;
inline constexpr int32_t kRejectAuthError = 1;
inline constexpr int32_t kAuthNone = 0;
inline constexpr uint32_t kMaxAuthBytes = 64;

// An authentication block. The body is owned (new[]) by whoever holds the
// block; decoding replaces it.
struct AuthBlock {
  int32_t flavour = kAuthNone;
  unsigned char* body = nullptr;
  uint32_t length = 0;
};

struct RpcCallBody {
  uint32_t cb_rpcvers = 0;
  uint32_t cb_prog = 0;
  uint32_t cb_vers = 0;
  uint32_t cb_proc = 0;
  AuthBlock cb_cred;
  AuthBlock cb_verf;
};

struct RpcVersionRange {
  uint32_t low = 0;
  uint32_t high = 0;
};

struct RpcAcceptedReply {
  AuthBlock ar_verf;
  int32_t ar_stat = 0;
  RpcVersionRange ar_vers;  // statuses 1 to 5
  // Written behind a successful accepted reply when encoding.
  xdrproc_t ar_results_proc = nullptr;
  void* ar_results = nullptr;
};

struct RpcRejectedReply {
  int32_t rj_stat = 0;
  RpcVersionRange rj_vers;  // reject status 0
  int32_t rj_why = 0;       // reject status 1
};

struct RpcReplyBody {
  int32_t rp_stat = 0;
  RpcAcceptedReply rp_acpt;
  RpcRejectedReply rp_rjct;
};

// One structure for both directions.
struct RpcMessage {
  uint32_t rm_siz = 0;
  uint32_t rm_xid = 0;
  int32_t rm_direction = 0;
  RpcCallBody rm_call;
  RpcReplyBody rm_reply;
};

bool xdr_opaque_auth(XdrStream* xdrs, AuthBlock* block);
bool xdr_callhdr(XdrStream* xdrs, RpcMessage* msg);
bool xdr_callmsg(XdrStream* xdrs, RpcMessage* msg);
// Decoding stops after a successful accept status: the results stay in the
// stream for the caller's decoder. Free releases the reply's verifier body.
bool xdr_replymsg(XdrStream* xdrs, RpcMessage* msg);

// The authentication object of a client handle.
struct AuthObject;
struct AuthOps {
  void (*nextVerifier)(AuthObject* auth);
  bool (*marshal)(AuthObject* auth, XdrStream* xdrs);
  bool (*validate)(AuthObject* auth, AuthBlock* verifier);
  bool (*refresh)(AuthObject* auth);
  void (*destroy)(AuthObject* auth);
};
struct AuthObject {
  AuthBlock credentials;
  AuthBlock verifier;
  AuthOps* ops = nullptr;  // owned
  void* privateData = nullptr;
};
// Flavour 0 with empty bodies; null when memory runs out. Released by its
// destroy operation (`auth_destroy`).
AuthObject* authnone_create();
inline void auth_destroy(AuthObject* auth) {
  if (auth != nullptr) auth->ops->destroy(auth);
}

// Trace switch "RPC_DETAIL": message dumps.
namespace VaultTrace {
extern bool RPC_DETAIL;
}  // namespace VaultTrace

// Writes the message to the trace when "RPC_DETAIL" is on.
void _rpc_msg_trace(const RpcMessage* msg);
