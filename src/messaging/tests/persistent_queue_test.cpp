#include "messaging/persistent_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "patterns/memory_stream.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace tavro {
namespace {

using platform::testing::Put;
using platform::testing::Slurp;
using platform::testing::TempFolder;

std::string ReadAll(patterns::InStreamInterface& in) {
  std::string out;
  char buffer[3];
  for (std::uint64_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

TEST(PersistentQueue, KeepsOrderAcrossRestartsAndIgnoresForeignFiles) {
  TempFolder folder;
  Put(folder / "7.pqs.bin", "seven");
  Put(folder / "9.pqs.bin", "nine");
  Put(folder / "notes.txt", "not a blob");
  Put(folder / "x.pqs.bin", "not numbered");
  patterns::win::FileStorage storage(folder.path());
  auto& store = static_cast<patterns::AdvancedStorageInterface&>(storage);
  {
    PersistentQueue queue(store);
    EXPECT_EQ(queue.size(), 3u) << "head 7, tail 10";
    EXPECT_EQ(ReadAll(*queue.front()), "seven");
    EXPECT_TRUE(queue.pop());
    EXPECT_EQ(ReadAll(*queue.front()), "nine") << "the missing 8 is skipped";
    const std::string text(10000, 'z');
    patterns::ArrayStream<char> in(text.data(), text.size());
    EXPECT_FALSE(queue.push(in));
    EXPECT_EQ(Slurp(folder / "10.pqs.bin"), text);
  }
  PersistentQueue reopened(store);
  EXPECT_EQ(reopened.size(), 2u);
  EXPECT_EQ(ReadAll(*reopened.front()), "nine");
  EXPECT_TRUE(reopened.pop());
  EXPECT_FALSE(reopened.pop());
  EXPECT_EQ(reopened.front(), nullptr);
  patterns::ArrayStream<char> one("1", 1);
  EXPECT_TRUE(reopened.push(one)) << "empty before";
  EXPECT_EQ(Slurp(folder / "11.pqs.bin"), "1");
  EXPECT_EQ(Slurp(folder / "notes.txt"), "not a blob");
}

// A name is read as a number with at most one sign before the suffix in any
// letter case; the item is then read and deleted under its plain decimal
// name, so "+5" or "007" is only a gap that keeps later pushes after it.
TEST(PersistentQueue, NamesTakenAsNumbersAndNamesIgnored) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool readable;
    const char* nextPush;
  };
  const Case cases[] = {
      {"12.pqs.bin", 1, true, "13.pqs.bin"},
      {"12.PQS.BIN", 1, false, "13.pqs.bin"},
      {"-2.pqs.bin", 1, true, "-1.pqs.bin"},
      {"0.pqs.bin", 1, true, "1.pqs.bin"},
      {"+5.pqs.bin", 1, false, "6.pqs.bin"},
      {"007.pqs.bin", 1, false, "8.pqs.bin"},
      {"-9223372036854775808.pqs.bin", 1, true, "-9223372036854775807.pqs.bin"},
      {".pqs.bin", 0, false, "1.pqs.bin"},
      {"1.pqs.bin.tmp", 0, false, "1.pqs.bin"},
      {"1 .pqs.bin", 0, false, "1.pqs.bin"},
      {" 1.pqs.bin", 0, false, "1.pqs.bin"},
      {"+-1.pqs.bin", 0, false, "1.pqs.bin"},
      {"--1.pqs.bin", 0, false, "1.pqs.bin"},
      {"+.pqs.bin", 0, false, "1.pqs.bin"},
      {"9223372036854775807.pqs.bin", 0, false, "1.pqs.bin"},
      {"99999999999999999999.pqs.bin", 0, false, "1.pqs.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Put(folder / c.name, "item");
    patterns::win::FileStorage storage(folder.path());
    PersistentQueue queue(static_cast<patterns::AdvancedStorageInterface&>(storage));
    EXPECT_EQ(queue.size(), c.size);
    auto front = queue.front();
    EXPECT_EQ(front != nullptr, c.readable);
    if (front) {
      EXPECT_EQ(ReadAll(*front), "item");
    }
    front.reset();
    patterns::ArrayStream<char> next("n", 1);
    queue.push(next);
    EXPECT_EQ(Slurp(folder / c.nextPush), "n");
    if (c.readable) {
      EXPECT_TRUE(queue.pop());
      EXPECT_FALSE(std::filesystem::exists(folder / c.name));
    } else {
      EXPECT_EQ(Slurp(folder / c.name), "item") << "never touched";
    }
  }
}

// An empty event is an item like any other: it survives a reopen.
TEST(PersistentQueue, EmptyBlobIsStoredAndPoppedInOrder) {
  TempFolder folder;
  patterns::win::FileStorage storage(folder.path());
  auto& store = static_cast<patterns::AdvancedStorageInterface&>(storage);
  {
    PersistentQueue queue(store);
    patterns::ArrayStream<char> empty("", 0);
    EXPECT_TRUE(queue.push(empty));
    patterns::ArrayStream<char> after("a", 1);
    EXPECT_FALSE(queue.push(after));
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "1.pqs.bin"));
  PersistentQueue reopened(store);
  ASSERT_EQ(reopened.size(), 2u);
  EXPECT_EQ(ReadAll(*reopened.front()), "");
  EXPECT_TRUE(reopened.pop());
  EXPECT_EQ(ReadAll(*reopened.front()), "a");
  EXPECT_FALSE(reopened.pop());
}

// What each folder sync saw: the folder and whether the head item existed.
std::vector<std::string> g_syncs;
std::filesystem::path g_itemWatched;
void RecordSync(const std::string& folder) {
  g_syncs.push_back(folder + (std::filesystem::exists(g_itemWatched) ? " with " : " without ") +
                    g_itemWatched.filename().string());
}

TEST(PersistentQueue, CreatingAnEmptyItemAndPoppingOneAreSyncedToTheFolder) {
  TempFolder folder;
  patterns::win::FileStorage storage(folder.path());
  auto& store = static_cast<patterns::AdvancedStorageInterface&>(storage);
  const auto previous = persistent_queue_testing::setFolderSyncObserver(RecordSync);
  g_syncs.clear();
  g_itemWatched = folder / "1.pqs.bin";
  const std::string where = storage.Root();
  {
    PersistentQueue queue(store);
    patterns::ArrayStream<char> empty("", 0);
    queue.push(empty);
    EXPECT_EQ(g_syncs, std::vector<std::string>{where + " with 1.pqs.bin"})
        << "the empty item is synced once it exists";
    g_syncs.clear();
    queue.pop();
    EXPECT_EQ(g_syncs, std::vector<std::string>{where + " without 1.pqs.bin"})
        << "the delete is synced once done";
  }
  persistent_queue_testing::setFolderSyncObserver(previous);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// A blob that can never be delivered leaves the queue but not the disk, and
// a reopened queue neither counts nor reads it.
TEST(PersistentQueue, SetAsideKeepsTheBlobUnderAnotherNameAndMovesOn) {
  TempFolder folder;
  Put(folder / "2.pqs.bin", "bad");
  Put(folder / "3.pqs.bin", "good");
  Put(folder / "5.pqs.bin", "last");
  patterns::win::FileStorage storage(folder.path());
  auto& store = static_cast<patterns::AdvancedStorageInterface&>(storage);
  {
    PersistentQueue queue(store);
    EXPECT_EQ(ReadAll(*queue.front()), "bad");
    EXPECT_TRUE(queue.setAside());
    EXPECT_EQ(Slurp(folder / "2.pqs.bad"), "bad");
    EXPECT_FALSE(std::filesystem::exists(folder / "2.pqs.bin"));
    EXPECT_EQ(ReadAll(*queue.front()), "good");
  }
  PersistentQueue reopened(store);
  EXPECT_EQ(reopened.size(), 3u) << "3 to 5; the set-aside 2 is not an item";
  EXPECT_EQ(ReadAll(*reopened.front()), "good");
  EXPECT_TRUE(reopened.pop());
  // The head 4 is a gap: the next blob that exists is the one set aside.
  EXPECT_FALSE(reopened.setAside());
  EXPECT_EQ(Slurp(folder / "5.pqs.bad"), "last");
  EXPECT_FALSE(reopened.setAside()) << "empty";
  patterns::ArrayStream<char> next("n", 1);
  EXPECT_TRUE(reopened.push(next));
  EXPECT_EQ(Slurp(folder / "6.pqs.bin"), "n");
}

}  // namespace
}  // namespace tavro
