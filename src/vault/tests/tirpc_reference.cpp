#include "tirpc_reference.h"

#include <rpc/rpc.h>

namespace tirpc_reference {

Bytes encodeCall(const CallFields& fields) {
  char buffer[256];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  rpc_msg msg{};
  msg.rm_xid = fields.xid;
  msg.rm_direction = CALL;
  msg.rm_call.cb_rpcvers = RPC_MSG_VERSION;
  msg.rm_call.cb_prog = fields.program;
  msg.rm_call.cb_vers = fields.version;
  msg.rm_call.cb_proc = fields.procedure;
  msg.rm_call.cb_cred = _null_auth;
  msg.rm_call.cb_verf = _null_auth;
  Bytes out;
  if (xdr_callmsg(&xdrs, &msg)) out.assign(buffer, buffer + xdr_getpos(&xdrs));
  xdr_destroy(&xdrs);
  return out;
}

Bytes encodeAcceptedReply(uint32_t xid, int acceptStatus, uint32_t low, uint32_t high,
                          int32_t result) {
  char buffer[256];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  rpc_msg msg{};
  msg.rm_xid = xid;
  msg.rm_direction = REPLY;
  msg.rm_reply.rp_stat = MSG_ACCEPTED;
  msg.acpted_rply.ar_verf = _null_auth;
  msg.acpted_rply.ar_stat = static_cast<accept_stat>(acceptStatus);
  // Versions and results share a union in the library's message.
  if (acceptStatus == SUCCESS) {
    msg.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&result);
    msg.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_int32_t);
  } else {
    msg.acpted_rply.ar_vers.low = low;
    msg.acpted_rply.ar_vers.high = high;
  }
  Bytes out;
  if (xdr_replymsg(&xdrs, &msg)) out.assign(buffer, buffer + xdr_getpos(&xdrs));
  xdr_destroy(&xdrs);
  return out;
}

}  // namespace tirpc_reference
