#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "csl/v_date_time.h"
#include "csl/v_object.h"

class VError;

namespace I18NMessage {

class Message;

// Parameter types.
inline constexpr int kParamText = 0;
inline constexpr int kParamDateTime = 1;
inline constexpr int kParamNumber = 3;
inline constexpr int kParamMessageId = 5;
inline constexpr int kParamMessage = 6;
inline constexpr int kParamNumber64 = 7;

// A typed value for one placeholder of a catalogue text. Copies are deep:
// a nested message (type 6) is owned and copied with the parameter.
//
// On this platform `unsigned long` is 64 bits and keeps its whole value as a
// number (type 3); a 64-bit number parameter (type 7) is made from
// `unsigned long long`.
class Parameter : public StringContainer {
 public:
  Parameter();
  Parameter(const char* text);          // NOLINT: implicit, as callers pass texts
  Parameter(const std::string& text);   // NOLINT
  Parameter(const VDateTime& value);    // NOLINT
  Parameter(int value);                 // NOLINT
  Parameter(long value);                // NOLINT
  Parameter(unsigned int value);        // NOLINT
  Parameter(unsigned long value);       // NOLINT
  Parameter(unsigned long long value);  // NOLINT
  Parameter(int type, const std::string& text);
  Parameter(const Parameter& other);
  Parameter& operator=(const Parameter& other);
  // Moves take the nested message over without copying it.
  Parameter(Parameter&& other) noexcept;
  Parameter& operator=(Parameter&& other) noexcept;
  ~Parameter() override;

  int GetType() const { return m_type; }
  void SetType(int type) { m_type = type; }
  const std::string& GetText() const { return m_text; }
  void SetText(const std::string& text) { m_text = text; }
  // The nested message (type 6), or null.
  const Message* GetMessage() const { return m_message; }
  Message* GetMessage() { return m_message; }
  // Replaces the nested message by a deep copy (null: none).
  void SetMessage(const Message* message);
  // Replaces the nested message by the given one, which the parameter then
  // owns (null: none).
  void AdoptMessage(Message* message);

  // The P element.
  std::string Serialize() const override;

 protected:
  int m_type = kParamText;
  std::string m_text;
  Message* m_message = nullptr;
};

// A message id to be resolved to a catalogue text (type 5).
class DBParameter : public Parameter {
 public:
  explicit DBParameter(int id);
};

// A nested message (type 6).
class MessageParameter : public Parameter {
 public:
  explicit MessageParameter(const Message& message);
  // The error's message; its string argument when it has none; an empty
  // type-6 parameter for null or a plain error.
  explicit MessageParameter(const VError* error);

  // Alone (not inside a message): empty without a nested message, else the
  // nested message's text form with its line feed inside a P element.
  std::string Serialize() const override;
};

// A message sink. Implementations must accept calls from any thread.
class Logger {
 public:
  explicit Logger(int minimumSeverity = 0) : m_minimumSeverity(minimumSeverity) {}
  virtual ~Logger() = default;
  // The text form of one message (with its line feed), the severity code and
  // flags; 1 accepted, 0 failed. The base only answers whether the severity
  // reaches the minimum.
  virtual int Log(const std::string& text, int severity, int flags);

  int m_minimumSeverity;
};

// Destination of the older code's log set; that log set is never opened in
// this system, so an output only marks "log here instead".
class LogOutput {
 public:
  virtual ~LogOutput() = default;
};

// The sink of last resort: accepts every message and writes nothing.
class FileLogger : public Logger {
 public:
  explicit FileLogger(LogOutput* output = nullptr, int minimumSeverity = 1)
      : Logger(minimumSeverity), m_output(output) {}
  int Log(const std::string& text, int severity, int flags) override;

 private:
  LogOutput* m_output;
};

// The process-wide logger (null at start). The pointer is atomic; whoever
// installs a logger keeps it alive until every thread that may log has
// stopped, and only then clears it. Returns the previous logger.
Logger* SetGlobalLogger(Logger* logger);
Logger* GetGlobalLogger();

// While alive, messages logged on the calling thread without an explicit
// logger go to the given logger instead of the process-wide one.
class ThreadLoggerOverride {
 public:
  explicit ThreadLoggerOverride(Logger* logger);
  ~ThreadLoggerOverride();
  ThreadLoggerOverride(const ThreadLoggerOverride&) = delete;
  ThreadLoggerOverride& operator=(const ThreadLoggerOverride&) = delete;

 private:
  Logger* m_previous;
};

// The logger used for this thread: its override, else the process-wide one.
Logger* CurrentLogger();

// An internationalised message: number, facility tag, severity, creation
// time, typed parameters, child messages and three descriptive texts. A
// plain value: copies are deep; not shared between threads.
class Message : public StringContainer {
 public:
  Message();
  explicit Message(int number);
  Message(int number, Parameter p1);
  Message(int number, Parameter p1, Parameter p2);
  Message(int number, Parameter p1, Parameter p2, Parameter p3);
  Message(int number, Parameter p1, Parameter p2, Parameter p3, Parameter p4);
  Message(int number, const std::string& facility, int severity);
  Message(int number, const std::string& facility, int severity, Parameter p1);
  Message(int number, const std::string& facility, int severity, Parameter p1, Parameter p2);
  Message(int number, const std::string& facility, int severity, Parameter p1, Parameter p2,
          Parameter p3);
  Message(int number, const std::string& facility, int severity, Parameter p1, Parameter p2,
          Parameter p3, Parameter p4);
  Message(int number, int severity, Parameter p1);
  Message(int number, int severity, Parameter p1, Parameter p2);
  Message(int number, int severity, Parameter p1, Parameter p2, Parameter p3, Parameter p4);
  // An unsigned or long second argument followed by parameters would
  // silently become the severity: wrap it in `Parameter(...)`.
  template <class T, class P1, class... Rest,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, int>, int> = 0>
  Message(int number, T severity, P1&& p1, Rest&&... rest) = delete;
  // A copy of the source (which must not be null).
  explicit Message(const Message* source);
  Message(const Message& other);
  Message& operator=(const Message& other);
  ~Message() override;

  // The text form followed by "\n".
  virtual std::string ToString() const;
  // The same text, kept in the message; valid until the next call or the
  // message's destruction.
  virtual const char* GetText();
  // The text form without line feed.
  std::string Serialize() const override;

  std::string CreateMessageHeader() const;
  std::string CreateParameterElement() const;
  std::string CreateChildMsgElement() const;

  // Deep copy of everything but the resolved and cached texts; nothing for
  // null or itself.
  void CopyFrom(const Message* source);
  // Number, facility, severity, user, function and the parameters' types and
  // texts; origin, time, children and nested messages are not compared.
  bool operator==(const Message& other) const;
  bool operator!=(const Message& other) const { return !(*this == other); }

  void InsertParameter(const Parameter& parameter);
  void AddParameter(const std::string& text);
  void AddParameter(const char* text);
  void AddParameter(int value);
  void AddParameter(const Parameter& parameter);
  void AddChild(const Message& child);

  // Logs through the given logger, else this thread's, else a file logger
  // that writes nothing; returns the logger's result.
  int Log(Logger* logger = nullptr);

  int GetNumber() const { return m_number; }
  void SetNumber(int number) { m_number = number; }
  const std::string& GetOrigin() const { return m_origin; }
  void SetOrigin(const std::string& origin) { m_origin = origin; }
  const std::string& GetFacility() const { return m_facility; }
  void SetFacility(const std::string& facility) { m_facility = facility; }
  int GetSeverity() const { return m_severity; }
  void SetSeverity(int severity) { m_severity = severity; }
  const VDateTime& GetTime() const { return m_time; }
  void SetTime(const VDateTime& time) { m_time = time; }
  const std::string& GetUser() const { return m_user; }
  void SetUser(const std::string& user) { m_user = user; }
  const std::string& GetFunction() const { return m_function; }
  void SetFunction(const std::string& function) { m_function = function; }
  const std::vector<Parameter>& GetParameters() const { return m_parameters; }
  std::vector<Parameter>& GetParameters() { return m_parameters; }
  const std::vector<Message>& GetChildren() const { return m_children; }
  std::vector<Message>& GetChildren() { return m_children; }

  // Set by the translation layer when it resolved the message.
  const std::string& GetResolvedText() const { return m_resolvedText; }
  bool IsResolved() const { return m_resolved; }
  void SetResolvedText(const std::string& text) {
    m_resolvedText = text;
    m_resolved = true;
  }

 private:
  int m_number = 0;
  std::string m_origin;
  std::string m_facility;
  int m_severity = 1;
  VDateTime m_time;
  std::vector<Message> m_children;
  std::vector<Parameter> m_parameters;
  std::string m_user;
  std::string m_function;
  std::string m_resolvedText;
  bool m_resolved = false;
  std::string m_cachedText;
};

// Logs through this thread's logger when one is set (else drops it and
// answers 0). Never throws.
int log_if_set(Message& message);

int LogMessage(int number, const std::string& facility, int severity);
int LogMessage(int number, const std::string& facility, int severity, Parameter p1);
int LogMessage(int number, const std::string& facility, int severity, Parameter p1, Parameter p2);
int LogMessage(int number, const std::string& facility, int severity, Parameter p1, Parameter p2,
               Parameter p3);

// Message 4101 of the facility, severity E, with the system text of the code.
int LogSystemError(const std::string& facility, unsigned int code);

}  // namespace I18NMessage

// Severity codes 0..5 and their letters D I W E F S.
char severityLetter(int severity);
int severityFromLetter(char letter);
int severityFromText(const char* text);

// The text form (with line feed) of a message with that number and
// parameters, empty facility and severity I.
std::string messageText(int number);
std::string messageText(int number, I18NMessage::Parameter p1);
std::string messageText(int number, I18NMessage::Parameter p1, I18NMessage::Parameter p2);
std::string messageText(int number, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                        I18NMessage::Parameter p3);

// 32 counters followed by the 32 message numbers that report them.
struct CounterBlock {
  uint64_t counters[32];
  int32_t messageNumbers[32];
};
// Appends one message (severity I, one 64-bit parameter) per slot whose
// message number is above 0. 0 without doing anything for a null list.
int appendCounterMessages(const CounterBlock& block, int facility,
                          std::vector<I18NMessage::Message>* list);

// The value as a default output stream writes it (six significant digits).
std::string formatDouble(double value);
