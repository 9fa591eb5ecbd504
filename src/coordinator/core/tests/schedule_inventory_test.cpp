#include "coordinator/core/schedule_inventory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "coordinator/core/testing/schedule_test_support.h"
#include "csl/message_ids.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent {
namespace {

using platform::testing::Put;
using platform::testing::Slurp;
using testing::Events;

class ScheduleRecordingObserver : public ScheduleInventoryObserverInterface {
 public:
  explicit ScheduleRecordingObserver(Events& events) : events_(events) {}
  void onScheduleSaving(ScheduleInventoryInterface&, const std::string& id,
                        const TaskSchedule&) override {
    events_.add("saving " + id);
  }
  void onScheduleSaved(ScheduleInventoryInterface&, const std::string& id,
                       const TaskSchedule&) override {
    events_.add("saved " + id);
  }
  void onScheduleRemoving(ScheduleInventoryInterface&, const std::string& id) override {
    events_.add("removing " + id);
  }
  void onScheduleRemoved(ScheduleInventoryInterface&, const std::string& id) override {
    events_.add("removed " + id);
  }

 private:
  Events& events_;
};

// Writes half of what the real serializer writes, then dies like kill -9.
class DyingSerializer : public patterns::PropertySetSerializerInterface {
 public:
  explicit DyingSerializer(patterns::PropertySetSerializerInterface& inner) : inner_(inner) {}
  void Serialize(const patterns::PropertyReaderInterface& set,
                 patterns::OutStreamInterface& out) override {
    patterns::MemoryStream buffer;
    inner_.Serialize(set, buffer);
    out.Write(buffer.GetBuffer().data(), buffer.GetBuffer().size() / 2);
    raise(SIGKILL);
  }
  void Deserialize(patterns::InStreamInterface& in, patterns::PropertySetInterface& set) override {
    inner_.Deserialize(in, set);
  }

 private:
  patterns::PropertySetSerializerInterface& inner_;
};

class ScheduleInventoryTest : public ::testing::Test {
 protected:
  ScheduleInventoryTest()
      : xlog(events),
        serializer(events),
        storage(temp.path()),
        json(jsonStrategy, patterns::JSONPropertySetSerializer::kIndented),
        inventory(serializer, json, storage, xlog) {}

  TaskSchedule schedule(const std::string& task, std::vector<std::string> texts) {
    TaskSchedule s;
    s.enabled = true;
    for (const auto& t : texts) s.entries.push_back(ScheduleSpecification::fromText(t));
    s.group = "g";
    s.priority = 3;
    s.task = serializer.task(task);
    return s;
  }

  Events events;
  testing::RecordingXLog xlog;
  testing::RecordingTaskSerializer serializer;
  platform::testing::TempFolder temp;
  patterns::win::FileStorage storage;
  patterns::NullPropertySetSerializationStrategy jsonStrategy;
  patterns::JSONPropertySetSerializer json;
  coordinator::ScheduleInventory inventory;
};

TEST_F(ScheduleInventoryTest, SaveGetRemoveWithObservers) {
  auto observer = std::make_shared<ScheduleRecordingObserver>(events);
  inventory.attach(observer);
  EXPECT_EQ(inventory.get("none"), nullptr);
  EXPECT_FALSE(inventory.remove("none"));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"removing none"}));

  inventory.save("s1", schedule("A", {"0/10/*/*/1-5", "1/2"}));
  const auto back = inventory.get("s1");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->enabled);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_TRUE(back->entries[0].parsed);
  EXPECT_EQ(back->entries[0].text(), "0/10/*/*/1-5");
  // A text that does not parse stays, flag clear, and is written in its
  // text form (which then parses, with an empty month set that never runs).
  EXPECT_FALSE(ScheduleSpecification::fromText("1/2").parsed);
  EXPECT_NE(Slurp(temp / "s1.schedule.cfg").find("\"1/2/0/0/0\""), std::string::npos);
  EXPECT_EQ(back->group, "g");
  EXPECT_EQ(back->priority, 3);
  EXPECT_EQ(back->task, serializer.task("A"));
  EXPECT_TRUE(inventory.remove("s1"));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"removing none", "saving s1", "saved s1",
                                                      "removing s1", "removed s1"}));
  inventory.detach(observer);
  inventory.save("s2", schedule("A", {}));
  EXPECT_EQ(events.count("saving s2"), 0u);
}

TEST_F(ScheduleInventoryTest, EnumerationSkipsCorruptAndForeignFiles) {
  inventory.save("a", schedule("A", {"0/1/*/*/*"}));
  inventory.save("c", schedule("C", {"0/1/*/*/*"}));
  Put(temp / "b.schedule.cfg", "{ not json");
  Put(temp / "d.schedule.cfg", R"({"Enabled": true, "Task": {"__type": "Other"}})");
  Put(temp / "e.schedule.cfg", R"({"Task": {"__type": "RecordingTask", "Name": "E"}})");
  Put(temp / "notes.txt", "x");
  Put(temp / "f.schedule.cfg.bak", "x");
  // Another save's temporaries, half written.
  Put(temp / ".a.schedule.cfg.3.4242.tmp", "{ half");
  Put(temp / ".c.schedule.cfg.4242.tmp", "{");
  auto all = inventory.enumerate();
  std::vector<std::string> ids;
  while (all->MoveNext()) ids.push_back(all->Current().first);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(events.count("xlog 9710"), 3u);
  try {
    inventory.get("d");
    ADD_FAILURE();
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kTaskTypeUnknown);
  }
  // A file without entries is a schedule without entries.
  Put(temp / "g.schedule.cfg",
      R"({"Enabled": false, "Task": {"__type": "RecordingTask", "Name": "G"}})");
  EXPECT_TRUE(inventory.get("g")->entries.empty());
}

// What a failed change takes back to: the file's bytes, readable or not.
// The observers (the scheduler among them) hear of a schedule that reads,
// and of nothing for one that does not, which runs nothing.
TEST_F(ScheduleInventoryTest, StoredBytesComeBackAsTheyWere) {
  auto observer = std::make_shared<ScheduleRecordingObserver>(events);
  inventory.attach(observer);
  EXPECT_EQ(inventory.storedBytes("none"), std::nullopt);
  struct Case {
    const char* id;
    std::string bytes;
    std::vector<std::string> told;
  };
  const std::string readable =
      "{\"Enabled\": true, \"Entries\": [{\"ScheduleEntry\": \"0/1/*/*/*\"}],\n"
      " \"Group\": \"hand\", \"Task\": {\"__type\": \"RecordingTask\", \"Name\": \"H\"}}";
  const Case cases[] = {
      {"readable", readable, {"saving readable", "saved readable"}},
      {"unreadable", std::string("{ not json\r\n\0x", 14), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path = temp / (std::string(c.id) + ".schedule.cfg");
    Put(path, c.bytes);
    const std::optional<std::string> stored = inventory.storedBytes(c.id);
    ASSERT_EQ(stored, c.bytes);
    inventory.save(c.id, schedule("A", {"0/2/*/*/*"}));
    const std::size_t before = events.lines().size();
    inventory.restoreBytes(c.id, *stored);
    EXPECT_EQ(Slurp(path), c.bytes);
    const std::vector<std::string> lines = events.lines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
        c.told);
  }
  EXPECT_EQ(inventory.get("readable")->group, "hand");
}

TEST_F(ScheduleInventoryTest, IdsThatAreNoPlainNamesAreRefused) {
  for (const char* bad : {"../x", "a/b", "a\\b", "..", "c:x", "a\tb", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(inventory.save(bad, schedule("A", {"0/1/*/*/*"})), VI18NError);
    EXPECT_THROW(inventory.get(bad), VI18NError);
    EXPECT_THROW(inventory.remove(bad), VI18NError);
  }
}

TEST_F(ScheduleInventoryTest, KilledSaveLeavesTheOldFile) {
  inventory.save("s1", schedule("A", {"0/1/*/*/*"}));
  const std::string before = Slurp(temp / "s1.schedule.cfg");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DyingSerializer dying(json);
    coordinator::ScheduleInventory doomed(serializer, dying, storage, xlog);
    doomed.save("s1", schedule("B", {"0/2/*/*/*"}));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Slurp(temp / "s1.schedule.cfg"), before);
  EXPECT_EQ(inventory.get("s1")->task, serializer.task("A"));
}

}  // namespace
}  // namespace agent
