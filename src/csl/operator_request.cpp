#include "csl/operator_request.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "csl/agent_registry.h"
#include "csl/i18n_message.h"
#include "csl/i18n_translator.h"
#include "csl/message_ids.h"
#include "platform/named_event.h"

namespace csl {
namespace {

constexpr const char* kAnswerEvent = "OperResult";
constexpr const char* kTerminateEvent = "Terminate";

// The process's terminal: line input echoed by the terminal, keys read with
// echo and line buffering off.
class TerminalConsole : public OperatorConsole {
 public:
  bool ReadLine(std::string& line, size_t limit) override {
    std::vector<char> buffer(limit + 2);
    if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), stdin) == nullptr) return false;
    line = buffer.data();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.size() > limit) line.resize(limit);
    return true;
  }
  int ReadKey() override {
    std::fflush(stdout);
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
      termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    unsigned char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? c : -1;
  }
  void Write(const std::string& text) override {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
};

std::mutex g_mutex;
OperatorRequestChannelFactory g_factory;
OperatorConsole* g_console = nullptr;

OperatorConsole& console() {
  static TerminalConsole terminal;
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_console != nullptr ? *g_console : terminal;
}

std::unique_ptr<OperatorRequestChannel> makeChannel(const OperatorRequestConnection& connection) {
  OperatorRequestChannelFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    factory = g_factory;
  }
  // Null when no client is installed: the request then fails as "no
  // service".
  if (!factory) return nullptr;
  return factory(connection);
}

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "Global\Wyv-<name>-<number>", at most 63 characters; "" when longer.
std::string globalEventName(const char* name, unsigned int number) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "Global\\Wyv-%s-%u",
                              name != nullptr ? name : "", number);
  return n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer) : std::string();
}

// This process's terminate event, held open for the life of the process so
// a stop request reaches a waiting operator request.
platform::NamedEvent* terminateEvent() {
  static std::unique_ptr<platform::NamedEvent> event = platform::NamedEvent::Create(
      globalEventName(kTerminateEvent, static_cast<unsigned>(getpid())));
  return event.get();
}

// Waits for the answer event or this process's terminate event.
int waitForAnswer(platform::NamedEvent& answer) {
  platform::NamedEvent* terminate = terminateEvent();
  const int which = platform::WaitForNamedEvents({&answer, terminate}, {true, false}, -1);
  return which == 0 ? 1 : -1;
}

std::string headerText(int kind) {
  static constexpr int kHeaders[] = {msg::kInformationHeader, msg::kQuestionHeader,
                                     msg::kWarningHeader, msg::kErrorHeader};
  return I18NTranslation::defaultStringTranslator().TranslateNumber(kHeaders[kind - 1]);
}

void beep() { console().Write("\a"); }

}  // namespace

void SetOperatorRequestChannelFactory(OperatorRequestChannelFactory factory) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_factory = std::move(factory);
}

void SetOperatorConsole(OperatorConsole* console) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_console = console;
}

}  // namespace csl

std::vector<std::string> splitAnswerList(const char* answers) {
  std::vector<std::string> list;
  if (answers == nullptr) return list;
  const char* p = answers;
  for (;;) {
    while (*p == ' ' || *p == ',') ++p;
    if (*p == '\0') return list;
    const char* end = std::strchr(p, ',');
    if (end == nullptr) end = p + std::strlen(p);
    list.emplace_back(p, end);
    p = end;
  }
}

bool hasNoConsole() {
  {
    std::lock_guard<std::mutex> lock(csl::g_mutex);
    if (csl::g_console != nullptr) return false;
  }
  return isatty(STDIN_FILENO) == 0;
}

int askOperator(int kind, const char* text, const char* answers, int defaultIndex, bool translate) {
  const char* shown = text != nullptr ? text : "";
  if (hasNoConsole()) return sendOperatorRequest(kind, shown, answers, defaultIndex);
  std::string translated;
  if (translate) {
    auto& translator = I18NTranslation::defaultStringTranslator();
    int number = 0;
    int severity = 0;
    translator.TranslateString(shown, number, severity, translated);
    shown = translated.c_str();
  }
  return promptOperatorAtConsole(kind, shown, answers, defaultIndex);
}

int sendOperatorRequest(int kind, const char* text, const char* answers, int defaultIndex) {
  const std::vector<std::string> list = splitAnswerList(answers);
  csl::OperatorRequestConnection connection;
  VSharedString serviceName;
  readAgentRegistryString(kAgentPortName, serviceName, kDefaultAgentPortName);
  int32_t port = 0;
  readAgentRegistryInt(kAgentPortNumber, port, kDefaultAgentPortNumber);
  connection.port = static_cast<uint16_t>(port & 0xFFFF);
  connection.serviceName = serviceName.ToStdString();

  csl::OperatorRequest request;
  request.processId = static_cast<int32_t>(getpid());
  request.requestId = std::rand() & 0x7FFF;
  request.kind = kind;
  request.text = text != nullptr ? text : "";
  request.answers = answers != nullptr ? answers : "";
  request.defaultIndex = defaultIndex;

  const auto fail = [] {
    I18NMessage::LogMessage(msg::kOperatorRequestFailed, "SYST", 3);
    return -1;
  };
  // The answer event exists before the request leaves, so an early answer
  // is kept until the wait.
  const std::unique_ptr<platform::NamedEvent> answerEvent = platform::NamedEvent::Create(
      csl::globalEventName(csl::kAnswerEvent, static_cast<unsigned>(request.processId)));
  if (!answerEvent) return fail();
  std::unique_ptr<csl::OperatorRequestChannel> channel = csl::makeChannel(connection);
  if (!channel || channel->Connect() <= 0) return fail();
  if (channel->SetOperatorRequest(request) <= 0) return fail();
  channel->Disconnect();
  if (csl::waitForAnswer(*answerEvent) != 1) return fail();

  std::string answer;
  if (channel->Connect() > 0) {
    if (channel->GetOperatorResult(request.processId, answer) < 0) answer.clear();
    answer = csl::upperCase(answer);
    channel->Disconnect();
  }
  if (list.empty()) return 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (csl::upperCase(list[i]) == answer) return static_cast<int>(i);
  }
  return fail();
}

int promptOperatorAtConsole(int kind, const char* text, const char* answers, int defaultIndex) {
  std::vector<std::string> list = splitAnswerList(answers);
  for (std::string& answer : list) answer = csl::upperCase(answer);
  const int count = static_cast<int>(list.size());
  std::string prompt = std::string("*** ") + (text != nullptr ? text : "");
  if (!list.empty()) {
    prompt += " (";
    for (int i = 0; i < count; ++i) prompt += (i > 0 ? ", " : "") + list[static_cast<size_t>(i)];
    prompt += ")";
    if (defaultIndex >= 0 && defaultIndex < count)
      prompt += " [" + list[static_cast<size_t>(defaultIndex)] + "]";
  }
  prompt += ":";
  for (;;) {
    char buffer[255];
    if (askConsoleAnswer(kind, buffer, sizeof buffer, prompt.c_str()) == 0) return defaultIndex;
    const std::string typed = csl::upperCase(buffer);
    bool ambiguous = false;
    if (typed[0] == '\r' || typed[0] == '\n') {
      if (defaultIndex >= 0 && defaultIndex < count) return defaultIndex;
    } else if (list.empty()) {
      return 0;
    } else {
      int matches = 0;
      int last = -1;
      for (int i = 0; i < count; ++i) {
        const std::string& answer = list[static_cast<size_t>(i)];
        if (answer.compare(0, typed.size(), typed) != 0) continue;
        if (answer.size() == typed.size()) return i;
        ++matches;
        last = i;
      }
      if (matches == 1) return last;
      ambiguous = matches > 1;
    }
    auto& out = csl::console();
    out.Write("\n* " + csl::headerText(4) + "\n");
    out.Write(ambiguous ? "Response to operator request was ambiguous, try again."
                        : "Response to operator request was invalid, try again.");
    out.Write("\n" + I18NTranslation::defaultStringTranslator().TranslateNumber(msg::kPressAnyKey));
    out.ReadKey();
  }
}

int askConsoleAnswer(int kind, char* buffer, int size, const char* prompt) {
  auto& out = csl::console();
  if (kind >= 1 && kind <= 4) out.Write("\n* " + csl::headerText(kind) + "\n");
  if (buffer != nullptr) return readConsoleLine(buffer, size, prompt, "u") > 0 ? 1 : 0;
  out.Write(std::string(prompt != nullptr ? prompt : "") + "\n" +
            I18NTranslation::defaultStringTranslator().TranslateNumber(msg::kPressAnyKey));
  out.ReadKey();
  return 1;
}

int readConsoleLine(char* buffer, int size, const char* prompt, const char* options) {
  if (buffer == nullptr || size < 1) return -1;
  buffer[0] = '\0';
  bool noEcho = false;
  bool password = false;
  bool upper = false;
  for (const char* o = options != nullptr ? options : ""; *o != '\0'; ++o) {
    switch (std::toupper(static_cast<unsigned char>(*o))) {
      case 'N':
        noEcho = true;
        break;
      case 'P':
        password = true;
        break;
      case 'U':
        upper = true;
        break;
      default:
        return -1;
    }
  }
  auto& console = csl::console();
  console.Write(std::string("\r") + (prompt != nullptr ? prompt : ""));
  const size_t limit = static_cast<size_t>(size) - 1;
  std::string text;
  if (!noEcho && !password) {
    if (!console.ReadLine(text, limit)) text.clear();
  } else {
    for (;;) {
      const int key = console.ReadKey();
      if (key < 0 || key == '\r' || key == '\n') {
        console.Write("\n");
        break;
      }
      if (key >= 0x20 && key <= 0x7E) {
        if (text.size() < limit) {
          text += static_cast<char>(key);
          if (password) console.Write("*");
        } else {
          csl::beep();
        }
      } else if (key == 0x08 || key == 0x7F) {
        if (text.empty()) {
          csl::beep();
        } else {
          text.pop_back();
          if (password) console.Write("#");
        }
      } else {
        csl::beep();
      }
    }
  }
  if (upper) text = csl::upperCase(text);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int signalGlobalEvent(const char* name, unsigned int number) {
  const std::string event = csl::globalEventName(name, number);
  return !event.empty() && platform::SetNamedEvent(event) == 0 ? 1 : -1;
}

int waitGlobalEvent(unsigned int number) {
  const std::unique_ptr<platform::NamedEvent> event =
      platform::NamedEvent::Create(csl::globalEventName(csl::kAnswerEvent, number));
  return event ? csl::waitForAnswer(*event) : -1;
}
