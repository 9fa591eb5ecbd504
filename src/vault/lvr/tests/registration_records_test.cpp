#include "vault/lvr/registration_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "vault/testing/scoped_hooks.h"
#include "vault/testing/vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

// The vectors of the independent struct encoder, by name.
const std::map<std::string, std::string>& vectors() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> out;
    std::istringstream lines(
        vault_test::runPython("import runpy; runpy.run_path('" OSTRAVEL_SOURCE_DIR
                              "/src/vault/lvr/tests/registration_vectors.py')"));
    std::string name, bytes;
    while (lines >> name) {
      // An empty vector prints no hex digits.
      if (lines.peek() == ' ') lines.get();
      std::getline(lines, bytes);
      out[name] = bytes;
    }
    return out;
  }();
  return table;
}

std::string vector(const std::string& name) {
  const auto it = vectors().find(name);
  if (it == vectors().end()) ADD_FAILURE() << "no vector " << name;
  return it == vectors().end() ? "" : it->second;
}

// Encodes with the routine; the bytes written, or "failed".
template <class T>
std::string encoded(bool (*routine)(XdrStream*, T*), T* value) {
  unsigned char buffer[4096];
  XdrStream xdrs;
  xdr_stream_create(&xdrs, buffer, sizeof buffer);
  const bool ok = routine(&xdrs, value);
  const uint32_t n = xdrs.x_ops->getPos(&xdrs);
  xdr_stream_destroy(&xdrs);
  return ok ? hex(buffer, n) : "failed";
}

// Decodes the vector with the routine; true when it succeeds and uses every
// byte.
template <class T>
bool decoded(const std::string& name, bool (*routine)(XdrStream*, T*), T* value) {
  Bytes bytes = fromHex(vector(name));
  XdrStream xdrs;
  xdr_stream_create(&xdrs, bytes.data(), static_cast<int32_t>(bytes.size()));
  xdrs.x_op = XDR_DECODE;
  const bool ok = routine(&xdrs, value) && xdrs.x_ops->getPos(&xdrs) == bytes.size();
  xdr_stream_destroy(&xdrs);
  return ok;
}

RegComputerInfo fullComputer() {
  RegComputerInfo c;
  c.m_compIdString = "C-1";
  c.m_customerLocationId = 77;
  c.m_hostNameAlias = "alias";
  c.m_hostName = "host";
  c.m_domain = "dom";
  c.m_networkAddress = "10.1.2.3";
  c.m_osType = "Windows";
  c.m_osVersion = "10.0";
  c.m_agentVersion = "8.60.8791";
  return c;
}

RegTaskInfo task(const std::string& id, const std::string& name) {
  return RegTaskInfo{id, "V-1", "C-1", name};
}

TEST(RegistrationRecords, EncodeAsTheIndependentEncoderDoes) {
  RegComputerInfo empty;
  const RegComputerInfo full = fullComputer();
  const RegTaskInfo newTask = task("", "Nightly");
  const RegTaskInfo first = task("T-9", "Nightly");
  const RegTaskInfo second = task("T-9", "Weekly");
  std::string abcde = "abcde";
  RegComputerArgs a42001{"V-1", &full};
  RegUpdateComputerArgs a42002{"V-1", &empty, &full};
  RegComputerByNameArgs a42004{"V-1", "host"};
  RegComputerListArgs a42005{1, "V-1"};
  RegTaskArgs a42006{"V-1", "C-1", &newTask};
  RegUpdateTaskArgs a42007{"V-1", "C-1", &first, &second};
  RegDeleteTaskArgs a42008{"V-1", "C-1", "T-9"};
  RegTaskBoundAddressArgs a42010{"C-1", "T-9"};
  RegTaskListArgs a420010{0, "V-1", "C-1"};
  const unsigned char data[] = {0x00, 0x01, 0xfe};
  RegUploadConfigArgs a420011{"V-1", "C-1", "T-9", "Schedule.cfg", 3, data, sizeof data};
  RegDownloadConfigArgs a420012{"V-1", "C-1", "T-9", "pelmar.cfg", 4096};
  RegIntArgs a420013{0};
  RegGlobalIdArgs a420014{5, -2};
  RegAgentTypeArgs a420015{"V-1", "C-1", 7};
  RegLVRBackupStatusArgs a3001{"token"};
  RegLVRTaskBackupStatusArgs a3003{"token", "V-1", "guid-1"};

  const std::pair<const char*, std::function<std::string()>> rows[] = {
      {"text_abcde", [&] { return encoded(xdr_std_string, &abcde); }},
      {"computer_empty", [&] { return encoded(xdr_RegComputerInfo, &empty); }},
      {"computer_full",
       [&] { return encoded(xdr_RegComputerInfo, const_cast<RegComputerInfo*>(&full)); }},
      {"args_42001", [&] { return encoded(xdr_RegComputerArgs, &a42001); }},
      {"args_42002", [&] { return encoded(xdr_RegUpdateComputerArgs, &a42002); }},
      {"args_42004", [&] { return encoded(xdr_RegComputerByNameArgs, &a42004); }},
      {"args_42005", [&] { return encoded(xdr_RegComputerListArgs, &a42005); }},
      {"args_42006", [&] { return encoded(xdr_RegTaskArgs, &a42006); }},
      {"args_42007", [&] { return encoded(xdr_RegUpdateTaskArgs, &a42007); }},
      {"args_42008", [&] { return encoded(xdr_RegDeleteTaskArgs, &a42008); }},
      {"args_42010", [&] { return encoded(xdr_RegTaskBoundAddressArgs, &a42010); }},
      {"args_420010", [&] { return encoded(xdr_RegTaskListArgs, &a420010); }},
      {"args_420011", [&] { return encoded(xdr_RegUploadConfigArgs, &a420011); }},
      {"args_420012", [&] { return encoded(xdr_RegDownloadConfigArgs, &a420012); }},
      {"args_420013", [&] { return encoded(xdr_RegIntArgs, &a420013); }},
      {"args_420014", [&] { return encoded(xdr_RegGlobalIdArgs, &a420014); }},
      {"args_420015", [&] { return encoded(xdr_RegAgentTypeArgs, &a420015); }},
      {"args_3001", [&] { return encoded(xdr_RegLVRBackupStatusArgs, &a3001); }},
      {"args_3003", [&] { return encoded(xdr_RegLVRTaskBackupStatusArgs, &a3003); }},
  };
  for (const auto& [name, encode] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(encode(), vector(name));
  }
}

TEST(RegistrationRecords, TheUnpaddedLayoutHoldsAsWritten) {
  // Literal checks of the two layouts everything else rests on.
  EXPECT_EQ(vector("text_abcde"), "000000056162636465");
  EXPECT_EQ(vector("computer_empty"), std::string(72, '0'));
  // The agent type is the last byte, unpadded.
  const std::string agentType = vector("args_420015");
  EXPECT_EQ(agentType.substr(agentType.size() - 16), "00000003432d3107");
}

TEST(RegistrationRecords, PlainStringsEndAtAZeroByteCheckedOnesKeepIt) {
  RegIdReply id;
  ASSERT_TRUE(decoded("reply_42001_zero_byte", xdr_RegIdReply, &id));
  EXPECT_EQ(id.id, "ab");
  EXPECT_EQ(id.result, 1);

  RegLVRBackupStatusReply status;
  ASSERT_TRUE(decoded("reply_3001", xdr_RegLVRBackupStatusReply, &status));
  EXPECT_EQ(status.lvrToken, std::string("next\0token", 10));
  EXPECT_EQ(status.backupStatus, 4);
  EXPECT_EQ(status.result, 1);
}

TEST(RegistrationRecords, APlainStringLongerThanTheDataLimitFails) {
  vault_test::ScopedMaxMessageSize limit(4);
  std::string text;
  Bytes bytes = fromHex(vector("text_abcde"));
  XdrStream xdrs;
  xdr_stream_create(&xdrs, bytes.data(), static_cast<int32_t>(bytes.size()));
  xdrs.x_op = XDR_DECODE;
  EXPECT_FALSE(xdr_std_string(&xdrs, &text));
  xdrs.x_ops->setPos(&xdrs, 0);
  EXPECT_TRUE(xdr_std_string_checked(&xdrs, &text));
  EXPECT_EQ(text, "abcde");
  xdr_stream_destroy(&xdrs);
}

TEST(RegistrationRecords, PagesDecodeIntoTheCallersPage) {
  RegComputerPage page;
  page.entries[3].m_hostName = "kept";
  RegComputerListReply reply{&page};
  ASSERT_TRUE(decoded("reply_42005_two", xdr_RegComputerListReply, &reply));
  EXPECT_EQ(page.count, 2u);
  EXPECT_EQ(page.entries[0].m_agentVersion, "8.60.8791");
  EXPECT_EQ(page.entries[0].m_customerLocationId, 77);
  EXPECT_EQ(page.entries[1].m_compIdString, "C-2");
  EXPECT_EQ(page.entries[1].m_customerLocationId, -1);
  EXPECT_EQ(page.entries[3].m_hostName, "kept");
  EXPECT_EQ(reply.more, 1);
  EXPECT_EQ(reply.result, 1);

  // A count of 0 still carries more and result and leaves the entries.
  RegComputerListReply none{&page};
  ASSERT_TRUE(decoded("reply_42005_none", xdr_RegComputerListReply, &none));
  EXPECT_EQ(page.count, 0u);
  EXPECT_EQ(page.entries[0].m_compIdString, "C-1");
  EXPECT_EQ(none.result, 1);

  // A count above the page fails before anything is written.
  page.count = 4;
  RegComputerListReply six{&page};
  EXPECT_FALSE(decoded("reply_42005_six", xdr_RegComputerListReply, &six));
  EXPECT_EQ(page.count, 4u);
  EXPECT_EQ(page.entries[0].m_compIdString, "C-1");

  RegTaskPage tasks;
  RegTaskListReply taskReply{&tasks};
  ASSERT_TRUE(decoded("reply_420010_one", xdr_RegTaskListReply, &taskReply));
  EXPECT_EQ(tasks.count, 1u);
  EXPECT_EQ(tasks.entries[0].m_taskName, "Nightly");
  EXPECT_EQ(tasks.entries[0].m_taskIdString, "T-9");

  UploadFilePage files;
  RegUploadFileListReply fileReply{&files};
  ASSERT_TRUE(decoded("reply_420013", xdr_RegUploadFileListReply, &fileReply));
  ASSERT_EQ(files.count, 2u);
  EXPECT_EQ(files.entries[0].kind, kUploadTaskFile);
  EXPECT_EQ(files.entries[0].name, "Nightly.wyvc");
  EXPECT_EQ(files.entries[1].kind, kUploadPelmarConfig);
  EXPECT_EQ(files.entries[1].name, "pelmar.cfg");
  EXPECT_EQ(fileReply.result, 1);

  RegComputerInfo computer;
  RegComputerByNameReply byName{&computer};
  ASSERT_TRUE(decoded("reply_42004", xdr_RegComputerByNameReply, &byName));
  EXPECT_EQ(computer.m_networkAddress, "10.1.2.3");
  EXPECT_EQ(byName.result, 1);
}

TEST(RegistrationRecords, AlternateVaultsCollapseAndAPortBeyondSixteenBitsIsNone) {
  AltVaultSet vaults{{"stale", 1}};
  RegAltVaultReply reply{&vaults};
  ASSERT_TRUE(decoded("reply_3000", xdr_RegAltVaultReply, &reply));
  // 65536 + 1800 is not port 1800.
  const AltVaultSet expected{{"vault-a", 0}, {"vault-a", 1800}, {"vault-b", 1800}};
  EXPECT_EQ(vaults, expected);
  EXPECT_EQ(reply.result, 1);
}

TEST(RegistrationRecords, AnAlternatePortIsKeptOnlyWhenSixteenBitsHoldIt) {
  // 0 is the port no check lets through.
  struct Row {
    uint32_t sent;
    uint16_t kept;
  } const rows[] = {{0, 0},         {1, 1},     {2546, 2546},      {65535, 65535},
                    {65536, 0},     {70000, 0}, {65536 + 4464, 0}, {0x80000000, 0},
                    {0xFFFFFFFF, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sent);
    Bytes bytes;
    const auto u32 = [&bytes](uint32_t value) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((value >> shift) & 0xFF);
    };
    u32(1);
    u32(5);
    for (char c : std::string("vault")) bytes.push_back(static_cast<unsigned char>(c));
    u32(row.sent);
    u32(1);
    AltVaultSet vaults;
    RegAltVaultReply reply{&vaults};
    XdrStream xdrs;
    xdr_stream_create(&xdrs, bytes.data(), static_cast<int32_t>(bytes.size()));
    xdrs.x_op = XDR_DECODE;
    EXPECT_TRUE(xdr_RegAltVaultReply(&xdrs, &reply));
    xdr_stream_destroy(&xdrs);
    EXPECT_EQ(vaults, (AltVaultSet{{"vault", row.kept}}));
  }
}

TEST(RegistrationRecords, AFeatureNamedTwiceKeepsTheSecondValue) {
  FeatureMap features{{"stale", "1"}};
  RegFeaturesReply reply{&features};
  ASSERT_TRUE(decoded("reply_55002_twice", xdr_RegFeaturesReply, &reply));
  const FeatureMap expected{{"AlternatrIvavuList", "1"}, {"Other", "x"}};
  EXPECT_EQ(features, expected);
  EXPECT_EQ(reply.result, 1);
}

TEST(RegistrationRecords, ADownloadLongerThanTheBufferFailsAndWritesNothing) {
  unsigned char buffer[16] = {};
  RegDownloadConfigReply fits;
  fits.buffer = buffer;
  fits.capacity = 10;
  ASSERT_TRUE(decoded("reply_420012_ten", xdr_RegDownloadConfigReply, &fits));
  EXPECT_EQ(fits.length, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
  EXPECT_EQ(fits.more, 2);
  EXPECT_EQ(fits.result, 1);

  unsigned char small[9] = {};
  RegDownloadConfigReply tooLong;
  tooLong.buffer = small;
  tooLong.capacity = sizeof small;
  EXPECT_FALSE(decoded("reply_420012_ten", xdr_RegDownloadConfigReply, &tooLong));
  EXPECT_EQ(hex(small, sizeof small), std::string(18, '0'));
  EXPECT_EQ(tooLong.length, 0u);

  // No buffer at all: nothing is allocated behind the caller's back.
  RegDownloadConfigReply noBuffer;
  EXPECT_FALSE(decoded("reply_420012_ten", xdr_RegDownloadConfigReply, &noBuffer));
}

TEST(RegistrationRecords, OtherRepliesDecodeInWireOrder) {
  RegAddressListReply list;
  ASSERT_TRUE(decoded("reply_42011", xdr_RegAddressListReply, &list));
  EXPECT_EQ(list.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));

  RegGlobalIdReply global;
  ASSERT_TRUE(decoded("reply_420014", xdr_RegGlobalIdReply, &global));
  EXPECT_EQ(global.result, 1);
  EXPECT_EQ(global.text, "global");
}

TEST(RegistrationRecords, RoutinesRunInTheirOwnDirectionOnly) {
  RegIntArgs args{1};
  unsigned char buffer[8] = {};
  XdrStream xdrs;
  xdr_stream_create(&xdrs, buffer, sizeof buffer);
  xdrs.x_op = XDR_DECODE;
  EXPECT_FALSE(xdr_RegIntArgs(&xdrs, &args));
  RegResultReply reply;
  xdrs.x_op = XDR_ENCODE;
  EXPECT_FALSE(xdr_RegResultReply(&xdrs, &reply));
  // A missing record fails the encoding instead of crashing it.
  RegComputerArgs missing{"V-1", nullptr};
  EXPECT_FALSE(xdr_RegComputerArgs(&xdrs, &missing));
  xdr_stream_destroy(&xdrs);
}

}  // namespace
