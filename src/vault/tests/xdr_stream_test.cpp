#include "vault/xdr_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vault/testing/scoped_hooks.h"
#include "vault/testing/vault_test_support.h"

namespace xdr_stream_test {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

// A stream over its own vector, in one mode.
struct Stream {
  explicit Stream(size_t size, int32_t op = XDR_ENCODE) : buffer(size) {
    EXPECT_TRUE(xdr_stream_create(&xdrs, buffer.data(), static_cast<int32_t>(size)));
    xdrs.x_op = op;
  }
  explicit Stream(const Bytes& bytes) : buffer(bytes) {
    EXPECT_TRUE(xdr_stream_create(&xdrs, buffer.data(), static_cast<int32_t>(buffer.size())));
    xdrs.x_op = XDR_DECODE;
  }
  ~Stream() { xdr_stream_destroy(&xdrs); }
  std::string written() const { return hex(buffer.data(), xdrs.x_ops->getPos(&xdrs)); }
  Bytes buffer;
  XdrStream xdrs;
};

// One value kind: how to encode its sample and how to decode and compare.
struct Case {
  const char* name;
  std::function<bool(XdrStream*)> encode;
  std::function<bool(XdrStream*)> decodeAndCheck;
  const char* wire;
};

std::vector<Case> cases() {
  return {
      {"int32",
       [](XdrStream* x) {
         int32_t v = -2;
         return xdr_int32(x, &v);
       },
       [](XdrStream* x) {
         int32_t v = 0;
         return xdr_int32(x, &v) && v == -2;
       },
       "fffffffe"},
      {"uint32",
       [](XdrStream* x) {
         uint32_t v = 600000002;
         return xdr_uint32(x, &v);
       },
       [](XdrStream* x) {
         uint32_t v = 0;
         return xdr_uint32(x, &v) && v == 600000002u;
       },
       "23c34602"},
      {"uint64 as 32 bits",
       [](XdrStream* x) {
         uint64_t v = 0x100000005ull;
         return xdr_uint64from32(x, &v);
       },
       [](XdrStream* x) {
         uint64_t v = ~0ull;
         return xdr_uint64from32(x, &v) && v == 5u;
       },
       "00000005"},
      {"byte",
       [](XdrStream* x) {
         unsigned char v = 0xab;
         return xdr_byte(x, &v);
       },
       [](XdrStream* x) {
         unsigned char v = 0;
         return xdr_byte(x, &v) && v == 0xab;
       },
       "ab"},
      // No padding: the next item follows the last byte.
      {"string then int",
       [](XdrStream* x) {
         std::string s = "abc";
         int32_t v = 7;
         return xdr_std_string_checked(x, &s) && xdr_int32(x, &v);
       },
       [](XdrStream* x) {
         std::string s;
         int32_t v = 0;
         return xdr_std_string_checked(x, &s) && xdr_int32(x, &v) && s == "abc" && v == 7;
       },
       "00000003616263"
       "00000007"},
      {"C text",
       [](XdrStream* x) {
         char text[] = "abc";
         char* p = text;
         return xdr_cstring(x, &p, 0);
       },
       [](XdrStream* x) {
         char* p = nullptr;
         const bool ok = xdr_cstring(x, &p, 0) && std::strcmp(p, "abc") == 0;
         delete[] p;
         return ok;
       },
       "0000000461626300"},
      {"counted bytes",
       [](XdrStream* x) {
         unsigned char b[] = {1, 2, 3};
         unsigned char* p = b;
         uint32_t n = 3;
         return xdr_counted_bytes(x, &p, &n, 3);
       },
       [](XdrStream* x) {
         unsigned char* p = nullptr;
         uint32_t n = 0;
         const bool ok = xdr_counted_bytes(x, &p, &n, 3) && n == 3 && p[0] == 1 && p[2] == 3;
         x->x_op = XDR_FREE;
         xdr_counted_bytes(x, &p, &n, 3);
         return ok && p == nullptr;
       },
       "00000003010203"},
      {"string vector",
       [](XdrStream* x) {
         std::vector<std::string> v{"a", "bc"};
         return xdr_std_stringvector(x, &v);
       },
       [](XdrStream* x) {
         std::vector<std::string> v;
         return xdr_std_stringvector(x, &v) && v == std::vector<std::string>{"a", "bc"};
       },
       "00000002"
       "0000000161"
       "000000026263"},
      {"string map in key order",
       [](XdrStream* x) {
         std::map<std::string, std::string> m{{"b", "2"}, {"a", "1"}};
         return xdr_std_stringmap(x, &m);
       },
       [](XdrStream* x) {
         std::map<std::string, std::string> m;
         return xdr_std_stringmap(x, &m) &&
                m == std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}};
       },
       "00000002"
       "0000000161"
       "0000000131"
       "0000000162"
       "0000000132"},
      {"string pairs",
       [](XdrStream* x) {
         std::vector<std::pair<std::string, std::string>> v{{"x", ""}};
         return xdr_std_stringpairs(x, &v);
       },
       [](XdrStream* x) {
         std::vector<std::pair<std::string, std::string>> v{{"old", "old"}};
         return xdr_std_stringpairs(x, &v) && v.size() == 1 && v[0].first == "x" &&
                v[0].second.empty();
       },
       "00000001"
       "0000000178"
       "00000000"},
  };
}

TEST(XdrStreamTest, EncodesEachKindAsItsFixtureAndDecodesItBack) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Stream out(64);
    ASSERT_TRUE(c.encode(&out.xdrs));
    EXPECT_EQ(out.written(), c.wire);
    Stream in(fromHex(c.wire));
    EXPECT_TRUE(c.decodeAndCheck(&in.xdrs));
    EXPECT_EQ(in.xdrs.position, in.xdrs.end()) << "everything read";
  }
}

// Every shorter stream makes the decoder fail with the overflow error and
// leak nothing (checked by the address sanitizer).
TEST(XdrStreamTest, EveryPrefixOfAFixtureFailsWithOverflow) {
  for (const Case& c : cases()) {
    const Bytes whole = fromHex(c.wire);
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(std::string(c.name) + " prefix " + std::to_string(n));
      Stream in(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
      EXPECT_FALSE(c.decodeAndCheck(&in.xdrs));
      EXPECT_EQ(in.xdrs.error, kXdrOverflow);
    }
  }
}

TEST(XdrStreamTest, IntegersAndHypersEqualPythonXdrlib) {
  const std::vector<int32_t> ints{INT32_MIN, -1, 0, 1, 808, INT32_MAX};
  const std::vector<int64_t> hypers{INT64_MIN, -1, 0, 0x0102030405060708, INT64_MAX};
  Stream ours(256);
  std::ostringstream python;
  python << "import xdrlib\np = xdrlib.Packer()\n";
  for (int32_t v : ints) {
    int32_t copy = v;
    ASSERT_TRUE(xdr_int32(&ours.xdrs, &copy));
    python << "p.pack_int(" << v << ")\n";
  }
  for (uint32_t v : {0u, 0x80000000u, 0xffffffffu}) {
    uint32_t copy = v;
    ASSERT_TRUE(xdr_uint32(&ours.xdrs, &copy));
    python << "p.pack_uint(" << v << ")\n";
  }
  for (int64_t v : hypers) {
    ASSERT_TRUE(ours.xdrs.x_ops->putInt64(&ours.xdrs, &v));
    python << "p.pack_hyper(" << v << ")\n";
  }
  python << "print(p.get_buffer().hex())\n";
  EXPECT_EQ(ours.written() + "\n", vault_test::runPython(python.str()));

  Stream back(fromHex(ours.written()));
  for (int32_t v : ints) {
    int32_t got = 0;
    ASSERT_TRUE(xdr_int32(&back.xdrs, &got));
    EXPECT_EQ(got, v);
  }
  for (int i = 0; i < 3; ++i) {
    uint32_t skip = 0;
    ASSERT_TRUE(xdr_uint32(&back.xdrs, &skip));
  }
  for (int64_t v : hypers) {
    int64_t got = 0;
    ASSERT_TRUE(back.xdrs.x_ops->getInt64(&back.xdrs, &got));
    EXPECT_EQ(got, v);
  }
}

// The dialect leaves strings unpadded; RFC 4506 pads them to four bytes, so
// the two agree only where no padding is needed.
TEST(XdrStreamTest, StringsEqualRfcEncodingOnlyAtLengthsDivisibleByFour) {
  std::ostringstream python;
  python
      << "import xdrlib\nfor n in range(9):\n    p = xdrlib.Packer()\n    p.pack_string(b'a' * n)\n"
         "    print(p.get_buffer().hex())\n";
  std::istringstream reference(vault_test::runPython(python.str()));
  for (size_t n = 0; n <= 8; ++n) {
    std::string line;
    ASSERT_TRUE(std::getline(reference, line));
    Stream ours(64);
    std::string s(n, 'a');
    ASSERT_TRUE(xdr_std_string_checked(&ours.xdrs, &s));
    EXPECT_EQ(ours.written() == line, n % 4 == 0) << n;
    EXPECT_EQ(ours.written().size(), 2 * (4 + n));
  }
}

TEST(XdrStreamTest, StreamEndAndPositionBounds) {
  Stream s(8);
  int32_t v = 1;
  EXPECT_TRUE(xdr_int32(&s.xdrs, &v));
  EXPECT_TRUE(xdr_int32(&s.xdrs, &v)) << "exactly up to the end";
  EXPECT_EQ(s.xdrs.error, 0);
  unsigned char b = 1;
  EXPECT_FALSE(xdr_byte(&s.xdrs, &b));
  EXPECT_EQ(s.xdrs.error, kXdrOverflow);
  EXPECT_EQ(s.xdrs.x_ops->getPos(&s.xdrs), 8u) << "nothing written past the end";

  EXPECT_TRUE(s.xdrs.x_ops->setPos(&s.xdrs, 8));
  EXPECT_FALSE(s.xdrs.x_ops->setPos(&s.xdrs, 9));
  EXPECT_EQ(s.xdrs.x_ops->getPos(&s.xdrs), 8u) << "a refused setPos changes nothing";
  EXPECT_TRUE(s.xdrs.x_ops->setPos(&s.xdrs, 2));
  EXPECT_EQ(s.xdrs.x_ops->inlineBytes(&s.xdrs, 7), nullptr);
  EXPECT_EQ(s.xdrs.x_ops->inlineBytes(&s.xdrs, 6), s.buffer.data() + 2);
  EXPECT_TRUE(s.xdrs.x_ops->putBytes(&s.xdrs, nullptr, 0)) << "zero bytes always fit";

  s.xdrs.x_op = 7;
  EXPECT_FALSE(xdr_int32(&s.xdrs, &v)) << "unknown operation";
}

TEST(XdrStreamTest, OwnBufferWhenNoneIsGiven) {
  XdrStream xdrs;
  ASSERT_TRUE(xdr_stream_create(&xdrs, nullptr, 16));
  EXPECT_NE(xdrs.ownBuffer, nullptr);
  std::string s = "twelve bytes";
  EXPECT_TRUE(xdr_std_string_checked(&xdrs, &s));
  EXPECT_EQ(xdrs.error, 0);
  xdr_stream_destroy(&xdrs);
  EXPECT_EQ(xdrs.x_ops, nullptr);
}

TEST(XdrStreamTest, CountedBytesDecodeLimits) {
  // Length 10 with 6 bytes behind it: overflow, nothing allocated.
  {
    Stream in(fromHex("0000000a 010203040506"));
    unsigned char* p = nullptr;
    uint32_t n = 0;
    EXPECT_FALSE(xdr_counted_bytes(&in.xdrs, &p, &n, 100));
    EXPECT_EQ(in.xdrs.error, kXdrOverflow);
    EXPECT_EQ(p, nullptr);
  }
  // Length 0 leaves the caller's buffer address as it was.
  {
    Stream in(fromHex("00000000"));
    unsigned char mine[4];
    unsigned char* p = mine;
    uint32_t n = 9;
    EXPECT_TRUE(xdr_counted_bytes(&in.xdrs, &p, &n, 100, sizeof mine));
    EXPECT_EQ(p, mine);
    EXPECT_EQ(n, 0u);
  }
  // Above the maximum: refused without the overflow error.
  {
    Stream in(fromHex("00000003 010203"));
    unsigned char* p = nullptr;
    uint32_t n = 0;
    EXPECT_FALSE(xdr_counted_bytes(&in.xdrs, &p, &n, 2));
    EXPECT_EQ(in.xdrs.error, 0);
    EXPECT_EQ(p, nullptr);
  }
  // Into a caller's buffer: it must hold the length.
  for (uint32_t capacity : {2u, 3u}) {
    Stream in(fromHex("00000003 010203"));
    unsigned char mine[3] = {};
    unsigned char* p = mine;
    uint32_t n = 0;
    EXPECT_EQ(xdr_counted_bytes(&in.xdrs, &p, &n, 100, capacity), capacity == 3) << capacity;
  }
  // The bounded form takes the process-wide largest message as maximum.
  {
    vault_test::ScopedMaxMessageSize limit(2);
    Stream in(fromHex("00000003 010203"));
    unsigned char* p = nullptr;
    uint64_t n = 0;
    EXPECT_FALSE(xdr_bytes_bounded(&in.xdrs, &p, &n));
    rpc_maxmsgsize.store(3);
    in.xdrs.x_ops->setPos(&in.xdrs, 0);
    EXPECT_TRUE(xdr_bytes_bounded(&in.xdrs, &p, &n));
    EXPECT_EQ(n, 3u);
    in.xdrs.x_op = XDR_FREE;
    EXPECT_TRUE(xdr_bytes_bounded(&in.xdrs, &p, &n));
    EXPECT_EQ(p, nullptr);
  }
}

TEST(XdrStreamTest, CTextDecodeRefusesWhatCannotBeATerminatedText) {
  struct Row {
    const char* wire;
    uint32_t maximum;
    uint32_t capacity;  // 0: the decoder allocates
    bool ok;
  } rows[] = {
      {"00000000", 0, 0, false},           // a text carries at least its terminator
      {"00000003 616263", 0, 0, false},    // no terminator on the wire
      {"00000004 61626300", 3, 0, false},  // above the maximum
      {"00000004 61626300", 4, 0, true},
      {"00000004 61626300", 100, 3, false},  // the caller's buffer is too small
      {"00000004 61626300", 100, 4, true},
      {"00000003 610062", 100, 8, false},  // a zero inside but none at the end
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wire);
    Stream in(fromHex(row.wire));
    char mine[8] = "xxxxxxx";
    char* p = row.capacity != 0 ? mine : nullptr;
    const bool ok = xdr_cstring(&in.xdrs, &p, row.maximum, row.capacity);
    EXPECT_EQ(ok, row.ok);
    if (ok) {
      EXPECT_STREQ(p, "abc");
    }
    if (row.capacity != 0) {
      EXPECT_NE(mine[0], 'x') << "the caller's text is cleared first";
    }
    if (p != mine) delete[] p;
  }
}

TEST(XdrStreamTest, ContainersKeepOrReplaceWhatTheyHeld) {
  // A vector keeps its strings and appends the decoded ones.
  {
    Stream in(fromHex("00000001 0000000163"));
    std::vector<std::string> v{"a", "b"};
    EXPECT_TRUE(xdr_std_stringvector(&in.xdrs, &v));
    EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "c"}));
  }
  // A map is emptied first; a later equal key wins.
  {
    Stream in(fromHex("00000002 0000000161 0000000131 0000000161 0000000132"));
    std::map<std::string, std::string> m{{"z", "old"}};
    EXPECT_TRUE(xdr_std_stringmap(&in.xdrs, &m));
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", "2"}}));
  }
  // A vector whose second string is cut keeps the first.
  {
    Stream in(fromHex("00000002 0000000161 00000005 6263"));
    std::vector<std::string> v;
    EXPECT_FALSE(xdr_std_stringvector(&in.xdrs, &v));
    EXPECT_EQ(v, (std::vector<std::string>{"a"}));
    EXPECT_EQ(in.xdrs.error, kXdrOverflow);
  }
  // A count of four thousand million pairs in a 12-byte message fails
  // without reserving room for them.
  {
    Stream in(fromHex("ffffffff 00000000 00000000"));
    std::vector<std::pair<std::string, std::string>> v;
    EXPECT_FALSE(xdr_std_stringpairs(&in.xdrs, &v));
    EXPECT_EQ(v.size(), 1u);
    EXPECT_LE(v.capacity(), 2u);
  }
}

TEST(XdrStreamTest, EncodingRefusesWhatTheWireCannotCarry) {
  Stream out(64);
  std::string* none = nullptr;
  EXPECT_FALSE(xdr_std_string_checked(&out.xdrs, none));
  char* noText = nullptr;
  EXPECT_FALSE(xdr_cstring(&out.xdrs, &noText, 0));
  unsigned char* noBytes = nullptr;
  uint32_t three = 3;
  EXPECT_FALSE(xdr_counted_bytes(&out.xdrs, &noBytes, &three, 10));
  unsigned char body[65] = {};
  unsigned char* p = body;
  uint32_t n = 65;
  EXPECT_FALSE(xdr_counted_bytes(&out.xdrs, &p, &n, 64));
  // Too long for the stream: overflow.
  std::string big(61, 'x');
  EXPECT_FALSE(xdr_std_string_checked(&out.xdrs, &big));
  EXPECT_EQ(out.xdrs.error, kXdrOverflow);
}

}  // namespace xdr_stream_test
