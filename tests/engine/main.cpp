// A stand-in for the job engine, for tests of the process manager. It keeps
// the argument vector it was given untouched and takes everything a test
// controls from its environment:
//   OSTRAVEL_ENGINE_RECORD   folder; the engine writes <folder>/<pid>/arguments
//                            (each argument followed by a NUL byte) and copies
//                            of its parameter files into <folder>/<pid>/files/
//   OSTRAVEL_ENGINE_CONFIG   folder of relative parameter-file names (else the
//                            working folder)
//   OSTRAVEL_ENGINE_NOTIFY   FIFO the engine writes its progress lines to:
//                            "<pid> ready", "<pid> answer", "<pid> terminate",
//                            "<pid> exit"
//   OSTRAVEL_PROCESS_INDEX, OSTRAVEL_PROCESS_INDEX_MUTEX  names of the index
//   OSTRAVEL_ENGINE_ASK      a question to post: "requestId|severity|flags|
//                            default|choices|text"
//   OSTRAVEL_ENGINE_IGNORE_TERMINATE=1  keep running after "Terminate"
//   OSTRAVEL_ENGINE_TIMEOUT_MS  how long to live at most (default 60000)
//   OSTRAVEL_ENGINE_CATALOG  a catalog file: a catalog restore ("restore" ...
//                            "/RESTORE_CATS=YES") copies it to every catalog
//                            its include list names in its destination, records
//                            the mode of its "/PARAM=" file (files/<name>.mode)
//                            and ends at once, without the process index
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jobsupport/process_index.h"
#include "platform/named_event.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string EventName(const char* word, unsigned pid) {
  return "Global\\Wyv-" + std::string(word) + "-" + std::to_string(pid);
}

class Notifier {
 public:
  Notifier() {
    const std::string path = Env("OSTRAVEL_ENGINE_NOTIFY");
    if (!path.empty()) fd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~Notifier() {
    if (fd_ >= 0) close(fd_);
  }
  void Say(const std::string& word) const {
    if (fd_ < 0) return;
    const std::string line = std::to_string(getpid()) + " " + word + "\n";
    // One short write is atomic on a FIFO, so engines may share one.
    [[maybe_unused]] ssize_t written = write(fd_, line.data(), line.size());
  }

 private:
  int fd_ = -1;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

void Record(const std::vector<std::string>& arguments) {
  namespace fs = std::filesystem;
  const std::string root = Env("OSTRAVEL_ENGINE_RECORD");
  if (root.empty()) return;
  const fs::path folder = fs::path(root) / std::to_string(getpid());
  fs::create_directories(folder / "files");
  {
    std::ofstream out(folder / "arguments", std::ios::binary);
    for (const std::string& a : arguments) out << a << '\0';
  }
  const std::string config = Env("OSTRAVEL_ENGINE_CONFIG");
  const auto copy = [&](const std::string& name) {
    if (name.empty()) return;
    fs::path source(name);
    if (source.is_relative())
      source = (config.empty() ? fs::current_path() : fs::path(config)) / name;
    std::error_code error;
    if (fs::is_regular_file(source, error))
      fs::copy_file(source, folder / "files" / source.filename(),
                    fs::copy_options::overwrite_existing, error);
  };
  for (const std::string& a : arguments) {
    if (a.rfind("/param=", 0) == 0) {
      for (const std::string& name : Split(a.substr(7), ',')) copy(name);
    } else if (!a.empty() && a.front() == '/' && fs::is_regular_file(a)) {
      copy(a);  // a selection-scan file or a job file given by its path
    }
  }
}

bool HasArgument(const std::vector<std::string>& arguments, const std::string& wanted) {
  for (const std::string& a : arguments)
    if (a == wanted) return true;
  return false;
}

std::string Value(const std::vector<std::string>& arguments, const std::string& prefix) {
  for (const std::string& a : arguments)
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  return "";
}

// The catalog restore: the requested catalogs appear in the destination.
int RestoreCatalogs(const std::vector<std::string>& arguments) {
  namespace fs = std::filesystem;
  const std::string root = Env("OSTRAVEL_ENGINE_RECORD");
  const std::string parameter = Value(arguments, "/PARAM=");
  if (!root.empty() && !parameter.empty()) {
    const fs::path folder = fs::path(root) / std::to_string(getpid()) / "files";
    const std::string config = Env("OSTRAVEL_ENGINE_CONFIG");
    const fs::path source = (config.empty() ? fs::current_path() : fs::path(config)) / parameter;
    struct stat st {};
    if (stat(source.c_str(), &st) == 0) {
      std::error_code error;
      fs::copy_file(source, folder / parameter, fs::copy_options::overwrite_existing, error);
      std::ofstream(folder / (parameter + ".mode")) << (st.st_mode & 0777);
    }
  }
  const std::string catalog = Env("OSTRAVEL_ENGINE_CATALOG");
  const fs::path destination = Value(arguments, "/Destination=");
  if (catalog.empty() || destination.empty()) return 0;
  for (const std::string& item : Split(Value(arguments, "/INCLUDE="), ',')) {
    const std::string prefix = "/$CAT$/./";
    if (item.rfind(prefix, 0) != 0 || item == prefix + "*.CAT") continue;
    std::error_code error;
    fs::copy_file(catalog, destination / item.substr(prefix.size()),
                  fs::copy_options::skip_existing, error);
  }
  return 0;
}

std::unique_ptr<csl::ProcessManager> OpenIndex() {
  csl::ProcessIndexSettings settings;
  if (!Env("OSTRAVEL_PROCESS_INDEX").empty()) settings.indexName = Env("OSTRAVEL_PROCESS_INDEX");
  if (!Env("OSTRAVEL_PROCESS_INDEX_MUTEX").empty())
    settings.mutexName = Env("OSTRAVEL_PROCESS_INDEX_MUTEX");
  auto index = std::make_unique<csl::ProcessManager>(settings);
  index->initialize();
  return index;
}

// As the engine does on start: its slot (made when the manager has not made
// it yet) becomes ACTIVE.
bool RegisterActive(csl::ProcessManager& index) {
  const int32_t pid = getpid();
  // One hold across look-up and add: the manager may be registering this
  // pid at the same moment, and must not lose its fields to a second slot.
  csl::ProcessIndexGuard guard(index.GlobalLock());
  std::unique_ptr<csl::ProcessEntry> entry = index.findProcess(static_cast<uint32_t>(pid));
  if (!entry) entry = index.addProcess(pid);
  if (!entry) return false;
  return entry->update([&](csl::PROCESS_INFO& info) {
    info.processId = pid;
    info.state = csl::kProcessActive;
  });
}

bool PostQuestion(csl::ProcessManager& index, const std::string& script) {
  const std::vector<std::string> f = Split(script, '|');
  if (f.size() < 6) return false;
  std::unique_ptr<csl::ProcessEntry> entry = index.findProcess(static_cast<uint32_t>(getpid()));
  if (!entry) return false;
  return entry->update([&](csl::PROCESS_INFO& info) {
    info.number1 = static_cast<uint32_t>(std::stoul(f[0]));
    info.number2 = std::stoi(f[1]);
    info.number4 = static_cast<uint32_t>(std::stoul(f[2]));
    info.number3 = static_cast<uint32_t>(std::stoul(f[3]));
    csl::StoreText(info.text3, f[4]);
    csl::StoreText(info.text2, f[5]);
    info.text4[0] = '\0';
    info.state = (info.state | csl::kProcessOperatorRequest) & ~csl::kProcessAnswerGiven;
  });
}

std::string ReadAnswer(csl::ProcessManager& index) {
  std::unique_ptr<csl::ProcessEntry> entry = index.findProcess(static_cast<uint32_t>(getpid()));
  csl::PROCESS_INFO info{};
  if (!entry || !entry->get(info)) return "";
  return csl::FieldText(info.text4);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const unsigned pid = static_cast<unsigned>(getpid());
  const Notifier notifier;
  try {
    Record(arguments);
    if (!arguments.empty() && arguments[0] == "restore" &&
        HasArgument(arguments, "/RESTORE_CATS=YES")) {
      const int result = RestoreCatalogs(arguments);
      notifier.Say("exit");
      return result;
    }
    // Events first, so that nothing a test sends after "ready" is lost.
    std::unique_ptr<platform::NamedEvent> terminate =
        platform::NamedEvent::Create(EventName("Terminate", pid));
    std::unique_ptr<platform::NamedEvent> answer =
        platform::NamedEvent::Create(EventName("OperResult", pid));
    if (!terminate || !answer) return 3;
    std::unique_ptr<csl::ProcessManager> index = OpenIndex();
    if (!RegisterActive(*index)) return 4;
    const std::string question = Env("OSTRAVEL_ENGINE_ASK");
    if (!question.empty() && !PostQuestion(*index, question)) return 5;
    notifier.Say("ready");

    const bool ignoreTerminate = Env("OSTRAVEL_ENGINE_IGNORE_TERMINATE") == "1";
    const std::string limit = Env("OSTRAVEL_ENGINE_TIMEOUT_MS");
    const int timeoutMs = limit.empty() ? 60000 : std::stoi(limit);
    for (;;) {
      const int which =
          platform::WaitForNamedEvents({terminate.get(), answer.get()}, {true, true}, timeoutMs);
      if (which == 0) {
        notifier.Say("terminate");
        if (!ignoreTerminate) break;
      } else if (which == 1) {
        const std::string root = Env("OSTRAVEL_ENGINE_RECORD");
        if (!root.empty()) {
          std::ofstream out(std::filesystem::path(root) / std::to_string(pid) / "answer");
          out << ReadAnswer(*index);
        }
        notifier.Say("answer");
      } else {
        break;  // time-out or failure
      }
    }
  } catch (...) {
    notifier.Say("failed");
    return 2;
  }
  notifier.Say("exit");
  return 0;
}
