// The job list a console waits on: listJobs over 500 job files against the
// unavoidable work of the same run, the directory listing plus a task-data
// load of each file (the ceiling). Goal: within 1.3x of the ceiling.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "median_reporter.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace {

constexpr int kJobs = 500;

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("job_list_bench." + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

void Write(const std::string& path, const std::string& body) {
  std::string text = "BuildVersion = 8.60.8791\r\n\r\nWyvCVersion = 860\r\n\r\n";
  for (char c : body) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream(path, std::ios::binary) << text;
}

// Jobs as a console makes them: identity, destination, selections and the
// usual options.
void MakeFolder() {
  Write(Folder() + "/Global.wyvc",
        "Server0 {\n  COMPUTER_ID = 42\n  Computername = HOST42\n  Name = Vault\n}\n");
  for (int i = 0; i < kJobs; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "6f1c2a1e-0000-4000-8000-%012d", i);
    Write(Folder() + "/Job" + std::to_string(i) + ".wyvc",
          std::string("TASK_ID = ") + id +
              "\nTASK_COMPUTER_ID = 42\nTASK_VAULT_ID = VAULT-GUID\nDescription = Job number " +
              std::to_string(i) +
              "\nBackup {\n  Destination = Server0:\n  Include = \"C:\\Data\\*.*\", "
              "\"D:\\Projects\\*.*\"\n  Exclude = \"C:\\Data\\Temp\\*.*\"\n  Compression = "
              "Standard\n  Retention = 7\n  Delta_Processing = True\n  Skip_Unchanged = True\n"
              "  Enc_Type = AES256\n  Max_Log_Copies = 5\n  Filename_Encoding = UTF8\n}\n"
              "Log {\n  Log_To_File = True\n  Detail = Files\n  Format = Brief\n}\n");
  }
}

void BM_Ceiling(benchmark::State& state) {
  for (auto _ : state) {
    int loaded = 0;
    DIR* directory = opendir(Folder().c_str());
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".wyvc") != 0) continue;
      if (name == "Global.wyvc") continue;
      VTaskData data(Folder() + "/" + name);
      loaded += data.LoadFromFile(data.fileName) == 1;
    }
    closedir(directory);
    benchmark::DoNotOptimize(loaded);
  }
}

void BM_ListJobs(benchmark::State& state) {
  vorm::AgentInfo info(Folder());
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  std::vector<agentdata__JobInfo> jobs;
  for (auto _ : state) {
    info.listJobs("", jobs, &proxy);
    if (jobs.size() != kJobs) state.SkipWithError("not every job listed");
    benchmark::DoNotOptimize(jobs.data());
  }
}

BENCHMARK(BM_Ceiling)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListJobs)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  MakeFolder();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ceiling = reporter.medians.find("BM_Ceiling");
  const auto ours = reporter.medians.find("BM_ListJobs");
  if (ceiling != reporter.medians.end() && ours != reporter.medians.end() && ceiling->second > 0)
    std::printf(
        "ceiling (listing + task-data load of %d files): %.3f ms; listJobs: %.3f ms; "
        "ratio %.3f (goal <= 1.30)\n",
        kJobs, ceiling->second * 1e3, ours->second * 1e3, ours->second / ceiling->second);
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
