// Every state file's writer, through the one atomic writer: killed at any
// moment it leaves the old or the new content and, after the next open, no
// temporary; a full or read-only disk fails it with the old content intact;
// its calls make the new content durable before it reports success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "csl/testing/recording_logger.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v4.h"
#include "formats/catalog_stream_v5.h"
#include "formats/record_file.h"
#include "formats/schedule_last_run_file.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "formats/tests/format_test_files.h"
#include "ovccl/list_file.h"
#include "patterns/win/file_storage.h"
#include "platform/atomic_file.h"
#include "platform/registry.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace durable_files_test {

namespace fs = std::filesystem;
using formats_test::ReadFile;
using platform::testing::RecordingFileCalls;
using platform::testing::ScopedFileCalls;

// The parameter texts of a raised error, or "" for another exception.
std::string Parameters(const VI18NError& error) {
  std::string text;
  if (const I18NMessage::Message* m = error.GetMessage())
    for (const auto& p : m->GetParameters()) text += p.GetText() + "\n";
  return text;
}

// Runs a save: "" when it succeeds, else what it said (its error's
// parameters, or "failed" from a writer that only gives a code).
std::string Outcome(const std::function<bool()>& save) {
  try {
    return save() ? std::string() : std::string("failed");
  } catch (const VI18NError& error) {
    return "failed\n" + Parameters(error);
  } catch (VError* caught) {
    std::unique_ptr<VError> error(caught);
    auto* i18n = dynamic_cast<VI18NError*>(caught);
    return "failed\n" + (i18n != nullptr ? Parameters(*i18n) : std::string());
  } catch (const std::exception& error) {
    return std::string("failed\n") + error.what();
  }
}

class PlainRecords : public csl::RecordFactory {
 public:
  std::shared_ptr<csl::Record> Create(const std::string& line,
                                      const std::string& context) override {
    auto record = std::make_shared<csl::Record>();
    return record->fromString(line, context) ? record : nullptr;
  }
};

// A catalog of the version with `count` entries.
bool WriteCatalog(int version, const std::string& path, int count) {
  std::unique_ptr<VCatalogStream> stream;
  if (version == 4) {
    stream = std::make_unique<VCatalogStreamV4>();
  } else {
    stream = std::make_unique<VCatalogStreamV5>();
  }
  if (!openCatalogBinaryStream(stream.get(), VSharedString(path))) return false;
  for (int i = 0; i < count; ++i) {
    const std::string name = "C:\\d" + std::to_string(i % 7) + "\\file" + std::to_string(i);
    if (!stream->WriteEntry(formats_test::WindowsCatalogEntry(name, 3, i))) return false;
  }
  return stream->Close(nullptr);
}

struct Writer {
  std::string name;
  // The target, relative to the test's folder.
  std::string file;
  // Saves version 1 or 2 of the content; see Outcome.
  std::function<bool(const std::string& folder, int version)> save;
  // Opens the file as its owner does.
  std::function<void(const std::string& folder)> open;
  // Its failures name the file (the others give a code only).
  bool namesFile = true;
  // Its bytes go through the writer's own write call.
  bool writesThroughCalls = true;
  // Its opens sweep the folder once per process (the registry sweeps its
  // hive's on every open).
  bool sweepsOncePerFolder = true;
};

std::vector<Writer> Writers() {
  std::vector<Writer> writers;
  writers.push_back(
      {"registry", "HKEY_LOCAL_MACHINE.json",
       [](const std::string& folder, int version) {
         platform::Registry registry(folder);
         return registry.WriteValue("K", "V",
                                    {platform::kRegSz, std::string(version * 3000, 'r')}) == 0;
       },
       [](const std::string& folder) { platform::Registry registry(folder); }, false, true, false});
  writers.push_back({"list file", "fallback.lst",
                     [](const std::string& folder, int version) {
                       ovccl::writeListFile({{"node", {std::string(version * 3000, 'l'), "b"}}},
                                            folder + "/fallback.lst");
                       return true;
                     },
                     [](const std::string& folder) {
                       ovccl::ListMap map;
                       ovccl::readListFile(map, folder + "/fallback.lst");
                     }});
  writers.push_back({"schedule last run", "lastrun.dat",
                     [](const std::string& folder, int version) {
                       const std::string path = folder + "/lastrun.dat";
                       csl::VScheduleLastRunFile file(path);
                       file.Records().clear();  // the constructor read the file's
                       csl::VScheduleLastRunItem item;
                       item.m_directoryKey = csl::VScheduleLastRunFile::DirectoryOf(path);
                       item.m_taskName = std::string(version * 3000, 's');
                       file.Records().push_back(item);
                       file.Save(path);
                       return true;
                     },
                     [](const std::string& folder) {
                       csl::VScheduleLastRunFile file(folder + "/lastrun.dat");
                       file.Load(folder + "/lastrun.dat");
                     }});
  writers.push_back({"task data", "job.wyvc",
                     [](const std::string& folder, int version) {
                       VTaskData data;
                       data.SetValue(213, std::string(version * 3000, 't'));
                       return data.SaveToFile(folder + "/job.wyvc") > 0;
                     },
                     [](const std::string& folder) {
                       VTaskData data(folder + "/job.wyvc");
                       data.LoadFile("", 0);
                     },
                     false});
  writers.push_back(
      {"record file", "events.unsent",
       [](const std::string& folder, int version) {
         csl::RecordFile file(folder + "/events.unsent", std::make_shared<PlainRecords>());
         if (!file.InitializeLock()) return false;
         auto record = std::make_shared<csl::Record>();
         record->ValueAt("Name") = std::string(version * 3000, 'e');
         file.AddRecord(record);
         return file.Save();
       },
       [](const std::string& folder) {
         csl::RecordFile file(folder + "/events.unsent", std::make_shared<PlainRecords>());
         if (file.InitializeLock()) file.Load();
       }});
  writers.push_back({"file storage", "state.cfg",
                     [](const std::string& folder, int version) {
                       patterns::win::FileStorage storage(folder);
                       auto writer = storage.CreateTransactedResource("state.cfg");
                       const std::string text(version * 3000, 'f');
                       writer->Write(text.data(), text.size());
                       writer->Commit();
                       return true;
                     },
                     // A storage object lives long and sweeps its folder when made.
                     [](const std::string& folder) { patterns::win::FileStorage storage(folder); },
                     true, true, false});
  for (int catalogVersion : {4, 5}) {
    writers.push_back(
        {"catalog v" + std::to_string(catalogVersion), "00000001.CAT",
         [catalogVersion](const std::string& folder, int version) {
           return WriteCatalog(catalogVersion, folder + "/00000001.CAT", version * 300);
         },
         [catalogVersion](const std::string& folder) {
           // Opened for writing and dropped: the name keeps its catalog.
           std::unique_ptr<VCatalogStream> stream;
           if (catalogVersion == 4) {
             stream = std::make_unique<VCatalogStreamV4>();
           } else {
             stream = std::make_unique<VCatalogStreamV5>();
           }
           openCatalogBinaryStream(stream.get(), VSharedString(folder + "/00000001.CAT"));
         },
         true, false});
  }
  return writers;
}

class DurableFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : mutexes_) shm_unlink(name.c_str());
  }

  // A folder where the writer saved version 2 and then version 1; the
  // bytes of both.
  struct Saved {
    std::unique_ptr<platform::testing::TempFolder> folder;
    std::string version1;
    std::string version2;
    std::set<std::string> names;
  };
  Saved Prepare(const Writer& writer) {
    Saved saved;
    saved.folder = std::make_unique<platform::testing::TempFolder>();
    const std::string& folder = saved.folder->path();
    const std::string path = folder + "/" + writer.file;
    mutexes_.push_back(csl::InterprocessMutex::SharedObjectName(csl::RecordFile::MutexName(path)));
    EXPECT_EQ(Outcome([&] { return writer.save(folder, 2); }), "") << writer.name;
    saved.version2 = ReadFile(path);
    EXPECT_EQ(Outcome([&] { return writer.save(folder, 1); }), "") << writer.name;
    saved.version1 = ReadFile(path);
    EXPECT_NE(saved.version1, saved.version2) << writer.name;
    saved.names = Names(folder);
    return saved;
  }

  static void OpenInNewProcess(const Writer& writer, const std::string& folder) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      writer.open(folder);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << writer.name;
  }

  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  std::vector<std::string> mutexes_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

// Nothing reports success before the new content and its name are on disk.
TEST_F(DurableFiles, EverySaveSyncsTheFileThenRenamesThenSyncsTheFolder) {
  for (const Writer& writer : Writers()) {
    Saved saved = Prepare(writer);
    RecordingFileCalls calls;
    {
      ScopedFileCalls installed(calls);
      ASSERT_EQ(Outcome([&] { return writer.save(saved.folder->path(), 2); }), "") << writer.name;
    }
    std::vector<std::string> order;
    for (const std::string& call : calls.Calls())
      if (call == "write" || call == "fsync" || call == "rename" || call == "fsync-dir")
        order.push_back(call);
    ASSERT_GE(order.size(), 3u) << writer.name;
    const std::vector<std::string> last(order.end() - 3, order.end());
    EXPECT_EQ(last, (std::vector<std::string>{"fsync", "rename", "fsync-dir"})) << writer.name;
    if (writer.writesThroughCalls) {
      EXPECT_EQ(order.size() > 3 ? order[order.size() - 4] : "", "write") << writer.name;
    }
    const std::vector<std::string> paths = calls.Paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), saved.folder->path() + "/" + writer.file),
              paths.end())
        << writer.name << ": the rename goes to the target";
    EXPECT_TRUE(ReadFile(saved.folder->path() + "/" + writer.file) == saved.version2)
        << writer.name;
  }
}

// A full disk or a read-only file system at any step: a failure that names
// the file, the old content, and no partial file.
TEST_F(DurableFiles, AFullOrReadOnlyDiskFailsTheSaveAndKeepsTheOldContent) {
  struct Fault {
    const char* call;
    int error;
  };
  const Fault faults[] = {{"open", EROFS}, {"write", ENOSPC}, {"fsync", ENOSPC}, {"rename", EROFS}};
  for (const Writer& writer : Writers()) {
    Saved saved = Prepare(writer);
    const std::string path = saved.folder->path() + "/" + writer.file;
    for (const Fault& fault : faults) {
      if (!writer.writesThroughCalls && fault.call == std::string("write")) continue;
      RecordingFileCalls calls;
      calls.Fail(fault.call, fault.error);
      logger_.texts.clear();
      std::string outcome;
      {
        ScopedFileCalls installed(calls);
        outcome = Outcome([&] { return writer.save(saved.folder->path(), 2); });
      }
      const std::string context = writer.name + " at " + fault.call;
      EXPECT_EQ(outcome.rfind("failed", 0), 0u) << context;
      if (writer.namesFile) {
        bool named = outcome.find(path) != std::string::npos;
        for (const std::string& text : logger_.texts)
          named = named || text.find(path) != std::string::npos;
        EXPECT_TRUE(named) << context << ": " << outcome;
      }
      EXPECT_TRUE(ReadFile(path) == saved.version1) << context;
      EXPECT_EQ(Names(saved.folder->path()), saved.names) << context;
    }
  }
}

// A writer killed at random moments of its saves.
TEST_F(DurableFiles, AKilledSaveLeavesTheOldOrTheNewContentAndTheNextOpenNoTemporary) {
  constexpr int kTrials = 8;
  for (const Writer& writer : Writers()) {
    Saved saved = Prepare(writer);
    const std::string& folder = saved.folder->path();
    const std::string path = folder + "/" + writer.file;
    for (int trial = 0; trial < kTrials; ++trial) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(ready[0]);
        for (int round = 0;; ++round) {
          Outcome([&] { return writer.save(folder, 2 - round % 2); });
          // The kill lands later on each trial, anywhere within a save.
          if (round == 1 + trial % 3 && write(ready[1], "r", 1) != 1) _exit(1);
        }
      }
      close(ready[1]);
      char signal = 0;
      ASSERT_EQ(read(ready[0], &signal, 1), 1) << writer.name;
      close(ready[0]);
      ASSERT_EQ(kill(child, SIGKILL), 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status)) << writer.name;

      const std::string bytes = ReadFile(path);
      EXPECT_TRUE(bytes == saved.version1 || bytes == saved.version2)
          << writer.name << ": " << bytes.size() << " bytes";
      // Folders are swept once per process: the next open is a new one's.
      OpenInNewProcess(writer, folder);
      EXPECT_EQ(Names(folder), saved.names) << writer.name << ", trial " << trial;
      EXPECT_TRUE(ReadFile(path) == bytes) << writer.name;
    }
  }
}

// Listing n files must not read the folder n times: the first open in a
// process sweeps it, later opens read only their file, and a failed save
// has the next open look again.
TEST_F(DurableFiles, OnlyTheFirstOpenOfAFolderAndOneAfterAFailedSaveSweepIt) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  for (const Writer& writer : Writers()) {
    if (!writer.sweepsOncePerFolder) continue;
    Saved saved = Prepare(writer);
    const std::string& folder = saved.folder->path();
    int planted = 0;
    const auto plant = [&] {
      const std::string path = folder + "/." + writer.file + "." + std::to_string(planted++) + "." +
                               std::to_string(dead) + ".tmp";
      formats_test::WriteFile(path, "half");
      return path;
    };
    const std::string first = plant();
    // Another file's, as a killed write of catalog n is never written again.
    const std::string other =
        folder + "/.other." + writer.file + ".0." + std::to_string(dead) + ".tmp";
    formats_test::WriteFile(other, "half");
    OpenInNewProcess(writer, folder);
    EXPECT_FALSE(fs::exists(first)) << writer.name;
    EXPECT_FALSE(fs::exists(other)) << writer.name;
    writer.open(folder);
    const std::string second = plant();
    writer.open(folder);
    EXPECT_TRUE(fs::exists(second)) << writer.name << ": a later open read the folder";
    {
      RecordingFileCalls calls;
      calls.Fail("fsync", ENOSPC);
      ScopedFileCalls installed(calls);
      EXPECT_NE(Outcome([&] { return writer.save(folder, 2); }), "") << writer.name;
    }
    writer.open(folder);
    EXPECT_FALSE(fs::exists(second)) << writer.name << ": not swept after the failed save";
    EXPECT_EQ(Names(folder), saved.names) << writer.name;
  }
}

// A first save into folders made for it: each new folder's entry is synced
// into its parent, or a power cut can take the folder and the save with it.
TEST_F(DurableFiles, AFirstSaveInNewFoldersSyncsEachIntoItsParent) {
  struct Case {
    const char* name;
    // The new folders, outermost first, relative to the test's folder.
    std::vector<std::string> folders;
    // The first save; the file it made, relative to the test's folder.
    std::function<bool(const std::string& folder)> save;
    const char* file;
  };
  const Case cases[] = {
      {"file storage",
       {"Data", "Data/Hyper-V"},
       [](const std::string& folder) {
         patterns::win::FileStorage storage(folder + "/Data/Hyper-V");
         auto writer = storage.CreateTransactedResource("state.cfg");
         writer->Write("s", 1);
         writer->Commit();
         return true;
       },
       "Data/Hyper-V/state.cfg"},
      {"file storage container",
       {"Data/Hyper-V"},
       [](const std::string& folder) {
         patterns::win::FileStorage data(folder + "/Data");
         auto inner = std::dynamic_pointer_cast<patterns::win::FileStorage>(
             data.OpenAdvancedContainer("Hyper-V"));
         auto writer = inner->CreateTransactedResource("vm.cfg");
         writer->Write("v", 1);
         writer->Commit();
         return true;
       },
       "Data/Hyper-V/vm.cfg"},
      {"synch set",
       {"work", "work/Daily"},
       [](const std::string& folder) {
         VSynchSet set;
         return set.Open(folder + "/work", "Daily", true) == 1 && set.Close(true) == 1;
       },
       "work/Daily/SYNCH.DAT"},
  };
  for (const Case& c : cases) {
    platform::testing::TempFolder temp;
    if (c.folders.size() == 1) fs::create_directories(temp / "Data");
    RecordingFileCalls calls;
    {
      ScopedFileCalls installed(calls);
      ASSERT_EQ(Outcome([&] { return c.save(temp.path()); }), "") << c.name;
    }
    ASSERT_TRUE(fs::exists(temp / c.file)) << c.name;
    const std::vector<std::string> synced = calls.SyncedFolders();
    const auto position = [&](const std::string& folder) {
      return std::find(synced.begin(), synced.end(), folder) - synced.begin();
    };
    for (const std::string& made : c.folders) {
      const std::string parent = platform::FolderOf(temp / made);
      EXPECT_LT(position(parent), static_cast<long>(synced.size()))
          << c.name << ": " << made << " not synced into " << parent;
    }
    // The new file's own entry, in the innermost folder.
    EXPECT_LT(position(temp / c.folders.back()), static_cast<long>(synced.size())) << c.name;
  }
}

// An append records the batch's extent, syncs that record and its name,
// and only then writes the batch: after a power cut a half batch always has
// the record that cuts it back.
TEST_F(DurableFiles, AnAppendSyncsItsJournalAndItsNameBeforeTheBatch) {
  platform::testing::TempFolder temp;
  const std::string path = temp / "events.unsent";
  mutexes_.push_back(csl::InterprocessMutex::SharedObjectName(csl::RecordFile::MutexName(path)));
  const auto append = [&](const std::string& name) {
    csl::RecordFile file(path, std::make_shared<PlainRecords>());
    if (!file.InitializeLock()) return false;
    auto record = std::make_shared<csl::Record>();
    record->ValueAt("Name") = name;
    file.AddRecord(record);
    return file.Append();
  };
  ASSERT_TRUE(append("first"));
  RecordingFileCalls calls;
  {
    ScopedFileCalls installed(calls);
    ASSERT_TRUE(append("second"));
  }
  std::vector<std::string> order;
  const std::vector<std::string> made = calls.Calls();
  const std::vector<std::string> paths = calls.Paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), path + ".appending");
  for (const std::string& call : made)
    if (call != "close") order.push_back(call);
  EXPECT_EQ(order, (std::vector<std::string>{"open", "write", "fsync", "fsync-dir", "write",
                                             "fsync", "unlink"}));
  EXPECT_EQ(calls.SyncedFolders(), std::vector<std::string>{temp.path()});
  EXPECT_FALSE(fs::exists(path + ".appending"));

  // A journal that cannot be made durable writes no batch.
  RecordingFileCalls failing;
  failing.Fail("fsync", EIO);
  const std::string before = ReadFile(path);
  {
    ScopedFileCalls installed(failing);
    EXPECT_FALSE(append("third"));
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_FALSE(fs::exists(path + ".appending"));
}

}  // namespace durable_files_test
