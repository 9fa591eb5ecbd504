// The RPC call over the packets of a client connection manager.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_progress.h"
#include "platform/socket_library.h"
#include "vault/conn_mgr.h"
#include "vault/reconnect_hook.h"
#include "vault/rpc_client.h"
#include "vault/rpc_msg.h"

namespace conn_mgr_call {

constexpr uint32_t kReadBlock = 9;
constexpr uint32_t kClose = 20;
constexpr uint32_t kFirstClosing = 20;
constexpr uint32_t kLastClosing = 24;
// A read-block wait reports itself every three minutes.
constexpr int32_t kReportEveryMs = 180000;
const char* const kClnt = "CLNT";

int32_t traced(uint32_t procedure, int32_t status) {
  if (csl::TraceCategory::NET || csl::TraceCategory::EXIT) {
    csl::OVTrace trace;
    trace.Begin(__FILE__, "ClntConnMgr::clnt_call", __LINE__)
        << " procnum[" << getProcedureName(procedure) << "] Returned " << status;
  }
  return status;
}

struct ReplyGuard {
  RpcMessage reply;
  ~ReplyGuard() { delete[] reply.rm_reply.rp_acpt.ar_verf.body; }
  void clear() {
    delete[] reply.rm_reply.rp_acpt.ar_verf.body;
    reply = RpcMessage{};
  }
};

}  // namespace conn_mgr_call

ReadBlockWait& ReadBlockWait::Process() {
  static ReadBlockWait wait;
  return wait;
}

void ReadBlockWait::Reset() {
  readBlockBudgetMs = 0;
  readBlockWaitedMs = 0;
  replyTimeoutCount = 0;
}

const char* getProcedureName(uint32_t procedure) {
  static const char* const kNames[] = {"SSNULLOP",     "SSCONNECT",     "SSSECURE",
                                       "SSASSIGN",     "SSREADY",       "SSSYNCH",
                                       "SSSEARCH",     "SSOPEN",        "SSWRITEBLK",
                                       "SSREADBLK",    "SSREAD",        "SSSELECTORS",
                                       "SSGETSIDFTBL", "SSGETSIDFDATA", "SSSAFESETS",
                                       "SSCATALOGS",   "SSFILESPEC",    "SSFILESRCH",
                                       "SSFILESALL",   "SSSKIPOVER",    "SSCLOSE",
                                       "SSFINISH",     "SSCOMMIT",      "SSDASSGN",
                                       "SSDISCONNECT", "SSREQUEST",     "SSINITNP/SSINITNPBCK",
                                       "SSINITNPRST",  "SSSTATUSEX",    "SSSUPPORTNP",
                                       "SSONEWAYRST",  "SSTIMECONFIG",  "SSSECURE1",
                                       "SSSECURE2",    "SSFFOPENFILE",  "SSFFREADFILE"};
  if (procedure < sizeof kNames / sizeof kNames[0]) return kNames[procedure];
  if (procedure == 3002) return "SSONEWAYRST_MTDATAONLY";
  return "UNKNOWN";
}

int32_t ClntConnMgr::getTimeToWaitForServer(int32_t timeoutMs) const {
  // In 64 bits: long retry periods overflow 32.
  int64_t budget = int64_t{maxReconnectAttempts} * reconnectWaitMs * 5 / 100;
  const int64_t twice = int64_t{timeoutMs} * 2;
  if (budget < twice) budget = twice;
  return static_cast<int32_t>(std::min<int64_t>(budget, INT32_MAX));
}

bool ClntConnMgr::replyRecoverable() {
  // A session that has received nothing cannot be resynchronised.
  if (maxReconnectAttempts > 0 && recvStore->lastStoredNumber() != 0) return true;
  return transport != nullptr && transport->baseTransport()->bufferedBytes() > 0;
}

int32_t ClntConnMgr::clnt_call(ClientHandle* client, uint32_t procedure, xdrproc_t encodeArgs,
                               void* args, xdrproc_t decodeResults, void* results,
                               int32_t timeoutMs, bool replyless) {
  using namespace conn_mgr_call;
  using Parameter = I18NMessage::Parameter;
  if (client == nullptr || client->priv == nullptr || client->auth == nullptr)
    return traced(procedure, kRpcFailed);
  const int32_t t = timeoutMs;
  XdrStream& xdrs = client->priv->stream;
  unsigned char* const buffer = client->priv->buffer;
  ReadBlockWait& wait = *readBlockWait;
  if (procedure == kReadBlock && wait.readBlockBudgetMs < 1)
    wait.readBlockBudgetMs = getTimeToWaitForServer(t);

  bool needsResponse = false;
  if (procedure != kReadBlock) {
    uint32_t length = 0;
    if (rpcEncodeCall(client, procedure, encodeArgs, args, length) != kRpcSuccess) {
      return traced(procedure, kRpcCantEncodeArgs);
    }
    needsResponse = !replyless;
    if (procedure >= kFirstClosing && procedure <= kLastClosing) ackSuspended = true;
    const int32_t sent =
        cmsend(buffer, static_cast<int>(length), 0, 0, &needsResponse, 0, replyless ? 1 : 0);
    if (sent < 0) return traced(procedure, kRpcCantSend);
    if (replyless && !needsResponse) return traced(procedure, kRpcSuccess);
  }

  ReplyGuard guard;
  for (;;) {
    guard.clear();
    xdrs.x_op = XDR_DECODE;
    uint32_t received = 0;
    uint32_t expected = 0;  // rm_siz, 0 until known
    const auto room = static_cast<uint32_t>(xdrs.size);
    while (expected == 0 || received < expected) {
      const int socket = getSocketDescriptor();
      client->socket = socket;
      const int ready = rpc_client::waitReadable(socket, t, timings.callSlice);
      if (ready > 0) {
        wait.Reset();
      } else if (reconnectionExitMode().load() == kLeaveReconnectionLoop) {
        wait.Reset();
        I18NMessage::LogMessage(msg::kVaultReconnectStopped, kClnt, csl::kSeverityError);
        return traced(procedure, kRpcRecvCancelled);
      } else if (ready < 0) {
        I18NMessage::LogMessage(msg::kVaultReplyWaitFailed, kClnt, csl::kSeverityInformation);
      } else if (procedure == kReadBlock) {
        wait.readBlockBudgetMs -= t;
        wait.readBlockWaitedMs += t;
        const int32_t budget = wait.readBlockBudgetMs;
        if (budget > 0) {
          const int32_t waited = wait.readBlockWaitedMs;
          if (waited % kReportEveryMs == 0) {
            const bool inMinutes = budget / 1000 > 179;
            const Parameter minutes(waited / 60000);
            const Parameter remaining(inMinutes ? budget / 60000 : budget / 1000);
            const Parameter unit(inMinutes ? "minute(s)" : "second(s)");
            if (reporter != nullptr)
              reporter->showMessage(msg::kReadBlockWaiting, {minutes, remaining, unit}, false);
            I18NMessage::LogMessage(msg::kReadBlockWaiting, kClnt, csl::kSeverityInformation,
                                    minutes, remaining, unit);
          }
          return traced(procedure, kRpcEndReadBlk);
        }
        const int32_t waited = wait.readBlockWaitedMs;
        if (reporter != nullptr)
          reporter->showMessage(msg::kReadBlockLongWait, {Parameter(waited)}, false);
        I18NMessage::LogMessage(msg::kReadBlockLongWait, kClnt, csl::kSeverityInformation,
                                Parameter(waited));
        wait.readBlockWaitedMs = 0;
        wait.replyTimeoutCount = 0;
        wait.readBlockBudgetMs = getTimeToWaitForServer(t);
      } else if (!replyless && !replyRecoverable()) {
        // Past its time-out a reply that no reconnection could bring back
        // is not waited for again: a silent vault ends the call here.
        return traced(procedure, kRpcTimedOut);
      } else if (++wait.replyTimeoutCount >= 5 && replyless && needsResponse) {
        wait.Reset();
      }

      int isOOB = 0;
      const int32_t count =
          cmrecv(buffer + received, static_cast<int>(room - received), 0, &isOOB, replyless, 0);
      if (count >= 0 && replyless && needsResponse) return traced(procedure, kRpcSuccess);
      if (count < 0) {
        if (platform::lastSocketError() != 0) reconnectionExitBehavior()->LogSocketError();
        return traced(procedure, kRpcCantRecv);
      }
      // A pending acknowledgement leaves at once while blocks stream in.
      if (procedure == kReadBlock && ackHeader[0]) cmsend(nullptr, 0, 0, 1, nullptr, 0, 0);
      if (isOOB != 0) continue;
      received += static_cast<uint32_t>(count);
      if (expected == 0 && received >= 4) {
        xdrs.x_ops->setPos(&xdrs, 0);
        // A size beyond the stream buffer can never arrive in it.
        if (!xdr_uint32(&xdrs, &expected) || expected == 0 || expected > room) {
          return traced(procedure, kRpcCantDecodeRes);
        }
      }
    }
    xdrs.x_ops->setPos(&xdrs, 0);
    if (!xdr_replymsg(&xdrs, &guard.reply)) return traced(procedure, kRpcCantDecodeRes);
    _rpc_msg_trace(&guard.reply);
    if (guard.reply.rm_xid != client->cl_xid) {
      if (procedure == kClose) continue;
      return traced(procedure, kRpcPriorFail);
    }
    return traced(procedure, rpcReplyStatus(client, guard.reply, decodeResults, results));
  }
}
