#include "patterns/win/file_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "csl/message_ids.h"
#include "patterns/memory_stream.h"
#include "patterns/testing/error_test_util.h"
#include "patterns/text_writer.h"
#include "patterns/transacted_file_writer.h"
#include "patterns/win/file_stream.h"
#include "platform/testing/temp_folder.h"

namespace patterns::win {
namespace {

namespace fs = std::filesystem;
using patterns::testing::CatchError;
using patterns::testing::CatchPlibText;
using platform::testing::Put;
using platform::testing::Slurp;
using platform::testing::TempFolder;

std::string ReadAll(InStreamInterface& in) { return TextReader(in).ReadToEnd(); }

template <typename T>
std::vector<T> Drain(typename Enumerator<const T>::EnumeratorInterface& e) {
  std::vector<T> out;
  while (e.MoveNext()) out.push_back(e.Current());
  return out;
}

std::set<std::string> Sorted(std::vector<std::string> v) { return {v.begin(), v.end()}; }

std::vector<std::string> InfoNames(ResourceInformationEnumeratorPtr e) {
  std::vector<std::string> names;
  while (e->MoveNext()) names.push_back(e->Current().name);
  return names;
}

// A storage that is not a file storage: resources in memory.
class MapStorage : public StorageInterface {
 public:
  bool DeleteResource(const std::string& name) override { return files.erase(name) != 0; }
  bool DeleteContainer(const std::string&) override { return false; }
  NameEnumeratorPtr EnumerateResources() override {
    return std::make_unique<Enumerator<const std::string>::EmptyEnumerator>();
  }
  NameEnumeratorPtr EnumerateContainers() override { return EnumerateResources(); }
  std::shared_ptr<StorageInterface> OpenContainer(const std::string&) override { return nullptr; }
  std::shared_ptr<InStreamInterface> OpenResource(const std::string& name) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    auto stream = std::make_shared<MemoryStream>();
    stream->Write(it->second.data(), it->second.size());
    stream->Seek(0, SeekOrigin::Begin);
    return stream;
  }
  std::shared_ptr<OutStreamInterface> CreateResource(const std::string& name) override {
    struct Sink : OutStreamInterface {
      std::string* text;
      void Write(const void* d, std::uint64_t n) override {
        text->append(static_cast<const char*>(d), n);
      }
    };
    auto sink = std::make_shared<Sink>();
    files[name].clear();
    sink->text = &files[name];
    return sink;
  }
  std::map<std::string, std::string> files;
};

TEST(FileStorageTest, CreatesRootAndParents) {
  TempFolder temp;
  const std::string root = temp / "a/b/c";
  FileStorage storage(root);
  EXPECT_EQ(storage.Root(), root + "/");
  for (const std::string& folder : {temp / "a", temp / "a/b", root}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  FileStorage again(root + "/");
  EXPECT_EQ(again.Root(), root + "/");

  Put(temp / "file", "x");
  auto info = CatchError([&] { FileStorage(temp / "file/sub/dir"); });
  EXPECT_EQ(info.number, msg::kNotAFolder);
  EXPECT_EQ(info.params, std::vector<std::string>{temp / "file/"});

  const std::string program = ProgramFolder();
  EXPECT_EQ(program, std::string(OSTRAVEL_BIN_DIR) + "/");
}

// Temporaries of writes killed before their rename are removed when a
// storage opens the folder; a write still in progress keeps its own.
TEST(FileStorageTest, OpeningRemovesStaleTemporariesOnly) {
  TempFolder folder;
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string deadOwner = "." + uuid + "." + std::to_string(child) + ".tmp";
  const std::string noOwner = "." + uuid + ".tmp";  // from before this process
  const std::string liveOwner = "." + uuid + "." + std::to_string(getppid()) + ".tmp";
  const std::string others[] = {".hidden.tmp", "a.tmp", "." + uuid + ".x1.tmp",
                                "." + uuid + ".7.bin"};
  for (const std::string& name : {deadOwner, noOwner, liveOwner}) Put(folder / name, "half");
  for (const std::string& name : others) Put(folder / name, "other");
  const timeval old[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimes((folder / noOwner).c_str(), old), 0);

  // A write of this process in progress.
  FileStorage writerStorage(folder.path());
  auto writer = writerStorage.CreateTransactedResource("state.cfg");
  writer->Write("new", 3);
  std::string inProgress;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name != liveOwner && name != noOwner && name != deadOwner &&
        IsTransactedTemporaryName(name))
      inProgress = name;
  }
  ASSERT_FALSE(inProgress.empty());

  FileStorage storage(folder.path());
  EXPECT_FALSE(fs::exists(folder / deadOwner));
  EXPECT_FALSE(fs::exists(folder / noOwner));
  EXPECT_TRUE(fs::exists(folder / liveOwner));
  EXPECT_TRUE(fs::exists(folder / inProgress));
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(folder / name)) << name;
  writer->Commit();
  EXPECT_EQ(Slurp(folder / "state.cfg"), "new");
}

TEST(FileStorageTest, NameValidation) {
  TempFolder temp;
  FileStorage storage(temp.path());
  Put(temp / "keep", "keep");
  struct Case {
    std::string name;
    int number;
    std::string position;  // empty for 9980
  };
  const Case resource_cases[] = {
      {"", msg::kNameCharacterNotAllowed, "0"},
      {".", msg::kNameCharacterNotAllowed, "0"},
      {"..", msg::kNameCharacterNotAllowed, "0"},
      {"a/b", msg::kNameCharacterNotAllowed, "1"},
      {"a\\b", msg::kNameCharacterNotAllowed, "1"},
      {"x:", msg::kNameCharacterNotAllowed, "1"},
      {"ab*", msg::kNameCharacterNotAllowed, "2"},
      {"?", msg::kNameCharacterNotAllowed, "0"},
      {"\"q\"", msg::kNameCharacterNotAllowed, "0"},
      {"<", msg::kNameCharacterNotAllowed, "0"},
      {">", msg::kNameCharacterNotAllowed, "0"},
      {"|", msg::kNameCharacterNotAllowed, "0"},
      {"tab\t", msg::kNameCharacterNotAllowed, "3"},
      {std::string("nul\0x", 5), msg::kNameCharacterNotAllowed, "3"},
  };
  const std::vector<std::function<void(const std::string&)>> resource_ops = {
      [&](const std::string& n) { storage.DeleteResource(n); },
      [&](const std::string& n) { storage.OpenResource(n); },
      [&](const std::string& n) { storage.CreateResource(n); },
      [&](const std::string& n) { storage.OpenResourceReadWrite(n); },
      [&](const std::string& n) { storage.QueryResource(n); },
      [&](const std::string& n) { storage.CreateTransactedResource(n); },
      [&](const std::string& n) { storage.GetPath(n); },
      [&](const std::string& n) {
        storage.MoveResource(n, static_cast<AdvancedStorageInterface&>(storage), "t", false);
      },
      [&](const std::string& n) {
        storage.MoveResource("keep", static_cast<AdvancedStorageInterface&>(storage), n, true);
      },
  };
  const std::vector<std::function<void(const std::string&)>> container_ops = {
      [&](const std::string& n) { storage.DeleteContainer(n); },
      [&](const std::string& n) { storage.OpenContainer(n); },
      [&](const std::string& n) { storage.OpenAdvancedContainer(n); },
  };
  for (const auto& c : resource_cases) {
    for (const auto& ops : {resource_ops, container_ops}) {
      for (const auto& op : ops) {
        auto info = CatchError([&] { op(c.name); });
        EXPECT_EQ(info.number, c.number) << c.name;
        EXPECT_EQ(info.params, (std::vector<std::string>{c.name, c.position})) << c.name;
      }
    }
  }
  for (const auto& op : container_ops) {
    auto info = CatchError([&] { op(".hidden"); });
    EXPECT_EQ(info.number, msg::kNameBeginsWithDot);
    EXPECT_EQ(info.params, std::vector<std::string>{".hidden"});
  }
  // The root and its files survive every refused name.
  EXPECT_EQ(Slurp(temp / "keep"), "keep");
  // UTF-8 names and dot resources are fine.
  storage.CreateResource("caf\xc3\xa9.cfg")->Write("1", 1);
  storage.CreateResource(".dot")->Write("2", 1);
  EXPECT_EQ(Slurp(temp / "caf\xc3\xa9.cfg"), "1");
  EXPECT_EQ(storage.GetPath("x.cfg"), temp / "x.cfg");
}

TEST(FileStorageTest, ResourcesAndQueries) {
  TempFolder temp;
  FileStorage storage(temp.path());
  EXPECT_EQ(storage.OpenResource("missing"), nullptr);
  EXPECT_FALSE(storage.QueryResource("missing").has_value());
  EXPECT_FALSE(storage.DeleteResource("missing"));
  {
    auto out = storage.CreateResource("r.cfg");
    out->Write("hello", 5);
  }
  auto in = storage.OpenResource("r.cfg");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(*in), "hello");
  {
    auto rw = storage.OpenResourceReadWrite("r.cfg");
    EXPECT_EQ(rw->GetPosition(), 0u);
    rw->Seek(0, SeekOrigin::End);
    rw->Write("!", 1);
  }
  auto info = storage.QueryResource("r.cfg");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "r.cfg");
  EXPECT_EQ(info->size, 6u);
  ASSERT_TRUE(info->creation_time.has_value());
  struct stat st {};
  ASSERT_EQ(stat((temp / "r.cfg").c_str(), &st), 0);
  struct tm parts {};
  gmtime_r(&st.st_mtime, &parts);
  EXPECT_EQ(info->last_write_time.year, parts.tm_year + 1900);
  EXPECT_EQ(info->last_write_time.minute, parts.tm_min);
  EXPECT_EQ(info->last_write_time.second, parts.tm_sec);
  EXPECT_EQ(info->last_write_time.zone, 0);

  storage.OpenContainer("sub");
  EXPECT_TRUE(fs::is_directory(temp / "sub"));
  EXPECT_FALSE(storage.QueryResource("sub").has_value());
  Put(temp / "plain", "p");
  EXPECT_EQ(CatchError([&] { storage.OpenAdvancedContainer("plain"); }).number, msg::kNotAFolder);
  // An open reader keeps the file from being deleted.
  EXPECT_EQ(CatchError([&] { storage.DeleteResource("r.cfg"); }).number, msg::kFileDeleteFailed);
  in.reset();
  EXPECT_TRUE(storage.DeleteResource("r.cfg"));
  EXPECT_FALSE(fs::exists(temp / "r.cfg"));

  // A writer keeps other writers out, readers still read.
  auto writer = storage.CreateResource("busy");
  EXPECT_EQ(CatchError([&] { storage.CreateResource("busy"); }).number, msg::kFileOpenModeFailed);
  EXPECT_EQ(CatchError([&] { storage.OpenResourceReadWrite("busy"); }).number,
            msg::kFileOpenModeFailed);
  EXPECT_NE(storage.OpenResource("busy"), nullptr);
  EXPECT_EQ(CatchError([&] { storage.DeleteResource("busy"); }).number, msg::kFileDeleteFailed);
  writer.reset();
  EXPECT_TRUE(storage.DeleteResource("busy"));

  auto transacted = storage.CreateTransactedResource("state.cfg");
  transacted->Write("v1", 2);
  EXPECT_FALSE(fs::exists(temp / "state.cfg"));
  transacted->Commit();
  EXPECT_EQ(Slurp(temp / "state.cfg"), "v1");

  fs::remove_all(temp.path());
  EXPECT_EQ(CatchError([&] { storage.DeleteResource("x"); }).number, msg::kFileDeleteFailed);
  EXPECT_TRUE(Drain<std::string>(*storage.EnumerateResources()).empty());
  EXPECT_EQ(
      CatchPlibText([&] { storage.QueryResource("x"); }),
      "Failed to query attributes of file '" + temp.path() + "/x'; No such file or directory");
}

TEST(FileStorageTest, DeleteContainer) {
  TempFolder temp;
  FileStorage storage(temp / "root");
  EXPECT_FALSE(storage.DeleteContainer("missing"));
  fs::create_directories(temp / "root/tree/a/b");
  fs::create_directories(temp / "outside");
  Put(temp / "outside/precious", "p");
  Put(temp / "root/tree/f", "f");
  Put(temp / "root/tree/a/.g", "g");
  Put(temp / "root/tree/a/b/h", "h");
  fs::create_directory_symlink(temp / "outside", temp / "root/tree/a/link");
  Put(temp / "root/sibling", "s");
  EXPECT_TRUE(storage.DeleteContainer("tree"));
  EXPECT_FALSE(fs::exists(temp / "root/tree"));
  EXPECT_EQ(Slurp(temp / "outside/precious"), "p");
  EXPECT_EQ(Slurp(temp / "root/sibling"), "s");
  fs::create_directory_symlink(temp / "outside", temp / "root/linked");
  EXPECT_TRUE(storage.DeleteContainer("linked"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "root/linked")));
  EXPECT_EQ(Slurp(temp / "outside/precious"), "p");
  EXPECT_EQ(CatchError([&] { storage.DeleteContainer(""); }).number, msg::kNameCharacterNotAllowed);
  EXPECT_TRUE(fs::is_directory(temp / "root"));
}

TEST(FileStorageTest, Enumerations) {
  TempFolder temp;
  FileStorage storage(temp.path());
  Put(temp / "a.txt", "aaa");
  Put(temp / ".dot", "d");
  fs::create_directory(temp / "dir");
  fs::create_directory(temp / ".hiddendir");
  EXPECT_EQ(Sorted(Drain<std::string>(*storage.EnumerateResources())),
            (std::set<std::string>{"a.txt", ".dot"}));
  EXPECT_EQ(Sorted(Drain<std::string>(*storage.EnumerateContainers())),
            std::set<std::string>{"dir"});
  EXPECT_EQ(InfoNames(storage.EnumerateResourceInformation()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(InfoNames(storage.EnumerateContainerInformation()), std::vector<std::string>{"dir"});
  auto infos = storage.EnumerateResourceInformation();
  ASSERT_TRUE(infos->MoveNext());
  EXPECT_EQ(infos->Current().size, 3u);

  auto names = storage.EnumerateResources();
  ASSERT_TRUE(names->MoveNext());
  const std::string first = names->Current();
  auto clone = names->Clone();
  ASSERT_TRUE(names->MoveNext());
  ASSERT_TRUE(clone->MoveNext());
  EXPECT_EQ(clone->Current(), names->Current());
  EXPECT_NE(clone->Current(), first);
  EXPECT_FALSE(clone->MoveNext());
}

TEST(FileStorageTest, MoveAndCopy) {
  TempFolder temp;
  FileStorage storage(temp / "s");
  FileStorage other(temp / "t");
  auto& from = static_cast<AdvancedStorageInterface&>(storage);
  auto& to = static_cast<AdvancedStorageInterface&>(other);
  Put(temp / "s/a", "A");
  Put(temp / "t/b", "B");
  EXPECT_FALSE(storage.MoveResource("a", to, "b", false));
  EXPECT_EQ(Slurp(temp / "s/a"), "A");
  EXPECT_EQ(Slurp(temp / "t/b"), "B");
  EXPECT_TRUE(storage.MoveResource("a", to, "b", true));
  EXPECT_FALSE(fs::exists(temp / "s/a"));
  EXPECT_EQ(Slurp(temp / "t/b"), "A");
  auto info = CatchError([&] { storage.MoveResource("gone", to, "c", false); });
  EXPECT_EQ(info.number, msg::kMoveFailed);
  EXPECT_EQ(info.params.size(), 3u);

  MapStorage memory;
  Put(temp / "s/m", "M");
  EXPECT_TRUE(storage.MoveResource("m", memory, "m2", false));
  EXPECT_EQ(memory.files["m2"], "M");
  EXPECT_FALSE(fs::exists(temp / "s/m"));
  Put(temp / "s/m", "again");
  EXPECT_FALSE(storage.MoveResource("m", memory, "m2", false));
  EXPECT_TRUE(fs::exists(temp / "s/m"));
  EXPECT_EQ(CatchPlibText([&] { storage.MoveResource("none", memory, "x", true); }),
            "Unable to copy resource 'none' because the source resource does not exist.");

  EXPECT_TRUE(CopyResource(memory, "m2", to, "copied", false));
  EXPECT_EQ(Slurp(temp / "t/copied"), "M");
  EXPECT_FALSE(CopyResource(memory, "m2", to, "copied", false));
  EXPECT_FALSE(CopyResource(from, "m", memory, "m2", false));
  EXPECT_TRUE(CopyResource(from, "m", memory, "m2", true));
  EXPECT_EQ(memory.files["m2"], "again");
}

TEST(FileStorageTest, RecursiveEnumeration) {
  TempFolder temp;
  FileStorage storage(temp.path());
  auto& advanced = static_cast<AdvancedStorageInterface&>(storage);
  fs::create_directories(temp / "d/e");
  Put(temp / "a.txt", "1");
  Put(temp / "d/b.txt", "22");
  Put(temp / "d/e/c.txt", "333");
  std::vector<std::string> names;
  auto e = EnumerateRecursively(advanced);
  while (e->MoveNext()) {
    names.push_back(e->Current().name);
    EXPECT_FALSE(e->Current().creation_time.has_value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "d/b.txt", "d/e/c.txt"}));

  // A larger random tree against find(1).
  std::mt19937 random(7);
  std::vector<std::string> folders{""};
  for (int i = 0; i < 60; ++i) {
    const std::string parent = folders[random() % folders.size()];
    if (random() % 3 == 0) {
      folders.push_back(parent + "f" + std::to_string(i) + "/");
      fs::create_directory(temp / folders.back());
    } else {
      Put(temp / (parent + "r" + std::to_string(i)), std::string(random() % 9, 'x'));
    }
  }
  FILE* pipe = popen(("cd " + temp.path() + " && find . -type f -printf '%P\\n'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> expected;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string s(line);
    s.pop_back();
    expected.insert(s);
  }
  pclose(pipe);
  std::vector<std::string> walked;
  auto all = EnumerateRecursively(advanced);
  std::unique_ptr<Enumerator<const ResourceInformation>::EnumeratorInterface> clone;
  while (all->MoveNext()) {
    walked.push_back(all->Current().name);
    EXPECT_EQ(all->Current().size, fs::file_size(temp / all->Current().name));
    if (walked.size() == 10) clone = all->Clone();
  }
  EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()), expected);
  EXPECT_EQ(walked.size(), expected.size());
  // Depth first: once a folder's subtree is left, nothing of it comes again,
  // and a folder's own files come before its sub-folders' files.
  for (std::size_t i = 0; i < walked.size(); ++i) {
    const std::string folder = walked[i].substr(0, walked[i].find_last_of('/') + 1);
    for (std::size_t j = i + 1; j < walked.size(); ++j) {
      if (walked[j].rfind(folder, 0) != 0) {
        for (std::size_t k = j + 1; k < walked.size(); ++k)
          EXPECT_NE(walked[k].substr(0, walked[k].find_last_of('/') + 1), folder);
        break;
      }
      const bool own_file = walked[j].find('/', folder.size()) == std::string::npos;
      const bool after_sub = walked[j - 1].find('/', folder.size()) != std::string::npos;
      if (own_file) {
        EXPECT_FALSE(after_sub && walked[j - 1].rfind(folder, 0) == 0) << walked[j];
      }
    }
  }
  ASSERT_NE(clone, nullptr);
  std::vector<std::string> rest;
  while (clone->MoveNext()) rest.push_back(clone->Current().name);
  EXPECT_EQ(rest, std::vector<std::string>(walked.begin() + 10, walked.end()));
}

TEST(FileStreamTimesTest, LastWriteTimeRoundTrips) {
  TempFolder temp;
  FileStream f(temp / "t", CreateNew, FileOpenWrite);
  isotime when{};
  when.year = 2024;
  when.month = 2;
  when.day = 29;
  when.hour = 23;
  when.minute = 59;
  when.second = 58;
  when.hundredths = 12;
  when.tenThousandths = 30;
  f.SetLastWriteTime(when);
  const isotime back = f.GetLastWriteTime();
  EXPECT_EQ(std::memcmp(&back, &when, sizeof when), 0);
  struct stat st {};
  ASSERT_EQ(stat((temp / "t").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123000000);
  EXPECT_TRUE(f.GetCreationTime().has_value());

  isotime zoned = when;
  zoned.zone = static_cast<std::uint16_t>(0x1000 | 60);  // +01:00
  f.SetLastWriteTime(zoned);
  EXPECT_EQ(f.GetLastWriteTime().hour, 22);

  EXPECT_EQ(CatchError([&] { f.SetCreationTime(when); }).number, msg::kFileTimesUnchangeable);
  isotime bad = when;
  bad.month = 13;
  try {
    f.SetLastWriteTime(bad);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to convert from ISOTIME to SYSDATE.");
  }
}

}  // namespace
}  // namespace patterns::win
