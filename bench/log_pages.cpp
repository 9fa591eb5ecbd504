// Paging a 256 MiB text log at page size 100 through the log manager.
// Once the marks of pages 1..k-1 exist, page k costs what page 1 costs (a
// seek), and the first sequential pass over all pages costs what a plain
// line read of the file costs (getline, dropping CR), the unavoidable work.
// Goal for both: within 1.25 times. Printed beside the first pass: the same
// read copying each line into a page's line as the answer holds it. The same known pages are also
// asked of the coordinator's management channel, which pages its own log folder
// ("Data/Logs"); goal: within 1.25 times its first page. Measured in the
// same run; the ratios are printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/browse/log_manager.h"
#include "agent/config/agent_info.h"
#include "coordinator/channels/process_log_operations.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/log_repository_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/workers/operation_converter.h"
#include "coordinator/workers/process_manager.h"
#include "median_reporter.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace {

constexpr uint64_t kLogBytes = 256ull << 20;
constexpr unsigned kPageSize = 100;

struct Fixture {
  std::string root;
  std::string config;
  std::unique_ptr<vorm::AgentInfo> info;
  std::string log;
  std::string logs;
  unsigned pages = 0;

  Fixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "log-pages-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    config = root + "/Data/Configuration/";
    std::filesystem::create_directories(config);
    info = std::make_unique<vorm::AgentInfo>(config);
    log = config + "Pelmar-1.LOG";
    logs = root + "/Data/Logs/";
    std::filesystem::create_directories(logs);
    std::ofstream out(log, std::ios::binary);
    uint64_t written = 0;
    unsigned lines = 0;
    std::string line;
    while (written < kLogBytes) {
      line = "2026-12-15 22:00:00 Job Daily: copied file C:\\Data\\folder-" +
             std::to_string(lines % 977) + "\\document-" + std::to_string(lines) +
             ".docx without error\r\n";
      out << line;
      written += line.size();
      ++lines;
    }
    pages = (lines + kPageSize - 1) / kPageSize;
    out.close();
    // The coordinator's log folder holds the same log.
    std::filesystem::create_hard_link(log, logs + "Service-1.LOG");
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

agentdata__FilteredLogPage Page(vorm::AgentLogManager& logs, unsigned page) {
  agentdata__FilteredLogBrowseInfo request;
  request.loadTypeCode = 1;
  request.page = page;
  request.pageSize = kPageSize;
  agentdata__FilteredLogPage out;
  logs.getPage("", "Pelmar-1.LOG", request, out);
  return out;
}

// The unavoidable work: every line read once, CR dropped.
void BM_GetlineBaseline(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    std::ifstream in(f.log, std::ios::binary);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      count += line.size();
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_GetlineBaseline)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The same, each line also copied into a page's line as the answer holds it
// (a string of its own), the page dropped when full: what any page answer
// adds to the reading, one allocation and one release per line. The texts
// are made before the page's array, the order that keeps the allocator on
// its fast path.
void DropPage(std::vector<std::string>& texts, unsigned& number) {
  agentdata__FilteredLogPage page;
  page.lines.reserve(texts.size());
  for (std::string& text : texts) {
    agentdata__LogLine& line = page.lines.emplace_back();
    line.number = ++number;
    line.text = std::move(text);
  }
  texts.clear();
  benchmark::DoNotOptimize(page.lines.data());
}

void BM_GetlineIntoPages(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    std::ifstream in(f.log, std::ios::binary);
    std::string line;
    std::vector<std::string> texts;
    unsigned number = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      texts.push_back(line);
      if (texts.size() == kPageSize) DropPage(texts, number);
    }
    DropPage(texts, number);
  }
}
BENCHMARK(BM_GetlineIntoPages)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_FirstSequentialPass(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    vorm::AgentLogManager logs(f.info.get());
    for (unsigned page = 1;; ++page) {
      if (!Page(logs, page).more) break;
    }
  }
}
BENCHMARK(BM_FirstSequentialPass)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Pages 1, the middle one and the last one, their marks known.
vorm::AgentLogManager& ReadThrough() {
  Fixture& f = TheFixture();
  static vorm::AgentLogManager* logs = [&] {
    auto* manager = new vorm::AgentLogManager(f.info.get());
    for (unsigned page = 1; Page(*manager, page).more; ++page) {
    }
    return manager;
  }();
  return *logs;
}

void KnownPage(benchmark::State& state, unsigned page) {
  vorm::AgentLogManager& logs = ReadThrough();
  for (auto _ : state) benchmark::DoNotOptimize(Page(logs, page));
}
void BM_KnownPageFirst(benchmark::State& state) { KnownPage(state, 1); }
void BM_KnownPageMiddle(benchmark::State& state) { KnownPage(state, TheFixture().pages / 2); }
void BM_KnownPageLast(benchmark::State& state) { KnownPage(state, TheFixture().pages); }
BENCHMARK(BM_KnownPageFirst)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnownPageMiddle)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnownPageLast)->Repetitions(5)->Unit(benchmark::kMicrosecond);

// The channel's services other than its log pages are never called here.
struct Unused : agent::coordinator::OperationConverterInterface,
                agent::coordinator::ProcessManagerInterface,
                agent::coordinator::LogRepositoryInterface,
                patterns::XLogWriterInterface,
                patterns::TraceWriterInterface {
  [[noreturn]] static void Called() { throw std::logic_error("not used by the benchmark"); }
  agentdata__CompositeProcess ToCompositeProcess(const std::string&) override { Called(); }
  agentdata__CompositeProcess GetCompositeProcess(const std::string&) override { Called(); }
  agentdata__Progress ToProgress(const agent::OperationStatus&) override { Called(); }
  std::int32_t GetProcessId(const std::string&, const std::string&) override { Called(); }
  std::int32_t CreateSubProcess(const std::string&, const std::string&,
                                const std::string&) override {
    Called();
  }
  std::shared_ptr<agent::coordinator::ProcessRecord> FindSubProcess(const std::string&,
                                                                    const std::string&) override {
    Called();
  }
  std::shared_ptr<agent::coordinator::ProcessRecord> FindProcess(const std::string&) override {
    Called();
  }
  std::shared_ptr<agent::OperationInterface> FindOperation(std::int32_t) override { Called(); }
  std::shared_ptr<patterns::XLogWriterInterface> OpenLog(const std::string&, const std::string&,
                                                         const std::list<std::string>&) override {
    Called();
  }
  patterns::ResourceInformationEnumeratorPtr FindLogs(const std::list<std::string>&) override {
    Called();
  }
  std::shared_ptr<patterns::RandomAccessStreamInterface> OpenLogStream(
      const std::string&, const std::string&, const std::list<std::string>&) override {
    Called();
  }
  void EnforceFolderLimit() noexcept override {}
  void Write(const I18NMessage::Message&) override {}
  void Trace(int, const std::string&) override {}
  bool IsEnabled(int) override { return false; }
};

// One console connection's channel; its log pages are the process's.
struct Channel {
  Unused unused;
  agent::coordinator::NoOperationManager operations;
  agent::coordinator::NullLegacyAgent holder{TheFixture().root};
  std::shared_ptr<ZAD::VormSoapObjectWrapper> made = agent::coordinator::MakeSoapUIChannel(
      holder.getAgent(), ZAD::ZadConnection, DirectConsoleMode::SSL_LOCAL, unused, unused);
  std::shared_ptr<agent::coordinator::ProcessLogServices> services =
      std::make_shared<agent::coordinator::ProcessLogServices>(
          agent::coordinator::ProcessLogServices{operations, unused, unused, unused});

  Channel() { agent::coordinator::BindProcessLogOperations(*made, services); }
  agent::coordinator::SoapUIChannel& get() {
    return dynamic_cast<agent::coordinator::SoapUIChannel&>(*made);
  }
  unsigned Page(unsigned page) {
    agentdata__FilteredLogBrowseInfo request;
    request.loadTypeCode = 1;
    request.page = page;
    request.pageSize = kPageSize;
    vorm__getFilteredLogPageResponse response;
    get().getFilteredLogPage("", "Service-1.LOG", request, response);
    if (response.result.status != 0 || response.page.lines.empty()) std::abort();
    return response.page.more ? 1u : 0u;
  }
};

Channel& ChannelReadThrough() {
  static Channel* channel = [] {
    auto* made = new Channel;
    for (unsigned page = 1; made->Page(page) != 0; ++page) {
    }
    return made;
  }();
  return *channel;
}

void ChannelPage(benchmark::State& state, unsigned page) {
  Channel& channel = ChannelReadThrough();
  for (auto _ : state) benchmark::DoNotOptimize(channel.Page(page));
}
void BM_ChannelPageFirst(benchmark::State& state) { ChannelPage(state, 1); }
void BM_ChannelPageMiddle(benchmark::State& state) { ChannelPage(state, TheFixture().pages / 2); }
void BM_ChannelPageLast(benchmark::State& state) { ChannelPage(state, TheFixture().pages); }
BENCHMARK(BM_ChannelPageFirst)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelPageMiddle)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelPageLast)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double getline = reporter.medians["BM_GetlineBaseline"];
  const double pass = reporter.medians["BM_FirstSequentialPass"];
  if (getline > 0 && pass > 0) {
    std::printf("ceiling (getline over the file): %.1f ms\n", getline * 1e3);
    std::printf("first sequential pass:           %.1f ms, ratio %.2f (goal <= 1.25)\n", pass * 1e3,
                pass / getline);
  }
  const double intoPages = reporter.medians["BM_GetlineIntoPages"];
  if (intoPages > 0 && pass > 0)
    std::printf("getline into pages of strings:   %.1f ms, first pass over it %.2f\n",
                intoPages * 1e3, pass / intoPages);
  const double first = reporter.medians["BM_KnownPageFirst"];
  for (const char* name : {"BM_KnownPageMiddle", "BM_KnownPageLast"}) {
    const double page = reporter.medians[name];
    if (first > 0 && page > 0)
      std::printf("%s over page 1: %.2f (goal <= 1.25)\n", name, page / first);
  }
  const double channelFirst = reporter.medians["BM_ChannelPageFirst"];
  for (const char* name : {"BM_ChannelPageMiddle", "BM_ChannelPageLast"}) {
    const double page = reporter.medians[name];
    if (channelFirst > 0 && page > 0)
      std::printf("%s over the channel's page 1: %.2f (goal <= 1.25)\n", name, page / channelFirst);
  }
  benchmark::Shutdown();
  return 0;
}
