#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Operator requests: a text and a comma-separated answer list put to the
// person who looks after the agent; the result is the chosen answer's index,
// or -1 when no answer was obtained. Without a console the request goes to
// the local operator-request service and the answer comes back through the
// process's "OperResult" event; with one, it is a prompt on the console.
namespace csl {

// Where the local operator-request service listens.
struct OperatorRequestConnection {
  std::string host = "127.0.0.1";
  std::string protocol = "tcp";
  uint16_t port = 0;
  // Used when the port is 0.
  std::string serviceName;
};

struct OperatorRequest {
  int32_t processId = 0;
  int32_t requestId = 0;
  int32_t kind = 0;
  std::string text;
  // The answer list as given, not split.
  std::string answers;
  int32_t defaultIndex = 0;
  int32_t reserved = 0;
};

// The client of the operator-request service; one per request, used on one
// thread. The channel logs its own call failures.
class OperatorRequestChannel {
 public:
  virtual ~OperatorRequestChannel() = default;
  // Above 0 when connected.
  virtual int Connect() = 0;
  virtual void Disconnect() = 0;
  // The service's result (above 0: accepted), or -1 when the call failed.
  virtual int SetOperatorRequest(const OperatorRequest& request) = 0;
  // The reply number with the answer held for the process, or -1.
  virtual int GetOperatorResult(int32_t processId, std::string& answer) = 0;
};

using OperatorRequestChannelFactory =
    std::function<std::unique_ptr<OperatorRequestChannel>(const OperatorRequestConnection&)>;
// Installs the client the vault layer provides; without one (null, the
// start value) every request fails as "no service" (SYST 4772).
void SetOperatorRequestChannelFactory(OperatorRequestChannelFactory factory);

// The console of the operator dialogue.
class OperatorConsole {
 public:
  virtual ~OperatorConsole() = default;
  // One line without its line break, at most `limit` bytes; false at the
  // end of input.
  virtual bool ReadLine(std::string& line, size_t limit) = 0;
  // One key without echo; -1 at the end of input.
  virtual int ReadKey() = 0;
  virtual void Write(const std::string& text) = 0;
};
// Null (the start value): the process's terminal. The console must outlive
// its use.
void SetOperatorConsole(OperatorConsole* console);

}  // namespace csl

// The answers of a list: blanks and commas before each are skipped; an
// answer runs to the next comma and keeps its inner and trailing blanks.
std::vector<std::string> splitAnswerList(const char* answers);

// True when the process has no console (then requests go to the service).
bool hasNoConsole();
int askOperator(int kind, const char* text, const char* answers, int defaultIndex, bool translate);
int sendOperatorRequest(int kind, const char* text, const char* answers, int defaultIndex);
int promptOperatorAtConsole(int kind, const char* text, const char* answers, int defaultIndex);
// 1 answered, 0 empty answer; without a buffer shows the prompt and waits
// for a key.
int askConsoleAnswer(int kind, char* buffer, int size, const char* prompt);
// Options: N no echo, P echo '*', U upper case (any letter case). The text's
// length, or -1 for a size below 1 or an unknown option.
int readConsoleLine(char* buffer, int size, const char* prompt, const char* options);

// Sets the event "Global\Wyv-<name>-<number>" that another process waits on:
// 1, or -1 when no process holds it.
int signalGlobalEvent(const char* name, unsigned int number);
// Waits for "OperResult" of that number (or this process's "Terminate"):
// 1 when set, -1 on failure or termination.
int waitGlobalEvent(unsigned int number);
