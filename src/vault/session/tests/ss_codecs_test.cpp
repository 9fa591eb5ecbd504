#include "vault/session/ss_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vault/testing/scoped_hooks.h"
#include "vault/testing/vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

constexpr const char* kCodecPassword = "pa55-word!";

// A stream over its own buffer at a protocol level.
struct Stream {
  explicit Stream(int32_t level, XdrOperation op = XDR_ENCODE, const Bytes& input = {})
      : buffer(8192) {
    if (!input.empty()) std::memcpy(buffer.data(), input.data(), input.size());
    xdr_stream_create(&xdrs, buffer.data(),
                      static_cast<int32_t>(input.empty() ? buffer.size() : input.size()));
    xdrs.vers = level;
    xdrs.x_op = op;
  }
  ~Stream() { xdr_stream_destroy(&xdrs); }
  uint32_t position() const { return xdrs.x_ops->getPos(&xdrs); }
  std::string written() const { return hex(buffer.data(), position()); }

  Bytes buffer;
  XdrStream xdrs;
};

// The texts of a login request: (length, bytes with terminator) until the end.
std::vector<std::string> loginTexts(const Stream& stream) {
  std::vector<std::string> texts;
  const unsigned char* at = stream.buffer.data();
  const unsigned char* end = at + stream.position();
  while (at + 4 <= end) {
    const uint32_t n =
        (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
    at += 4;
    if (n == 0 || at + n > end) return {"malformed"};
    texts.emplace_back(reinterpret_cast<const char*>(at), n - 1);
    at += n;
  }
  return texts;
}

struct LoginFields {
  std::string account = "acct";
  std::string user = "operator";
  std::string computer = "build-host";
  std::string address = "127.0.0.1";
  std::string version = "8.60.8791";
  char password[kLoginPasswordFieldSize] = {};

  LoginFields() { std::strcpy(password, kCodecPassword); }
  SsLoginArgs args() {
    return SsLoginArgs{account.data(),  user.data(),    password,
                       computer.data(), address.data(), version.data()};
  }
};

TEST(SsCodecs, LoginRequestCarriesTheFieldsOfItsLevel) {
  struct Row {
    int32_t level;
    size_t texts;
    bool enciphered;
  } const rows[] = {{0, 3, false}, {2, 3, false}, {3, 3, true},    {21, 3, true},
                    {22, 4, true}, {23, 5, true}, {2999, 5, true}, {3000, 6, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    LoginFields fields;
    SsLoginArgs args = fields.args();
    Stream stream(row.level);
    ASSERT_TRUE(xdr_ss_login_args(&stream.xdrs, &args));
    const std::vector<std::string> texts = loginTexts(stream);
    ASSERT_EQ(texts.size(), row.texts);
    EXPECT_EQ(texts[0], "acct");
    EXPECT_EQ(texts[1], "operator");
    if (row.enciphered) {
      EXPECT_EQ(texts[2].size(), 102u);
      EXPECT_EQ(texts[2].find_first_not_of("0123456789ABCDEF"), std::string::npos) << texts[2];
      // The caller's field keeps the block that was sent.
      EXPECT_EQ(std::string(fields.password), texts[2]);
    } else {
      EXPECT_EQ(texts[2], kCodecPassword);
    }
    const std::vector<std::string> optional = {"build-host", "127.0.0.1", "8.60.8791"};
    for (size_t i = 3; i < texts.size(); ++i) EXPECT_EQ(texts[i], optional[i - 3]);
  }
}

TEST(SsCodecs, ClearLoginRequestBytes) {
  LoginFields fields;
  fields.password[0] = 'p';
  fields.password[1] = 'w';
  fields.password[2] = '\0';
  SsLoginArgs args = fields.args();
  Stream stream(2);
  ASSERT_TRUE(xdr_ss_login_args(&stream.xdrs, &args));
  EXPECT_EQ(stream.written(),
            "00000005616363740000000009"
            "6f70657261746f7200"
            "00000003707700");
}

// The peer's own reading of a stored-secret block.
std::string peerDecipher(int cipher, const std::string& block, const std::string& user) {
  return vault_test::runPython("import sys\nsys.path.insert(0, '" OSTRAVEL_SOURCE_DIR
                               "/tests/peers')\n"
                               "import vault_ciphers as vc\n"
                               "print(vc.decrypt_stored_secret(" +
                               std::to_string(cipher) + ", bytes.fromhex('" + block + "'), b'" +
                               user + "').decode('latin-1'), end='')\n");
}

TEST(SsCodecs, PasswordBlockCipherSwitchesAt3100) {
  struct Row {
    int32_t level;
    int cipher;
    int other;
  } const rows[] = {{3, 3, 5}, {3099, 3, 5}, {3100, 5, 3}, {3301, 5, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    LoginFields fields;
    SsLoginArgs args = fields.args();
    Stream stream(row.level);
    ASSERT_TRUE(xdr_ss_login_args(&stream.xdrs, &args));
    const std::string block = loginTexts(stream)[2];
    EXPECT_EQ(peerDecipher(row.cipher, block, "operator"), kCodecPassword);
    EXPECT_NE(peerDecipher(row.other, block, "operator"), kCodecPassword);

    // Decoding gives the clear password back.
    Bytes wire(stream.buffer.begin(), stream.buffer.begin() + stream.position());
    Stream in(row.level, XDR_DECODE, wire);
    char password[kLoginPasswordFieldSize] = {};
    SsLoginArgs decoded;
    decoded.password = password;
    ASSERT_TRUE(xdr_ss_login_args(&in.xdrs, &decoded));
    EXPECT_STREQ(password, kCodecPassword);
    EXPECT_STREQ(decoded.user, "operator");
    in.xdrs.x_op = XDR_FREE;
    EXPECT_TRUE(xdr_ss_login_args(&in.xdrs, &decoded));
    EXPECT_EQ(decoded.user, nullptr);
  }
}

TEST(SsCodecs, AnEncipheringFailureFailsTheEncoding) {
  LoginFields fields;
  fields.user = std::string(80, 'u');  // longer than a pass phrase may be
  SsLoginArgs args = fields.args();
  Stream stream(3000);
  EXPECT_FALSE(xdr_ss_login_args(&stream.xdrs, &args));
}

TEST(SsCodecs, Int64PairSendsTheLowWordFirst) {
  uint64_t value = (uint64_t{1} << 32) + 2;
  Stream out(3300);
  ASSERT_TRUE(xdr_int64pair(&out.xdrs, &value));
  EXPECT_EQ(out.written(), "0000000200000001");
  Stream in(3300, XDR_DECODE, fromHex("fffffffe 7fffffff"));
  ASSERT_TRUE(xdr_int64pair(&in.xdrs, &value));
  EXPECT_EQ(value, 0x7ffffffffffffffeull);
}

TEST(SsCodecs, DateTimeBytes) {
  isotime time{};
  time.zone = 0x103c;
  time.year = 2026;
  time.month = 12;
  time.day = 14;
  time.hour = 16;
  time.minute = 5;
  time.second = 9;
  time.hundredths = 42;
  time.tenThousandths = 7;
  time.millionths = 3;
  time.reserved = 0xa1b2c3d4;
  Stream out(0);
  ASSERT_TRUE(xdr_VDateTime(&out.xdrs, &time));
  EXPECT_EQ(out.written(), "0000103c000007ea0c0e1005092a0703a1b2c3d4");

  // Only the low 16 bits of the zone and year words count.
  Stream in(0, XDR_DECODE, fromHex("ffff1fc4 000107e9 01020304 05060708 00000009"));
  isotime decoded{};
  ASSERT_TRUE(xdr_VDateTime(&in.xdrs, &decoded));
  EXPECT_EQ(decoded.zone, 0x1fc4);
  EXPECT_EQ(decoded.year, 2025);
  EXPECT_EQ(decoded.month, 1);
  EXPECT_EQ(decoded.millionths, 8);
  EXPECT_EQ(decoded.reserved, 9u);
  EXPECT_EQ(in.position(), 20u);
}

TEST(SsCodecs, FileNameTypeMinusOneBecomesEight) {
  struct Row {
    const char* wire;
    int nameSpace;
  } const rows[] = {{"00000003 616263 ffffffff", 8}, {"00000003 616263 00000002", 2}};
  for (const Row& row : rows) {
    VFileName name;
    Stream in(3300, XDR_DECODE, fromHex(row.wire));
    ASSERT_TRUE(xdr_VFileName(&in.xdrs, &name));
    EXPECT_STREQ(name.GetName().c_str(), "abc");
    EXPECT_EQ(name.GetNameSpace(), row.nameSpace);
  }
}

TEST(SsCodecs, StandardStringLongerThanTheMessageLimitIsNotRead) {
  vault_test::ScopedMaxMessageSize limit(16);
  std::string value = "untouched";
  Stream tooLong(0, XDR_DECODE, fromHex("00000011" + std::string(34, '4') + "00000000"));
  EXPECT_FALSE(xdr_std_string(&tooLong.xdrs, &value));
  EXPECT_EQ(tooLong.position(), 4u);
  EXPECT_EQ(value, "untouched");

  // The text ends at its first zero byte; the bytes after it are consumed.
  Stream fits(0, XDR_DECODE, fromHex("00000004 61620063 00000001"));
  ASSERT_TRUE(xdr_std_string(&fits.xdrs, &value));
  EXPECT_EQ(value, "ab");
  EXPECT_EQ(fits.position(), 8u);
  fits.xdrs.x_op = XDR_FREE;
  EXPECT_FALSE(xdr_std_string(&fits.xdrs, &value));

  VSharedString shared;
  Stream sharedTooLong(0, XDR_DECODE, fromHex("00000011" + std::string(34, '4')));
  EXPECT_FALSE(xdr_VSharedString(&sharedTooLong.xdrs, &shared));
  EXPECT_EQ(sharedTooLong.position(), 4u);
}

// One catalog entry: name "C:\a" of type 8, a file, null date, size 2^32 + 2,
// numbers 5, 0, 0 and 7.
constexpr const char* kCatalogEntry3300 =
    "00000004 433a5c61 00000008 03 00000000 00000000 0000000000000000 00000000"
    "00000002 00000001 00000005 00000000 00000000 00000000 00000000 00000000 00000007";

TEST(SsCodecs, CatalogEntryBytes) {
  VCatalogEntry entry;
  entry.m_name = VFileName(std::string("C:\\a"), 8);
  entry.m_fileType = 3;
  entry.m_size = (uint64_t{1} << 32) + 2;
  entry.m_number2 = 5;
  entry.m_number32 = 7;
  Stream out(3300);
  ASSERT_TRUE(xdr_VCatalogEntry(&out.xdrs, &entry));
  EXPECT_EQ(out.written(), hex(fromHex(kCatalogEntry3300)));

  VCatalogEntry decoded;
  Stream in(3300, XDR_DECODE, fromHex(kCatalogEntry3300));
  ASSERT_TRUE(xdr_VCatalogEntry(&in.xdrs, &decoded));
  EXPECT_STREQ(decoded.m_name.GetName().c_str(), "C:\\a");
  EXPECT_EQ(decoded.m_size, entry.m_size);
  EXPECT_EQ(decoded.m_number32, 7u);

  // Levels below 3: 32-bit sizes, the name type and the file type as bytes,
  // the name as a text last.
  Stream old(2);
  ASSERT_TRUE(xdr_VCatalogEntry(&old.xdrs, &entry));
  EXPECT_EQ(old.written(),
            hex(fromHex("00000002 00000005 00000007 00000000 00000000 0000000000000000 00000000"
                        "08 03 00000005 433a5c6100")));
}

Bytes fileListing(int32_t count) {
  Bytes wire = fromHex("000000" + hex(Bytes{static_cast<unsigned char>(count)}));
  const Bytes entry = fromHex(kCatalogEntry3300);
  for (int32_t i = 0; i < count; ++i) wire.insert(wire.end(), entry.begin(), entry.end());
  return wire;
}

TEST(SsCodecs, ListingCountsAreCheckedBeforeTheEntries) {
  struct Row {
    int32_t level;
    int32_t count;
    bool decodes;
  } const rows[] = {
      {3300, 24, true}, {3300, 25, false}, {3300, 12, true}, {3301, 12, false}, {3301, 11, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.level) + " " + std::to_string(row.count));
    auto listing = std::make_unique<SsFileListing>();
    Stream in(row.level, XDR_DECODE, fileListing(row.count));
    EXPECT_EQ(xdr_ss_file_listing(&in.xdrs, listing.get()), row.decodes);
    EXPECT_EQ(listing->count, row.decodes ? row.count : 0);
    if (!row.decodes) {
      EXPECT_EQ(in.position(), 4u);
    }
  }

  auto synch = std::make_unique<SsSynchListing>();
  synch->count = 3;
  Stream in(3300, XDR_DECODE, fromHex("00000011 00000000"));
  EXPECT_FALSE(xdr_ss_synch_listing(&in.xdrs, synch.get()));
  EXPECT_EQ(synch->count, 0);
  EXPECT_EQ(in.position(), 4u);
}

TEST(SsCodecs, SynchEntryBytesByLevel) {
  VSynchEntry entry;
  entry.m_synchnum = 9;
  entry.m_valueA = 1;
  entry.m_valueB = 2;
  entry.m_typeFlags = 0x21;
  for (uint32_t i = 0; i < 6; ++i) entry.m_retention[i] = i + 1;
  entry.m_storageBytes = (uint64_t{1} << 32) + 2;
  entry.m_originalSize = 3;
  entry.m_compressedSize = 4;
  entry.m_deltaSize = 5;
  entry.m_entryFlags = 4;
  entry.m_location = VFileName(std::string("a"), 8);
  const std::string head = "00000009 00000001";
  const std::string time = "00000000 00000000 0000000000000000 00000000";
  const std::string retention = "00000001 00000002 00000003 00000004 00000005 00000006";
  struct Row {
    int32_t level;
    std::string wire;
  } const rows[] = {
      {3300, head + "00000002 00000021" + time + retention +
                 "00000002 00000001 00000003 00000000 00000004 00000000 00000005 00000000"
                 "00000004 00000001 61 00000008"},
      {19, head + "00000002 00000021" + time + retention +
               "00000002 00000001 00000004 00000001 61 00000008"},
      {2, head + "00000021" + time + retention + "00000002 00000004 00000002 6100"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    Stream out(row.level);
    ASSERT_TRUE(xdr_VSynchEntry(&out.xdrs, &entry));
    EXPECT_EQ(out.written(), hex(fromHex(row.wire)));

    VSynchEntry decoded;
    decoded.m_valueB = 77;
    Stream in(row.level, XDR_DECODE, fromHex(row.wire));
    ASSERT_TRUE(xdr_VSynchEntry(&in.xdrs, &decoded));
    EXPECT_EQ(decoded.m_valueB, row.level > 2 ? 2u : 1u);
    EXPECT_EQ(decoded.m_storageBytes, row.level > 2 ? entry.m_storageBytes : 2u);
    EXPECT_EQ(decoded.m_originalSize, row.level > 19  ? 3u
                                      : row.level > 2 ? entry.m_storageBytes
                                                      : 0u);
    EXPECT_EQ(decoded.m_retention[5], 6u);
    EXPECT_STREQ(decoded.m_location.GetName().c_str(), "a");
  }
}

TEST(SsCodecs, StatusRepliesAndSmallBodies) {
  SsStatusReply status;
  Stream in(0, XDR_DECODE, fromHex("00073200 01 5eed0001 00000000 00000ce4"));
  ASSERT_TRUE(xdr_ss_status_reply(&in.xdrs, &status));
  EXPECT_EQ(status.versionWord, 0x00073200);
  EXPECT_EQ(status.byteValue, 1);
  EXPECT_EQ(status.sessionId, 0x5eed0001);
  EXPECT_EQ(status.protocolLevel, 3300);

  for (int32_t level : {28, 29}) {
    unsigned char extended = 0;
    Stream ex(level, XDR_DECODE, fromHex("01"));
    EXPECT_EQ(xdr_ss_statusex_reply(&ex.xdrs, &extended), level > 28);
  }

  SsLoginReply login;
  Stream reply(
      3300, XDR_DECODE,
      fromHex("ffffffff 00000000 00000000 000007ea 0c0e1005 092a0000 00000000 00000003 563137"));
  ASSERT_TRUE(xdr_ss_login_reply(&reply.xdrs, &login));
  EXPECT_EQ(login.result, -1);
  EXPECT_EQ(login.serverTime.year, 2026);
  EXPECT_EQ(login.vaultId, "V17");

  char label[] = "VOL1";
  SsVolumeRecord volume;
  volume.flags = 0x40000;
  volume.value = (uint64_t{5} << 32) + 1;  // only the low half travels
  volume.blockSize = 32768;
  volume.label = label;
  Stream finish(3300);
  ASSERT_TRUE(xdr_ss_finish_args(&finish.xdrs, &volume));
  EXPECT_EQ(finish.written(),
            hex(fromHex("00040000 00000001 00008000 00000000 00000000 0000000000000000 00000000"
                        "00000005 564f4c3100")));

  SsTimeConfigArgs config{40, 45000};
  Stream time(3300);
  ASSERT_TRUE(xdr_ss_timeconfig_args(&time.xdrs, &config));
  EXPECT_EQ(time.written(), "000000280000afc8");
}

}  // namespace
