// RPC replies as the vault sends them: the reply message, then the results
// decoded as one of the generic result records, then everything freed.
//
// Input: a result-kind byte, then the reply message.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vault/rpc_msg.h"
#include "vault/xdr_stream.h"

namespace {

void DecodeResults(XdrStream* xdrs, uint8_t kind) {
  switch (kind % 5) {
    case 0: {
      std::vector<std::string> strings;
      xdr_std_stringvector(xdrs, &strings);
      break;
    }
    case 1: {
      std::map<std::string, std::string> map;
      xdr_std_stringmap(xdrs, &map);
      break;
    }
    case 2: {
      std::vector<std::pair<std::string, std::string>> pairs;
      xdr_std_stringpairs(xdrs, &pairs);
      break;
    }
    case 3: {
      char* text = nullptr;
      xdrs->x_op = XDR_DECODE;
      xdr_cstring(xdrs, &text, 0);
      xdrs->x_op = XDR_FREE;
      xdr_cstring(xdrs, &text, 0);
      break;
    }
    default: {
      unsigned char* bytes = nullptr;
      uint64_t length = 0;
      xdrs->x_op = XDR_DECODE;
      xdr_bytes_bounded(xdrs, &bytes, &length);
      xdrs->x_op = XDR_FREE;
      xdr_bytes_bounded(xdrs, &bytes, &length);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const uint8_t kind = data[0];
  std::vector<unsigned char> bytes(data + 1, data + size);
  XdrStream xdrs;
  if (!xdr_stream_create(&xdrs, bytes.data(), static_cast<int32_t>(bytes.size()))) return 0;
  xdrs.x_op = XDR_DECODE;
  RpcMessage message;
  if (xdr_replymsg(&xdrs, &message) && message.rm_reply.rp_stat == 0 &&
      message.rm_reply.rp_acpt.ar_stat == 0) {
    DecodeResults(&xdrs, kind);
  }
  xdrs.x_op = XDR_FREE;
  xdr_replymsg(&xdrs, &message);
  xdr_stream_destroy(&xdrs);
  return 0;
}
