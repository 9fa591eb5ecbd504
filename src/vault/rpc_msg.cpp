#include "vault/rpc_msg.h"

#include <new>

#include "csl/ov_trace.h"

namespace VaultTrace {
bool RPC_DETAIL = false;
}  // namespace VaultTrace

namespace rpc_msg_tables {

struct StatusRow {
  const char* text;
  int32_t messageId;
};

const StatusRow kStatusRows[25] = {
    {"RPC-S-SUCCESS, call succeeded", 5188},
    {"RPC-E-CANTENCODEARGS, can't encode arguments", 5190},
    {"RPC-E-CANTDECODERES, can't decode results", 5191},
    {"RPC-E-CANTSEND, failure in sending call", 5192},
    {"RPC-E-CANTRECV, failure in receiving results", 5193},
    {"RPC-E-TIMEDOUT, call timed out", 5194},
    {"RPC-E-VERSMISMATCH, rpc versions not compatible", 5195},
    {"RPC-E-AUTHERROR, authentication error", 5196},
    {"RPC-E-PROGUNAVAIL, program not available", 5197},
    {"RPC-E-PROGVERSMISMATCH, program version mismatched", 5198},
    {"RPC-E-PROCUNAVAIL, procedure unavailable", 5199},
    {"RPC-E-CANTDECODEARGS, decode arguments error", 5200},
    {"RPC-E-SYSTEMERROR, generic -other problem-", 5201},
    {"RPC-E-UNKNOWNADDR, unknown service address", 5202},
    {"RPC-E-PMAPFAILURE, the pmapper failed in its call", 5203},
    {"RPC-E-PROGNOTREGISTERED, remote program is not registered", 5204},
    {"RPC-E-FAILED, general rpc failure", 5205},
    {"RPC-E-UNKNOWNPROTO, unknown protocol", 5206},
    {"RPC-E-CLOSED, Vault connection closed", 5207},
    {"RPC-E-PRIORFAIL, prior replyless RPC call failed", 5208},
    {"RPC-E-UNKNOWN, unknown rpc error status code", 5209},
    {"RPC-E-CONTINUOUS, Multiple responses", 9634},
    {"RPC-E-ENDREADBLK, End of readblock loop", 9633},
    {"RPC-E-SEND_OVERFLOW, Data too big to send", 9641},
    {"RPC-E-RECV_CANCELLED, Data receiving was cancelled", 9638},
};

bool known(int32_t code) { return code >= 0 && code <= 24; }

void authnoneNextVerifier(AuthObject*) {}
bool authnoneMarshal(AuthObject*, XdrStream*) { return true; }
bool authnoneValidate(AuthObject*, AuthBlock*) { return true; }
bool authnoneRefresh(AuthObject*) { return true; }
void authnoneDestroy(AuthObject* auth) {
  delete[] auth->credentials.body;
  delete[] auth->verifier.body;
  delete auth->ops;
  delete auth;
}

bool xdrVersionRange(XdrStream* xdrs, RpcVersionRange* range) {
  return xdr_uint32(xdrs, &range->low) && xdr_uint32(xdrs, &range->high);
}

}  // namespace rpc_msg_tables

const char* rpcStatusText(int32_t code) {
  return rpc_msg_tables::kStatusRows[rpc_msg_tables::known(code) ? code : kRpcUnknown].text;
}

int32_t rpcStatusMessageId(int32_t code) {
  return rpc_msg_tables::known(code) ? rpc_msg_tables::kStatusRows[code].messageId
                                     : rpc_msg_tables::kStatusRows[kRpcUnknown].messageId;
}

I18NMessage::Parameter makeRpcStatusParameter(int32_t code) {
  return I18NMessage::DBParameter(rpcStatusMessageId(code));
}

bool xdr_opaque_auth(XdrStream* xdrs, AuthBlock* block) {
  if (!xdr_int32(xdrs, &block->flavour)) return false;
  if (xdrs->x_op == XDR_DECODE) {
    // The block owns its body: a decode replaces it.
    delete[] block->body;
    block->body = nullptr;
    block->length = 0;
  }
  return xdr_counted_bytes(xdrs, &block->body, &block->length, kMaxAuthBytes);
}

bool xdr_callhdr(XdrStream* xdrs, RpcMessage* msg) {
  return xdr_uint32(xdrs, &msg->rm_siz) && xdr_uint32(xdrs, &msg->rm_xid) &&
         xdr_int32(xdrs, &msg->rm_direction);
}

bool xdr_callmsg(XdrStream* xdrs, RpcMessage* msg) {
  RpcCallBody& call = msg->rm_call;
  return xdr_callhdr(xdrs, msg) && xdr_uint32(xdrs, &call.cb_rpcvers) &&
         xdr_uint32(xdrs, &call.cb_prog) && xdr_uint32(xdrs, &call.cb_vers) &&
         xdr_uint32(xdrs, &call.cb_proc) && xdr_opaque_auth(xdrs, &call.cb_cred) &&
         xdr_opaque_auth(xdrs, &call.cb_verf);
}

bool xdr_replymsg(XdrStream* xdrs, RpcMessage* msg) {
  if (!xdr_callhdr(xdrs, msg)) return false;
  RpcReplyBody& reply = msg->rm_reply;
  if (!xdr_int32(xdrs, &reply.rp_stat)) return false;
  if (reply.rp_stat == kMsgDenied) {
    RpcRejectedReply& rejected = reply.rp_rjct;
    if (!xdr_int32(xdrs, &rejected.rj_stat)) return false;
    switch (rejected.rj_stat) {
      case kRejectRpcMismatch:
        return rpc_msg_tables::xdrVersionRange(xdrs, &rejected.rj_vers);
      case kRejectAuthError:
        return xdr_int32(xdrs, &rejected.rj_why);
      default:
        return false;
    }
  }
  if (reply.rp_stat != kMsgAccepted) return false;
  RpcAcceptedReply& accepted = reply.rp_acpt;
  if (!xdr_opaque_auth(xdrs, &accepted.ar_verf) || !xdr_int32(xdrs, &accepted.ar_stat))
    return false;
  if (accepted.ar_stat == kAcceptSuccess) {
    if (xdrs->x_op != XDR_ENCODE || accepted.ar_results_proc == nullptr) return true;
    return accepted.ar_results_proc(xdrs, accepted.ar_results);
  }
  if (accepted.ar_stat > kAcceptSuccess && accepted.ar_stat <= kAcceptSystemError)
    return rpc_msg_tables::xdrVersionRange(xdrs, &accepted.ar_vers);
  return false;
}

AuthObject* authnone_create() {
  auto* auth = new (std::nothrow) AuthObject;
  if (auth == nullptr) return nullptr;
  auth->ops =
      new (std::nothrow) AuthOps{rpc_msg_tables::authnoneNextVerifier,
                                 rpc_msg_tables::authnoneMarshal, rpc_msg_tables::authnoneValidate,
                                 rpc_msg_tables::authnoneRefresh, rpc_msg_tables::authnoneDestroy};
  if (auth->ops == nullptr) {
    delete auth;
    return nullptr;
  }
  return auth;
}

void _rpc_msg_trace(const RpcMessage* msg) {
  if (!VaultTrace::RPC_DETAIL || msg == nullptr) return;
  csl::OVTrace t(1);
  t.Begin(__FILE__, "_rpc_msg_trace", __LINE__) << "RPC Message:"
                                                << " rmsg.rm_siz[" << msg->rm_siz << "]"
                                                << " rmsg.rm_xid[" << msg->rm_xid << "]";
  if (msg->rm_direction == kRpcCall) {
    const RpcCallBody& call = msg->rm_call;
    t.Begin(__FILE__, "_rpc_msg_trace", __LINE__)
        << "CALL"
        << " rmsg.rm_call.cb_rpcvers[" << call.cb_rpcvers << "]"
        << " rmsg.rm_call.cb_prog[" << call.cb_prog << "]"
        << " rmsg.rm_call.cb_vers[" << call.cb_vers << "]"
        << " rmsg.rm_call.cb_proc[" << call.cb_proc << "]";
  } else if (msg->rm_direction != kRpcReply) {
    return;
  } else if (msg->rm_reply.rp_stat == kMsgAccepted) {
    t.Begin(__FILE__, "_rpc_msg_trace", __LINE__) << "ACCEPTED REPLY";
  } else if (msg->rm_reply.rp_stat == kMsgDenied) {
    t.Begin(__FILE__, "_rpc_msg_trace", __LINE__) << "REJECTED REPLY";
  }
}
