// Durable push + pop of 4 KiB items through the persistent queue over a
// folder of files, against SQLite in WAL mode with synchronous=FULL doing an
// insert and a delete of the same items (the baseline), and against the raw
// file work every durable one-file-per-item queue must do (the ceiling):
// open, write, fsync, rename and a folder fsync to store; open, read,
// unlink and a folder fsync to take. Goal: queue / SQLite >= 1x in
// throughput; when the ceiling itself is slower than SQLite, within 1.25x of
// the ceiling instead.
#include "messaging/persistent_queue.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "median_reporter.h"
#include "patterns/memory_stream.h"
#include "patterns/win/file_storage.h"

namespace {

constexpr std::size_t kItemSize = 4096;

std::string BenchFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::current_path() / "persistent-queue-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return folder;
}

std::string FreshFolder(const char* name) {
  const std::string folder = BenchFolder() + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

const std::string& Item() {
  static const std::string item(kItemSize, 'q');
  return item;
}

void BM_PersistentQueue(benchmark::State& state) {
  patterns::win::FileStorage storage(FreshFolder("queue"));
  tavro::PersistentQueue queue(static_cast<patterns::AdvancedStorageInterface&>(storage));
  char buffer[kItemSize];
  for (auto _ : state) {
    patterns::ArrayStream<char> in(Item().data(), Item().size());
    queue.push(in);
    auto front = queue.front();
    std::size_t read = 0;
    for (std::uint64_t n; (n = front->Read(buffer, sizeof buffer)) > 0;) read += n;
    front.reset();
    queue.pop();
    if (read != kItemSize) state.SkipWithError("short read");
  }
  state.SetItemsProcessed(state.iterations());
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::abort();
  }
}

void BM_SqliteWalFull(benchmark::State& state) {
  const std::string path = FreshFolder("sqlite") + "/queue.db";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE items (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* head = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO items (data) VALUES (?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "SELECT id, data FROM items ORDER BY id LIMIT 1", -1, &head, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM items WHERE id = ?", -1, &remove, nullptr);
  for (auto _ : state) {
    // Each statement commits on its own: one durable push, one durable pop.
    sqlite3_bind_blob(insert, 1, Item().data(), static_cast<int>(Item().size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
    sqlite3_reset(insert);
    if (sqlite3_step(head) != SQLITE_ROW) state.SkipWithError("no head");
    const sqlite3_int64 id = sqlite3_column_int64(head, 0);
    if (sqlite3_column_bytes(head, 1) != static_cast<int>(kItemSize))
      state.SkipWithError("short read");
    sqlite3_reset(head);
    sqlite3_bind_int64(remove, 1, id);
    if (sqlite3_step(remove) != SQLITE_DONE) state.SkipWithError("delete failed");
    sqlite3_reset(remove);
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(head);
  sqlite3_finalize(remove);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}

bool SyncFolder(const char* folder) {
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = fsync(dir) == 0;
  close(dir);
  return synced;
}

void BM_RawCeiling(benchmark::State& state) {
  const std::string folder = FreshFolder("raw");
  const std::string temporary = folder + "/item.tmp";
  const std::string target = folder + "/1.item";
  char buffer[kItemSize];
  for (auto _ : state) {
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok =
        fd >= 0 && write(fd, Item().data(), Item().size()) == ssize_t(kItemSize) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0 && SyncFolder(folder.c_str());
    fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && fd >= 0 && read(fd, buffer, sizeof buffer) == ssize_t(kItemSize);
    if (fd >= 0) close(fd);
    ok = ok && unlink(target.c_str()) == 0 && SyncFolder(folder.c_str());
    if (!ok) state.SkipWithError("raw file work failed");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RawCeiling)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteWalFull)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PersistentQueue)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto median = [&](const char* name) {
    const auto found = reporter.medians.find(name);
    return found == reporter.medians.end() ? 0.0 : found->second;
  };
  const double ceiling = median("BM_RawCeiling");
  const double sqlite = median("BM_SqliteWalFull");
  const double queue = median("BM_PersistentQueue");
  if (ceiling > 0 && sqlite > 0 && queue > 0) {
    std::printf("per push+pop (medians): ceiling %.1f us, SQLite WAL FULL %.1f us, queue %.1f us\n",
                ceiling * 1e6, sqlite * 1e6, queue * 1e6);
    const double vsSqlite = sqlite / queue;
    const double vsCeiling = queue / ceiling;
    std::printf("queue throughput / SQLite = %.3f (goal >= 1.00): %s\n", vsSqlite,
                vsSqlite >= 1.0 ? "met" : "NOT met");
    std::printf(
        "queue time / ceiling = %.3f (goal <= 1.25 when the ceiling is slower than "
        "SQLite; ceiling %s SQLite): %s\n",
        vsCeiling, ceiling > sqlite ? "slower than" : "not slower than",
        vsCeiling <= 1.25 ? "met" : "NOT met");
  }
  std::filesystem::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
