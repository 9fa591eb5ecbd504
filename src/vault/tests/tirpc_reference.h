#pragma once
// Reference encodings made by the system's ONC RPC library (libtirpc).
// Its headers stay inside tirpc_reference.cpp: their names clash with ours.

#include <cstdint>
#include <vector>

namespace tirpc_reference {

using Bytes = std::vector<unsigned char>;

struct CallFields {
  uint32_t xid;
  uint32_t program;
  uint32_t version;
  uint32_t procedure;
};
// xdr_callmsg into xdrmem: a call with AUTH_NONE credentials and verifier.
Bytes encodeCall(const CallFields& fields);

// xdr_replymsg into xdrmem: an accepted reply with an empty verifier of
// `verifierFlavour`, the accept status, and for PROG_MISMATCH (2) low and
// high; for SUCCESS the results are one 32-bit value.
Bytes encodeAcceptedReply(uint32_t xid, int acceptStatus, uint32_t low, uint32_t high,
                          int32_t result);

}  // namespace tirpc_reference
