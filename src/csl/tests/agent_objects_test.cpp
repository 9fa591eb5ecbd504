#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "csl/agent_hooks.h"
#include "csl/agent_utils.h"
#include "csl/disk_device.h"
#include "csl/disk_records.h"
#include "csl/file_stream_checks.h"
#include "csl/file_utils.h"
#include "csl/io_buffer.h"
#include "csl/message_ids.h"
#include "csl/slot_number_set.h"
#include "csl/system_object_names.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"

namespace csl {
namespace {

int thrownNumber(const std::function<void()>& f) {
  try {
    f();
  } catch (VError* raw) {
    std::unique_ptr<VError> error(raw);
    auto* i18n = dynamic_cast<VI18NError*>(raw);
    return i18n && i18n->HasMessage() ? i18n->GetMessage()->GetNumber() : -1;
  }
  return 0;
}

TEST(SlotNumberSet, ReservesUpToItsCapacity) {
  SlotNumberSet set;
  EXPECT_EQ(set.Highest(), -1);
  set.Reserve(3);
  EXPECT_EQ(thrownNumber([&] { set.Reserve(3); }), msg::kNumberInUse);
  for (int i = 4; i < 18; ++i) set.Reserve(i);
  EXPECT_EQ(set.Used().size(), 15u);
  EXPECT_EQ(set.Highest(), 17);
  EXPECT_EQ(thrownNumber([&] { set.Reserve(40); }), msg::kTooManyEntries);
  EXPECT_FALSE(set.Contains(40));
  SlotNumberSet small(2);
  small.Reserve(9);
  small.Reserve(1);
  EXPECT_EQ(small.Highest(), 9);
}

TEST(FileStreamChecks, StateTextsAndLogging) {
  EXPECT_EQ(fileStreamStateText(std::ios::badbit), "fail bad ");
  EXPECT_EQ(fileStreamStateText(std::ios::eofbit | std::ios::failbit), "eof fail ");
  EXPECT_EQ(fileStreamStateText(std::ios::goodbit), "");
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scoped(&logger);
  std::ifstream good;
  EXPECT_TRUE(IsFileStreamGood("op", "/p", good));
  EXPECT_TRUE(logger.texts.empty());
  std::ifstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_FALSE(IsFileStreamGood("op", "/p", bad));
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("9625"), std::string::npos);
  EXPECT_NE(logger.texts[0].find(">fail bad"), std::string::npos);
}

class AgentObjectsFiles : public testing::TempFolderTest {};

TEST_F(AgentObjectsFiles, OpenFileStream) {
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scoped(&logger);
  std::ofstream out;
  ASSERT_TRUE(OpenFileStream(path("f"), out, std::ios::out));
  out << "abc";
  out.close();
  std::ifstream in;
  ASSERT_TRUE(OpenFileStream(path("f"), in, std::ios::in));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "abc");
  std::ifstream missing;
  EXPECT_FALSE(OpenFileStream(path("none"), missing, std::ios::in));
  EXPECT_TRUE(missing.fail());
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("csl::OpenFileStream"), std::string::npos);
}

TEST_F(AgentObjectsFiles, DiskDeviceLooksUpAndCreatesFolders) {
  auto device = dev_assign_to_disk(path("a/b/c"));
  ASSERT_NE(device, nullptr);
  std::string found;
  EXPECT_EQ(device->lookup(0, path("a/b/c").c_str(), &found), 0);
  EXPECT_EQ(device->ensureFolders(path("a/b/c")), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("a/b")));
  EXPECT_FALSE(std::filesystem::exists(path("a/b/c")));
  long handle = device->lookup(0, path("a/b").c_str(), &found);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(found, path("a/b"));
  EXPECT_EQ(device->lookup(handle, nullptr, nullptr), 0);
  EXPECT_EQ(device->ensureFolders("$SYSST$:\\x\\y"), 0);
  dev_dassgn(std::move(device));
  EXPECT_EQ(dev_assign_to_disk(""), nullptr);
}

TEST(SpecialObjects, Roots) {
  std::string root, first;
  EXPECT_TRUE(isSpecialObjectName("$SYSST$:\\Registry\\x", &root, &first));
  EXPECT_EQ(root, "$SYSST$");
  EXPECT_EQ(first, "Registry");
  EXPECT_FALSE(isSpecialObjectName("$sysst$:\\Registry\\x", &root, &first));
  EXPECT_TRUE(isSpecialObjectName("$CAT$:\\job", &root, nullptr));
  EXPECT_EQ(root, "$CAT$");
  for (const char* name : {"$RSM$:\\a", "$EVTL$:\\a", "$TS$:\\a"})
    EXPECT_TRUE(isSpecialObjectName(name, nullptr, nullptr));
  EXPECT_FALSE(isSpecialObjectName("C:\\a", nullptr, nullptr));
  EXPECT_FALSE(isSpecialObjectName("$OTHER$:\\a", nullptr, nullptr));

  VFileName state("$SYSST$:\\.\\.\\x");
  VSharedString r, scratch;
  EXPECT_TRUE(isSystemStateRootName(state, r, scratch));
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_TRUE(scratch.IsEmpty());
  VFileName plain("$SYSST$:\\a\\b\\x");
  EXPECT_FALSE(isSystemStateRootName(plain, r, scratch));
}

class ClaimingPlugins : public PluginObjectNames {
 public:
  bool isPluginObjectName(const std::string& name, std::string& root,
                          std::string& first) const override {
    if (name.rfind("$sysst$", 0) != 0) return false;
    root = "$sysst$";
    first = "claimed";
    return true;
  }
};

TEST(SpecialObjects, PluginClaimsComeFirst) {
  installPluginObjectNames(std::make_shared<ClaimingPlugins>());
  std::string root, first;
  EXPECT_TRUE(isSpecialObjectName("$sysst$:\\x", &root, &first));
  EXPECT_EQ(first, "claimed");
  installPluginObjectNames(nullptr);
  EXPECT_FALSE(isSpecialObjectName("$sysst$:\\x", &root, &first));
}

TEST(AgentRecords, Resets) {
  FileEntryInfo entry;
  entry.attributes = 0x10;
  entry.dataStreamSize = 5;
  entry.modifiedTime.year = 2000;
  entry.streams.resize(8);
  entry.nameRecord.name = "x";
  entry.nameRecord.flag = 1;
  entry.counters[2] = 9;
  entry.identifier = 4;
  entry.filled = 1;
  const size_t capacity = entry.streams.capacity();
  initFileEntryInfo(entry);
  EXPECT_EQ(entry.attributes, 0u);
  EXPECT_EQ(entry.dataStreamSize, 0u);
  EXPECT_TRUE(isNullDateTime(entry.modifiedTime));
  EXPECT_TRUE(entry.streams.empty());
  EXPECT_EQ(entry.streams.capacity(), capacity);
  EXPECT_TRUE(entry.nameRecord.name.empty());
  EXPECT_EQ(entry.nameRecord.flag, 0);
  EXPECT_EQ(entry.counters[2], 0u);
  EXPECT_EQ(entry.identifier, ~uint64_t{0});
  EXPECT_EQ(entry.filled, 0);

  VSharedString text;
  EXPECT_EQ(formatIntegerUpper(text, 255, 16), "FF");

  EXPECT_EQ(ioBufferLength(nullptr), 0u);
  EXPECT_EQ(ioBufferData(nullptr), nullptr);
  IoBuffer* buffer = allocIoBuffer(64);
  ASSERT_NE(buffer, nullptr);
  copyIntoIoBuffer("abc", 3, buffer);
  EXPECT_EQ(ioBufferLength(buffer), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ioBufferData(buffer)), 3), "abc");
  freeIoBuffer(buffer);
}

}  // namespace
}  // namespace csl
