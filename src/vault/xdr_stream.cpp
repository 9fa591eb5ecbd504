#include "vault/xdr_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "csl/ov_trace.h"

std::atomic<uint32_t> rpc_maxmsgsize{kDefaultRpcMaxMsgSize};

namespace xdr_stream_ops {

uint32_t remaining(const XdrStream* xdrs) {
  return static_cast<uint32_t>(xdrs->end() - xdrs->position);
}

bool fits(XdrStream* xdrs, uint32_t n) {
  if (n > remaining(xdrs)) {
    xdrs->error = kXdrOverflow;
    return false;
  }
  return true;
}

bool getInt32(XdrStream* xdrs, int32_t* value) {
  if (!fits(xdrs, 4)) return false;
  const unsigned char* p = xdrs->position;
  *value = static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                                uint32_t{p[3]});
  xdrs->position += 4;
  return true;
}

bool putInt32(XdrStream* xdrs, const int32_t* value) {
  if (!fits(xdrs, 4)) return false;
  const auto v = static_cast<uint32_t>(*value);
  unsigned char* p = xdrs->position;
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
  xdrs->position += 4;
  return true;
}

bool getInt64(XdrStream* xdrs, int64_t* value) {
  if (!fits(xdrs, 8)) return false;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | xdrs->position[i];
  *value = static_cast<int64_t>(v);
  xdrs->position += 8;
  return true;
}

bool putInt64(XdrStream* xdrs, const int64_t* value) {
  if (!fits(xdrs, 8)) return false;
  const auto v = static_cast<uint64_t>(*value);
  for (int i = 0; i < 8; ++i) xdrs->position[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
  xdrs->position += 8;
  return true;
}

bool getBytes(XdrStream* xdrs, void* bytes, uint32_t n) {
  if (!fits(xdrs, n)) return false;
  if (n != 0) std::memcpy(bytes, xdrs->position, n);
  xdrs->position += n;
  return true;
}

bool putBytes(XdrStream* xdrs, const void* bytes, uint32_t n) {
  if (n == 0) return true;
  if (!fits(xdrs, n)) return false;
  std::memcpy(xdrs->position, bytes, n);
  xdrs->position += n;
  return true;
}

uint32_t getPos(const XdrStream* xdrs) {
  return static_cast<uint32_t>(xdrs->position - xdrs->start());
}

bool setPos(XdrStream* xdrs, uint32_t offset) {
  if (xdrs->size < 0 || offset > static_cast<uint32_t>(xdrs->size)) return false;
  xdrs->position = xdrs->start() + offset;
  return true;
}

unsigned char* inlineBytes(XdrStream* xdrs, uint32_t n) {
  if (n > remaining(xdrs)) return nullptr;
  unsigned char* at = xdrs->position;
  xdrs->position += n;
  return at;
}

void destroy(XdrStream* xdrs) {
  delete xdrs->x_ops;
  xdrs->x_ops = nullptr;
  delete[] xdrs->ownBuffer;
  xdrs->ownBuffer = nullptr;
  xdrs->position = nullptr;
}

}  // namespace xdr_stream_ops

bool xdr_stream_create(XdrStream* xdrs, unsigned char* buffer, int32_t size) {
  if (size < 0) return false;
  auto* ops = new (std::nothrow)
      XdrStreamOps{xdr_stream_ops::getInt32, xdr_stream_ops::putInt32, xdr_stream_ops::getInt64,
                   xdr_stream_ops::putInt64, xdr_stream_ops::getBytes, xdr_stream_ops::putBytes,
                   xdr_stream_ops::getPos,   xdr_stream_ops::setPos,   xdr_stream_ops::inlineBytes,
                   xdr_stream_ops::destroy};
  if (ops == nullptr) return false;
  unsigned char* own = nullptr;
  if (buffer == nullptr) {
    own = new (std::nothrow) unsigned char[size > 0 ? size : 1]();
    if (own == nullptr) {
      delete ops;
      return false;
    }
  }
  xdrs->x_op = XDR_ENCODE;
  xdrs->x_ops = ops;
  xdrs->callerBuffer = buffer;
  xdrs->ownBuffer = own;
  xdrs->size = size;
  xdrs->position = xdrs->start();
  xdrs->vers = 0;
  xdrs->error = 0;
  return true;
}

void xdr_stream_destroy(XdrStream* xdrs) {
  if (xdrs != nullptr && xdrs->x_ops != nullptr) xdrs->x_ops->destroy(xdrs);
}

bool xdr_check_remaining(XdrStream* xdrs, uint32_t n) { return !xdr_stream_ops::fits(xdrs, n); }

bool xdr_int32(XdrStream* xdrs, int32_t* value) {
  switch (xdrs->x_op) {
    case XDR_ENCODE:
      return xdrs->x_ops->putInt32(xdrs, value);
    case XDR_DECODE:
      return xdrs->x_ops->getInt32(xdrs, value);
    case XDR_FREE:
      return true;
  }
  return false;
}

bool xdr_uint32(XdrStream* xdrs, uint32_t* value) {
  int32_t v = static_cast<int32_t>(*value);
  if (!xdr_int32(xdrs, &v)) return false;
  if (xdrs->x_op == XDR_DECODE) *value = static_cast<uint32_t>(v);
  return true;
}

bool xdr_uint64from32(XdrStream* xdrs, uint64_t* value) {
  uint32_t v = static_cast<uint32_t>(*value);
  if (!xdr_uint32(xdrs, &v)) return false;
  if (xdrs->x_op == XDR_DECODE) *value = v;
  return true;
}

bool xdr_byte(XdrStream* xdrs, unsigned char* value) {
  switch (xdrs->x_op) {
    case XDR_ENCODE:
      return xdrs->x_ops->putBytes(xdrs, value, 1);
    case XDR_DECODE:
      return xdrs->x_ops->getBytes(xdrs, value, 1);
    case XDR_FREE:
      return true;
  }
  return false;
}

bool xdr_counted_bytes(XdrStream* xdrs, unsigned char** buffer, uint32_t* length, uint32_t maximum,
                       uint32_t capacity) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      if (*length > maximum || (*length != 0 && *buffer == nullptr)) return false;
      int32_t n = static_cast<int32_t>(*length);
      return xdrs->x_ops->putInt32(xdrs, &n) && xdrs->x_ops->putBytes(xdrs, *buffer, *length);
    }
    case XDR_DECODE: {
      int32_t wire = 0;
      if (!xdrs->x_ops->getInt32(xdrs, &wire)) return false;
      const auto n = static_cast<uint32_t>(wire);
      if (xdr_check_remaining(xdrs, n)) return false;
      if (n > maximum) return false;
      if (n == 0) {
        *length = 0;
        return true;
      }
      if (*buffer == nullptr) {
        auto* bytes = new (std::nothrow) unsigned char[n];
        if (bytes == nullptr) return false;
        xdrs->x_ops->getBytes(xdrs, bytes, n);
        *buffer = bytes;
      } else {
        if (n > capacity) return false;
        xdrs->x_ops->getBytes(xdrs, *buffer, n);
      }
      *length = n;
      return true;
    }
    case XDR_FREE:
      delete[] * buffer;
      *buffer = nullptr;
      return true;
  }
  return false;
}

bool xdr_bytes_bounded(XdrStream* xdrs, unsigned char** buffer, uint64_t* length,
                       uint32_t capacity) {
  uint32_t n = static_cast<uint32_t>(*length);
  if (!xdr_counted_bytes(xdrs, buffer, &n, rpc_maxmsgsize.load(), capacity)) return false;
  if (xdrs->x_op == XDR_DECODE) *length = n;
  return true;
}

bool xdr_cstring(XdrStream* xdrs, char** text, uint32_t maximum, uint32_t capacity) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      if (*text == nullptr) return false;
      const size_t bytes = std::strlen(*text) + 1;
      if (bytes > UINT32_MAX) return false;
      int32_t n = static_cast<int32_t>(bytes);
      return xdrs->x_ops->putInt32(xdrs, &n) &&
             xdrs->x_ops->putBytes(xdrs, *text, static_cast<uint32_t>(bytes));
    }
    case XDR_DECODE: {
      int32_t wire = 0;
      if (!xdrs->x_ops->getInt32(xdrs, &wire)) return false;
      const auto n = static_cast<uint32_t>(wire);
      if (xdr_check_remaining(xdrs, n)) return false;
      if (n == 0) return false;
      char* target = *text;
      bool allocated = false;
      if (target != nullptr) {
        if (capacity != 0) target[0] = '\0';
        if (n > maximum || n > capacity) return false;
      } else {
        if (maximum != 0 && n > maximum) return false;
        target = new (std::nothrow) char[n];
        if (target == nullptr) return false;
        target[0] = '\0';
        allocated = true;
      }
      xdrs->x_ops->getBytes(xdrs, target, n);
      if (target[n - 1] != '\0') {
        // Without its terminator the text would run past the buffer.
        target[0] = '\0';
        if (allocated) delete[] target;
        return false;
      }
      *text = target;
      return true;
    }
    case XDR_FREE:
      delete[] * text;
      *text = nullptr;
      return true;
  }
  return false;
}

bool xdr_std_string(XdrStream* xdrs, std::string* value) {
  if (xdrs->x_op == XDR_FREE) return false;
  if (xdrs->x_op != XDR_DECODE) return xdr_std_string_checked(xdrs, value);
  int32_t wire = 0;
  if (!xdrs->x_ops->getInt32(xdrs, &wire)) return false;
  const auto n = static_cast<uint32_t>(wire);
  if (n > rpc_maxmsgsize.load()) return false;
  const unsigned char* at = xdrs->x_ops->inlineBytes(xdrs, n);
  if (at == nullptr) {
    xdrs->error = kXdrOverflow;
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(at);
  value->assign(text, std::find(text, text + n, '\0'));
  return true;
}

bool xdr_std_string_checked(XdrStream* xdrs, std::string* value) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      if (value == nullptr || value->size() > UINT32_MAX) return false;
      int32_t n = static_cast<int32_t>(value->size());
      return xdrs->x_ops->putInt32(xdrs, &n) &&
             xdrs->x_ops->putBytes(xdrs, value->data(), static_cast<uint32_t>(value->size()));
    }
    case XDR_DECODE: {
      int32_t wire = 0;
      if (!xdrs->x_ops->getInt32(xdrs, &wire)) return false;
      const auto n = static_cast<uint32_t>(wire);
      const unsigned char* at = xdrs->x_ops->inlineBytes(xdrs, n);
      if (at == nullptr) {
        xdrs->error = kXdrOverflow;
        return false;
      }
      value->assign(reinterpret_cast<const char*>(at), n);
      return true;
    }
    case XDR_FREE:
      return true;
  }
  return false;
}

bool xdr_std_stringvector(XdrStream* xdrs, std::vector<std::string>* values) {
  const bool tracing = csl::TraceCategory::NET;
  auto trace = [&](const char* what) {
    if (!tracing) return;
    csl::OVTrace t(1);
    t.Begin(__FILE__, "xdr_std_stringvector", __LINE__) << what;
  };
  if (tracing) {
    csl::OVTrace t(1);
    t.Begin(__FILE__, "xdr_std_stringvector", __LINE__) << "vers[" << xdrs->vers << "]";
  }
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      uint64_t count = values->size();
      if (count > UINT32_MAX || !xdr_uint64from32(xdrs, &count)) {
        trace("encoding size failed");
        return false;
      }
      for (auto& s : *values) {
        if (!xdr_std_string_checked(xdrs, &s)) {
          trace("encoding string failed");
          return false;
        }
      }
      return true;
    }
    case XDR_DECODE: {
      uint64_t count = 0;
      if (!xdr_uint64from32(xdrs, &count)) {
        trace("decoding size failed");
        return false;
      }
      for (uint64_t i = 0; i < count; ++i) {
        std::string s;
        if (!xdr_std_string_checked(xdrs, &s)) {
          trace("decoding string failed");
          return false;
        }
        values->push_back(std::move(s));
      }
      return true;
    }
    case XDR_FREE:
      trace("XDR_FREE");
      return true;
  }
  return false;
}

bool xdr_std_stringmap(XdrStream* xdrs, std::map<std::string, std::string>* values) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      uint64_t count = values->size();
      if (count > UINT32_MAX || !xdr_uint64from32(xdrs, &count)) return false;
      for (auto& [key, value] : *values) {
        std::string k = key;
        if (!xdr_std_string_checked(xdrs, &k) || !xdr_std_string_checked(xdrs, &value))
          return false;
      }
      return true;
    }
    case XDR_DECODE: {
      uint64_t count = 0;
      if (!xdr_uint64from32(xdrs, &count)) return false;
      values->clear();
      for (uint64_t i = 0; i < count; ++i) {
        std::string key;
        std::string value;
        if (!xdr_std_string_checked(xdrs, &key) || !xdr_std_string_checked(xdrs, &value))
          return false;
        (*values)[key] = std::move(value);
      }
      return true;
    }
    case XDR_FREE:
      return true;
  }
  return false;
}

bool xdr_std_stringpairs(XdrStream* xdrs,
                         std::vector<std::pair<std::string, std::string>>* values) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      uint64_t count = values->size();
      if (count > UINT32_MAX || !xdr_uint64from32(xdrs, &count)) return false;
      for (auto& [first, second] : *values) {
        if (!xdr_std_string_checked(xdrs, &first) || !xdr_std_string_checked(xdrs, &second))
          return false;
      }
      return true;
    }
    case XDR_DECODE: {
      uint64_t count = 0;
      if (!xdr_uint64from32(xdrs, &count)) return false;
      values->clear();
      // A pair takes at least its two length words, so a count the stream
      // cannot hold never reserves more than the stream could fill.
      values->reserve(
          static_cast<size_t>(std::min<uint64_t>(count, xdr_stream_ops::remaining(xdrs) / 8)));
      for (uint64_t i = 0; i < count; ++i) {
        std::pair<std::string, std::string> pair;
        if (!xdr_std_string_checked(xdrs, &pair.first) ||
            !xdr_std_string_checked(xdrs, &pair.second))
          return false;
        values->push_back(std::move(pair));
      }
      return true;
    }
    case XDR_FREE:
      return true;
  }
  return false;
}
