#include "patterns/persistent_configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/observable_file_storage.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/testing/temp_folder.h"

namespace patterns {
namespace {

using namespace std::chrono_literals;
using platform::testing::Put;
using platform::testing::Slurp;
using platform::testing::TempFolder;

using testing::TestLifetime;

struct Strategy : ExceptionStrategyInterface {
  std::mutex mutex;
  std::vector<std::string> seen;   // severity letter and text of each error
  std::vector<std::string> texts;  // the one text parameter of each error, if any
  void HandleException(std::exception_ptr error, std::int32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    try {
      std::rethrow_exception(error);
    } catch (const VI18NError& e) {
      seen.push_back(std::string(1, severityLetter(e.GetMessage()->GetSeverity())));
      const auto& parameters = e.GetMessage()->GetParameters();
      texts.push_back(parameters.size() == 1 ? parameters[0].GetText() : std::string());
    } catch (const std::exception& e) {
      seen.push_back(std::string("X ") + e.what());
      texts.push_back(e.what());
    }
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  // Only warnings so far, and how many: the watcher may report one edit more
  // than once, and each load of the file warns again.
  std::size_t Warnings() {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& letter : seen) {
      if (letter != "W") return 0;
    }
    return seen.size();
  }
};

struct Change {
  std::string name;
  InMemoryPropertySet section;
};

class Observer : public ConfigurationObserverInterface {
 public:
  void SectionChanged(ConfigurationInterface&, const std::string& name,
                      const PropertyReaderInterface& section) override {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back({name, InMemoryPropertySet(section)});
    sections_.push_back(&section);
    changed_.notify_all();
  }
  bool WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return changes_.size() >= count; });
  }
  std::vector<Change> Changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }
  const PropertyReaderInterface* LastSection() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sections_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Change> changes_;
  std::vector<const PropertyReaderInterface*> sections_;
};

// Sees every change report of the folder; "barrier" files mark that every
// earlier report has been handled.
class Barrier : public StorageObserverInterface {
 public:
  void OnResourceCreated(StorageInterface&, const std::string& name) override { Seen(name); }
  void OnResourceDeleted(StorageInterface&, const std::string&) override {}
  void OnResourceModified(StorageInterface&, const std::string&) override {}
  void OnContainerCreated(StorageInterface&, const std::string&) override {}
  void OnContainerDeleted(StorageInterface&, const std::string&) override {}
  void Pass(const TempFolder& folder) {
    const std::string name = "barrier" + std::to_string(++count_);
    Put(folder / name, "");
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(seen_.wait_for(lock, 10s, [&] { return last_ == name; }));
  }

 private:
  void Seen(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = name;
    seen_.notify_all();
  }
  int count_ = 0;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::string last_;
};

InMemoryPropertySet Section(std::initializer_list<std::pair<const char*, std::int32_t>> values) {
  InMemoryPropertySet set;
  for (const auto& [name, value] : values) set.Set(name, PropertyValue(value));
  return set;
}

struct NullLog : XLogWriterInterface {
  void Write(const I18NMessage::Message&) override {}
};

// A configuration over a watched temporary folder, with an observer and a
// barrier attached.
struct Fixture {
  TempFolder folder;
  Strategy strategy;
  NullLog log;
  NullPropertySetSerializationStrategy plain;
  JSONPropertySetSerializer serializer{plain, JSONPropertySetSerializer::kIndented};
  win::CriticalSection lock;
  TestLifetime lifetime;
  // Destroyed before what the configuration uses, so no reload outlives them.
  win::ObservableFileStorage storage{strategy, log, folder.path()};
  std::shared_ptr<PersistentConfiguration> configuration;
  std::shared_ptr<Observer> observer = std::make_shared<Observer>();
  std::shared_ptr<Barrier> barrier = std::make_shared<Barrier>();

  explicit Fixture(const std::string& initial = std::string(),
                   PersistentConfiguration::DocumentCheck check = {}) {
    if (!initial.empty()) Put(folder / "config.cfg", initial);
    configuration = std::make_shared<PersistentConfiguration>(lifetime, storage, serializer, lock,
                                                              strategy, "config.cfg", check);
    lifetime.Own(configuration);
    storage.Attach(barrier);
    configuration->Attach(observer);
  }
  std::string Path() const { return folder / "config.cfg"; }
  void Shell(const std::string& script) {
    const std::string command = "cd '" + folder.path() + "' && " + script;
    ASSERT_EQ(std::system(command.c_str()), 0) << script;
  }
};

TEST(PersistentConfiguration, EqualWriteChangesNothing) {
  Fixture f;
  f.configuration->WriteSection("Network", Section({{"Port", 5444}, {"Other", 1}}));
  ASSERT_TRUE(f.observer->WaitForCount(1));
  f.barrier->Pass(f.folder);
  struct stat before {};
  ASSERT_EQ(stat(f.Path().c_str(), &before), 0);
  const std::string content = Slurp(f.Path());

  f.configuration->WriteSection("Network", Section({{"Other", 1}, {"Port", 5444}}));
  f.barrier->Pass(f.folder);
  struct stat after {};
  ASSERT_EQ(stat(f.Path().c_str(), &after), 0);
  EXPECT_EQ(Slurp(f.Path()), content);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(f.observer->Changes().size(), 1u);
}

TEST(PersistentConfiguration, ChangedWriteNotifiesOnceWithTheCallersSet) {
  Fixture f;
  const InMemoryPropertySet first = Section({{"Port", 1}});
  f.configuration->WriteSection("Network", first);
  const InMemoryPropertySet second = Section({{"Port", 2}});
  f.configuration->WriteSection("Network", second);
  EXPECT_EQ(f.observer->LastSection(), &second);
  // The change reports of the configuration's own writes find no difference.
  f.barrier->Pass(f.folder);
  EXPECT_EQ(f.observer->Changes().size(), 2u);
  InMemoryPropertySet read;
  ASSERT_TRUE(f.configuration->ReadSection("Network", read));
  EXPECT_EQ(ReadInteger(read, "Port"), 2);
  EXPECT_NE(Slurp(f.Path()).find("\r\n"), std::string::npos);
}

TEST(PersistentConfiguration, OutsideEditReportsExactlyTheChangedSections) {
  Fixture f(R"({"A": {"x": 1}, "B": {"y": 1}, "C": {"z": 1}})");
  f.Shell(
      "jq '.A.x = 2 | del(.B) | .D = {\"w\": 3}' config.cfg > edit.tmp && mv edit.tmp config.cfg");
  ASSERT_TRUE(f.observer->WaitForCount(3));
  f.barrier->Pass(f.folder);
  std::map<std::string, InMemoryPropertySet> changes;
  for (const Change& change : f.observer->Changes()) changes.emplace(change.name, change.section);
  ASSERT_EQ(f.observer->Changes().size(), 3u);
  EXPECT_EQ(ReadInteger(changes.at("A"), "x"), 2);
  EXPECT_TRUE(PropertySetsEqual(changes.at("B"), InMemoryPropertySet()));
  EXPECT_EQ(ReadInteger(changes.at("D"), "w"), 3);
  InMemoryPropertySet b;
  EXPECT_FALSE(f.configuration->ReadSection("B", b));
  EXPECT_EQ(f.strategy.Count(), 0u);
}

TEST(PersistentConfiguration, InvalidEditReachesTheStrategyAndTheNextValidOneLoads) {
  Fixture f(R"({"A": {"x": 1}})");
  f.Shell("printf '{\"A\": {' > edit.tmp && mv edit.tmp config.cfg");
  f.barrier->Pass(f.folder);
  EXPECT_GE(f.strategy.Count(), 1u);
  InMemoryPropertySet a;
  ASSERT_TRUE(f.configuration->ReadSection("A", a));
  EXPECT_EQ(ReadInteger(a, "x"), 1);
  f.Shell("printf '{\"A\": {\"x\": 5}}' > edit.tmp && mv edit.tmp config.cfg");
  ASSERT_TRUE(f.observer->WaitForCount(1));
  EXPECT_EQ(ReadInteger(f.observer->Changes()[0].section, "x"), 5);
}

// What the program's readers read: section "A" with the whole number "x".
void CheckA(ConfigurationInterface& configuration) {
  InMemoryPropertySet a;
  if (configuration.ReadSection("A", a)) ReadInteger(a, "x");
}

// A file that does not parse names itself, with the reader's line and
// column, and content the check refuses with the section, the key, what it
// holds and what is expected: at the first load as an error, on a later
// edit as one warning per load that keeps the settings in use.
TEST(PersistentConfiguration, UnreadableFileIsNamedWithTheReadersPosition) {
  const struct {
    const char* content;
    const char* problem;
  } cases[] = {
      {"{\"Network\": {\"Port\": 15444},, broken\n",
       "Failed to parse JSON data; error on line 1 column 29."},
      {"{\n  \"A\": {\"x\": 1}\n  \"B\": {}\n}\n",
       "Failed to parse JSON data; error on line 3 column 5."},
      {"", "Failed to parse JSON data; error on line 1 column 0."},
      {R"({"A": 5})", "the section 'A' is a whole number where an object is expected."},
      {R"({"A": [{"x": 1}, {"x": 2}]})", "the section 'A' is a list where an object is expected."},
      {R"({"A": {"x": "1"}})",
       "the key 'x' in the section 'A' is a string where a whole number is expected."},
      {R"({"A": {"x": true}})",
       "the key 'x' in the section 'A' is true or false where a whole number is expected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Fixture f(R"({"A": {"x": 1}, "B": {}})", CheckA);
    const std::string named = "The settings file '" + f.Path() + "' is not valid: " + c.problem;
    Put(f.Path() + ".edit", c.content);
    f.Shell("mv config.cfg.edit config.cfg");
    f.barrier->Pass(f.folder);
    const std::vector<std::string> texts = f.strategy.Texts();
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(f.strategy.Warnings(), texts.size());
    for (const std::string& text : texts) {
      EXPECT_EQ(text, named + " The settings in use are kept until the file is corrected.");
    }
    InMemoryPropertySet a;
    ASSERT_TRUE(f.configuration->ReadSection("A", a));
    EXPECT_EQ(ReadInteger(a, "x"), 1);
    EXPECT_TRUE(f.configuration->ReadSection("B", a));
    EXPECT_TRUE(f.observer->Changes().empty());

    try {
      PersistentConfiguration again(f.lifetime, f.storage, f.serializer, f.lock, f.strategy,
                                    "config.cfg", CheckA);
      ADD_FAILURE() << "the file loaded";
    } catch (const ConfigurationFileError& error) {
      EXPECT_EQ(error.Text(), named);
      EXPECT_EQ(error.GetMessage()->GetParameters().at(0).GetText(), named);
    }
    EXPECT_EQ(Slurp(f.Path()), c.content);
  }
}

TEST(PersistentConfiguration, FolderInTheFilesPlaceIsNamedAsUnreadable) {
  Fixture f;
  f.Shell("mkdir config.cfg");
  try {
    PersistentConfiguration again(f.lifetime, f.storage, f.serializer, f.lock, f.strategy,
                                  "config.cfg", CheckA);
    ADD_FAILURE() << "the folder loaded";
  } catch (const ConfigurationFileError& error) {
    EXPECT_EQ(error.Text().rfind("The settings file '" + f.Path() + "' cannot be read: ", 0), 0u)
        << error.Text();
    EXPECT_NE(error.Text().find("Is a directory"), std::string::npos) << error.Text();
  }
}

TEST(PersistentConfiguration, StrayMemberIsSkippedAndMissingFileKeepsTheSettings) {
  Fixture f(R"({"A": {"x": 1}})");
  f.Shell("printf '{\"stray\": 5, \"A\": {\"x\": 2}}' > edit.tmp && mv edit.tmp config.cfg");
  ASSERT_TRUE(f.observer->WaitForCount(1));
  f.barrier->Pass(f.folder);
  EXPECT_EQ(f.observer->Changes().size(), 1u);
  const std::size_t warned = f.strategy.Warnings();
  EXPECT_GE(warned, 1u);

  f.Shell("rm config.cfg");
  f.configuration->OnResourceModified(static_cast<AdvancedStorageInterface&>(f.storage),
                                      "config.cfg");
  InMemoryPropertySet a;
  ASSERT_TRUE(f.configuration->ReadSection("A", a));
  EXPECT_EQ(ReadInteger(a, "x"), 2);
  EXPECT_GT(f.strategy.Warnings(), warned);
  EXPECT_EQ(f.observer->Changes().size(), 1u);
}

// While the file on disk would not load, no write replaces it, an unchanged
// one included: the writer is told why, naming the file, and the settings in
// use stay as they were. Corrected, the same write goes through.
TEST(PersistentConfiguration, NoWriteReplacesAFileThatWouldNotLoad) {
  const std::string loaded = R"({"A": {"x": 1}, "B": {}})";
  const struct {
    const char* name;
    const char* edit;  // null: a folder in the file's place
    const char* problem;
  } cases[] = {
      {"a doubled comma and new keys", "{\"A\": {\"x\": 1},, \"C\": {\"z\": 1}, \"D\": {}}",
       "' is not valid: Failed to parse JSON data; error on line 1 column 16."},
      {"a wrong-typed value", R"({"A": {"x": "2"}, "B": {}})",
       "' is not valid: the key 'x' in the section 'A' is a string where a whole number is "
       "expected."},
      {"a folder", nullptr, "' cannot be read: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(loaded, CheckA);
    if (c.edit != nullptr) {
      Put(f.Path() + ".edit", c.edit);
      f.Shell("mv config.cfg.edit config.cfg");
    } else {
      f.Shell("rm config.cfg && mkdir config.cfg");
    }
    f.barrier->Pass(f.folder);
    const std::string edited = c.edit != nullptr ? Slurp(f.Path()) : std::string();

    const InMemoryPropertySet two = Section({{"x", 2}});
    const InMemoryPropertySet unchanged;
    const std::vector<std::function<void()>> writes = {
        [&] { f.configuration->WriteSection("A", two); },
        [&] { f.configuration->WriteSection("B", unchanged); },
        [&] {
          f.configuration->WriteSections({{"B", &unchanged}, {"E", &two}});
        },
        [&] { f.configuration->CheckWritable(); },
    };
    for (const auto& write : writes) {
      try {
        write();
        ADD_FAILURE() << "written";
      } catch (const ConfigurationWriteRefused& refused) {
        const std::string named = "The settings file '" + f.Path() + c.problem;
        EXPECT_EQ(refused.Text().rfind(named, 0), 0u) << refused.Text();
        EXPECT_TRUE(refused.Text().ends_with(" The settings are not saved until it is corrected."))
            << refused.Text();
        EXPECT_EQ(refused.GetMessage()->GetParameters().at(0).GetText(), refused.Text());
      }
      if (c.edit != nullptr) {
        EXPECT_EQ(Slurp(f.Path()), edited);
      } else {
        EXPECT_TRUE(std::filesystem::is_directory(f.Path()));
      }
    }
    InMemoryPropertySet read;
    ASSERT_TRUE(f.configuration->ReadSection("A", read));
    EXPECT_EQ(ReadInteger(read, "x"), 1);
    EXPECT_FALSE(f.configuration->ReadSection("E", read));
    EXPECT_TRUE(f.observer->Changes().empty());

    if (c.edit == nullptr) f.Shell("rmdir config.cfg");
    Put(f.Path() + ".edit", loaded);
    f.Shell("mv config.cfg.edit config.cfg");
    f.barrier->Pass(f.folder);
    EXPECT_NO_THROW(f.configuration->CheckWritable());
    f.configuration->WriteSection("A", two);
    EXPECT_NE(Slurp(f.Path()).find("\"x\": 2"), std::string::npos) << Slurp(f.Path());
  }
}

// A member name the writer refuses is dropped on loading, so saving works.
TEST(PersistentConfiguration, UnwritableMemberNameDoesNotBlockLaterWrites) {
  Fixture f(R"({"": 1, "A": {"x": 1, "a$$": 2}})");
  f.configuration->WriteSection("B", Section({{"y", 3}}));
  InMemoryPropertySet a;
  ASSERT_TRUE(f.configuration->ReadSection("A", a));
  EXPECT_EQ(ReadInteger(a, "x"), 1);
  EXPECT_EQ(a.Find("a$"), nullptr);
  const std::string saved = Slurp(f.Path());
  EXPECT_NE(saved.find("\"y\": 3"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("a$$"), std::string::npos) << saved;
}

TEST(PersistentConfiguration, ReportsOfOtherFilesChangeNothing) {
  Fixture f(R"({"A": {"x": 1}})");
  f.Shell("printf '{}' > config.cfg.tmp && printf '{}' > other.cfg");
  f.barrier->Pass(f.folder);
  EXPECT_TRUE(f.observer->Changes().empty());
}

TEST(PersistentConfiguration, ReadSectionAddsBesideExistingProperties) {
  Fixture f(R"({"A": {"x": 1}, "B": {"y": 2}})");
  InMemoryPropertySet set = Section({{"own", 7}, {"x", 0}});
  ASSERT_TRUE(f.configuration->ReadSection("A", set));
  EXPECT_EQ(ReadInteger(set, "own"), 7);
  EXPECT_EQ(ReadInteger(set, "x"), 1);
  std::vector<std::string> names;
  auto e = f.configuration->GetSectionNames();
  f.configuration->WriteSection("C", Section({{"z", 1}}));
  while (e->MoveNext()) names.push_back(e->Current());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

TEST(PersistentConfiguration, GoneObserverIsDropped) {
  Fixture f;
  auto gone = std::make_shared<Observer>();
  f.configuration->Attach(gone);
  std::weak_ptr<Observer> watch = gone;
  gone.reset();
  f.configuration->WriteSection("A", Section({{"x", 1}}));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(f.observer->Changes().size(), 1u);
}

// Storage whose transacted writes fail while `fail` is set.
class FlakyStorage : public TransactionalStorageInterface {
 public:
  bool fail = true;
  bool DeleteResource(const std::string&) override { return false; }
  bool DeleteContainer(const std::string&) override { return false; }
  NameEnumeratorPtr EnumerateResources() override { return nullptr; }
  NameEnumeratorPtr EnumerateContainers() override { return nullptr; }
  std::shared_ptr<StorageInterface> OpenContainer(const std::string&) override { return nullptr; }
  std::shared_ptr<InStreamInterface> OpenResource(const std::string&) override { return nullptr; }
  std::shared_ptr<OutStreamInterface> CreateResource(const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<TransactionalStreamInterface> CreateTransactedResource(
      const std::string&) override {
    if (fail) throw std::runtime_error("disk full");
    return std::make_shared<Sink>(written);
  }
  std::string written;

 private:
  struct Sink : TransactionalStreamInterface {
    explicit Sink(std::string& target) : target_(target) {}
    void Write(const void* data, std::uint64_t count) override {
      buffer_.append(static_cast<const char*>(data), count);
    }
    void Commit() override { target_ = buffer_; }
    void Rollback() override {}
    std::string& target_;
    std::string buffer_;
  };
};

TEST(PersistentConfiguration, FailedWriteLeavesTheDocumentAsOnDisk) {
  FlakyStorage storage;
  Strategy strategy;
  NullPropertySetSerializationStrategy plain;
  JSONPropertySetSerializer serializer{plain, JSONPropertySetSerializer::kIndented};
  win::CriticalSection lock;
  TestLifetime lifetime;
  PersistentConfiguration configuration(lifetime, storage, serializer, lock, strategy, "c.cfg");
  EXPECT_FALSE(lifetime.HasPendingActions());  // not observable: never reloads
  EXPECT_THROW(configuration.WriteSection("A", Section({{"x", 1}})), std::runtime_error);
  InMemoryPropertySet read;
  EXPECT_FALSE(configuration.ReadSection("A", read));
  storage.fail = false;
  configuration.WriteSection("A", Section({{"x", 1}}));
  storage.fail = true;
  EXPECT_THROW(configuration.WriteSection("A", Section({{"x", 2}})), std::runtime_error);
  ASSERT_TRUE(configuration.ReadSection("A", read));
  EXPECT_EQ(ReadInteger(read, "x"), 1);
  storage.fail = false;
  configuration.WriteSection("A", Section({{"x", 2}}));  // the retry really writes
  EXPECT_NE(storage.written.find("2"), std::string::npos);
}

}  // namespace
}  // namespace patterns
