// The job list a console waits on: listJobs over 50, 500 and 5,000 job files
// against the unavoidable work of the same run, the directory listing plus
// reading and parsing each file (the ceiling, which sweeps nothing). Goals:
// the time per job at 5,000 at most 1.5x that at 50, and listJobs within
// 1.3x of the ceiling. Job counts may be given instead: job_list 50 500 5000.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

std::string Folder(int jobs) {
  return (std::filesystem::temp_directory_path() /
          ("job_list_bench." + std::to_string(getpid()) + "." + std::to_string(jobs)))
      .string();
}

void Write(const std::string& path, const std::string& body) {
  std::string text = "BuildVersion = 8.60.8791\r\n\r\nWyvCVersion = 860\r\n\r\n";
  for (char c : body) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream(path, std::ios::binary) << text;
}

// Jobs as a console makes them: identity, destination, selections and the
// usual options.
void MakeFolder(int jobs) {
  const std::string folder = Folder(jobs);
  std::filesystem::create_directories(folder);
  Write(folder + "/Global.wyvc",
        "Server0 {\n  COMPUTER_ID = 42\n  Computername = HOST42\n  Name = Vault\n}\n");
  for (int i = 0; i < jobs; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "6f1c2a1e-0000-4000-8000-%012d", i);
    Write(folder + "/Job" + std::to_string(i) + ".wyvc",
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

bool ReadAll(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buffer[8192];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

void BM_Ceiling(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  const std::string folder = Folder(jobs);
  std::string text;
  for (auto _ : state) {
    int loaded = 0;
    DIR* directory = opendir(folder.c_str());
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".wyvc") != 0) continue;
      if (name == "Global.wyvc") continue;
      VTaskData data(folder + "/" + name);
      loaded += ReadAll(data.fileName, text) && data.Deserialize(text, 1);
    }
    closedir(directory);
    if (loaded != jobs) state.SkipWithError("not every job parsed");
    benchmark::DoNotOptimize(loaded);
  }
}

void BM_ListJobs(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  vorm::AgentInfo info(Folder(jobs));
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  std::vector<agentdata__JobInfo> listed;
  for (auto _ : state) {
    info.listJobs("", listed, &proxy);
    if (listed.size() != static_cast<size_t>(jobs)) state.SkipWithError("not every job listed");
    benchmark::DoNotOptimize(listed.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i)
    if (const int n = std::atoi(argv[i]); n > 0) counts.push_back(n);
  if (counts.empty()) counts = {50, 500, 5000};
  for (const char* name : {"BM_Ceiling", "BM_ListJobs"}) {
    auto* bench = benchmark::RegisterBenchmark(name, name[3] == 'C' ? BM_Ceiling : BM_ListJobs);
    for (int n : counts) bench->Arg(n);
    bench->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
  }
  for (int n : counts) MakeFolder(n);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double first = 0;
  for (int n : counts) {
    const auto ceiling = reporter.medians.find("BM_Ceiling/" + std::to_string(n));
    const auto ours = reporter.medians.find("BM_ListJobs/" + std::to_string(n));
    if (ceiling == reporter.medians.end() || ours == reporter.medians.end()) continue;
    const double perJob = ours->second / n;
    if (first == 0) first = perJob;
    std::printf(
        "%d jobs: ceiling (listing + read and parse of each file) %.1f us/job; listJobs %.1f "
        "us/job; ratio %.3f (goal <= 1.30); per job vs %d jobs %.2f (goal <= 1.50)\n",
        n, ceiling->second / n * 1e6, perJob * 1e6, ours->second / ceiling->second, counts.front(),
        perJob / first);
  }
  for (int n : counts) std::filesystem::remove_all(Folder(n));
  benchmark::Shutdown();
  return 0;
}
