#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The vault's external data representation: RFC 4506 integers (big-endian,
// 4 and 8 bytes), but counted byte strings and texts are a 32-bit length
// followed by the bytes WITHOUT padding; the next item starts right after the
// last byte. A single byte is one raw byte. Every vault peer relies on this.
//
// A stream works in place on one buffer and never passes its end: an
// operation that would sets the stream error to 23 (the RPC status "data too
// big to send") and fails. A stream is used by one thread at a time.

enum XdrOperation : int32_t { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

// The stream error of an overflow.
inline constexpr int32_t kXdrOverflow = 23;

// The process-wide largest RPC message: 139264 at start, lowered by the
// storage-server handshake. Also the bound of `xdr_bytes_bounded`.
inline constexpr uint32_t kDefaultRpcMaxMsgSize = 0x22000;
extern std::atomic<uint32_t> rpc_maxmsgsize;

struct XdrStream;

// The ten stream operations, in their table order.
struct XdrStreamOps {
  bool (*getInt32)(XdrStream* xdrs, int32_t* value);
  bool (*putInt32)(XdrStream* xdrs, const int32_t* value);
  bool (*getInt64)(XdrStream* xdrs, int64_t* value);
  bool (*putInt64)(XdrStream* xdrs, const int64_t* value);
  bool (*getBytes)(XdrStream* xdrs, void* bytes, uint32_t n);
  bool (*putBytes)(XdrStream* xdrs, const void* bytes, uint32_t n);
  uint32_t (*getPos)(const XdrStream* xdrs);
  bool (*setPos)(XdrStream* xdrs, uint32_t offset);
  unsigned char* (*inlineBytes)(XdrStream* xdrs, uint32_t n);
  void (*destroy)(XdrStream* xdrs);
};

struct XdrStream {
  int32_t x_op = XDR_ENCODE;
  XdrStreamOps* x_ops = nullptr;  // owned, made by xdr_stream_create
  unsigned char* callerBuffer = nullptr;
  unsigned char* ownBuffer = nullptr;  // owned when the creator gave no buffer
  unsigned char* position = nullptr;
  int32_t size = 0;
  int32_t vers = 0;   // the peer's protocol level, set by the stream's owner
  int32_t error = 0;  // 23 after an overflow

  unsigned char* start() const { return ownBuffer != nullptr ? ownBuffer : callerBuffer; }
  unsigned char* end() const { return start() + size; }
};

// Encode mode at position 0 over the buffer (or an own buffer of `size`
// bytes when none is given). False when the operations table or the own
// buffer cannot be allocated.
bool xdr_stream_create(XdrStream* xdrs, unsigned char* buffer, int32_t size);
// The destroy operation: frees the table and the own buffer, never the
// caller's buffer. Harmless on a stream that was never created.
void xdr_stream_destroy(XdrStream* xdrs);
// True when n bytes do NOT fit behind the position (the error becomes 23).
bool xdr_check_remaining(XdrStream* xdrs, uint32_t n);

// A routine of the stream's three modes: encode, decode, free.
using xdrproc_t = bool (*)(XdrStream* xdrs, void* value);

bool xdr_int32(XdrStream* xdrs, int32_t* value);
bool xdr_uint32(XdrStream* xdrs, uint32_t* value);
// A 64-bit variable carried as 32 bits: the low half out, zero-extended in.
bool xdr_uint64from32(XdrStream* xdrs, uint64_t* value);
bool xdr_byte(XdrStream* xdrs, unsigned char* value);

// Counted bytes. Decoding into a null *buffer allocates it (new[]); into the
// caller's buffer it needs `capacity` bytes for the length, else fails. A
// length above `maximum` fails. Free deletes *buffer and nulls it.
bool xdr_counted_bytes(XdrStream* xdrs, unsigned char** buffer, uint32_t* length, uint32_t maximum,
                       uint32_t capacity = 0);
// As above with `rpc_maxmsgsize` as maximum and a 64-bit length (low 32 bits
// on the wire).
bool xdr_bytes_bounded(XdrStream* xdrs, unsigned char** buffer, uint64_t* length,
                       uint32_t capacity = 0);
// A zero-terminated text, sent with its terminator (length = strlen + 1).
// Decoding: a null *text is allocated (new[]) when `maximum` is 0 or the
// length is within it; a caller's text needs `capacity` bytes. A length of 0
// or a text whose last byte is not 0 fails. Free deletes *text and nulls it.
bool xdr_cstring(XdrStream* xdrs, char** text, uint32_t maximum, uint32_t capacity = 0);

// Standard strings: the length, then the characters without terminator.
// Decoding a plain string fails for a length above `rpc_maxmsgsize` (before
// reading the text), and the text ends at its first zero byte; its free mode
// is not supported (false). The checked form checks the length against the
// bytes left, keeps every byte, and frees as a no-op (true).
bool xdr_std_string(XdrStream* xdrs, std::string* value);
bool xdr_std_string_checked(XdrStream* xdrs, std::string* value);
// A count, then the strings. Decoding appends to what the vector holds.
bool xdr_std_stringvector(XdrStream* xdrs, std::vector<std::string>* values);
// A count, then key and value of each entry. Decoding empties the map first;
// a later equal key overwrites an earlier one.
bool xdr_std_stringmap(XdrStream* xdrs, std::map<std::string, std::string>* values);
// A count, then first and second of each pair. Decoding empties the vector.
bool xdr_std_stringpairs(XdrStream* xdrs, std::vector<std::pair<std::string, std::string>>* values);
