#include "csl/i18n_message.h"

#include <atomic>
#include <cstdio>
#include <sstream>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/message_stamp.h"
#include "csl/system_error_text.h"
#include "csl/v_error.h"
#include "csl/xml_text.h"

namespace I18NMessage {
namespace {

std::atomic<Logger*> g_logger{nullptr};
thread_local Logger* t_override = nullptr;

std::string trimBlanks(const std::string& text) {
  const char* set = " \t\r\n";
  const size_t first = text.find_first_not_of(set);
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

template <class T>
std::string decimal(T value) {
  std::ostringstream out;
  out << std::dec << value;
  return out.str();
}

void appendAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += csl::xmlEscapeAttribute(value);
  out += '"';
}

void appendHeader(std::string& out, const Message& m, const VDateTime& time) {
  out += "<M ID=\"";
  out += std::to_string(m.GetNumber());
  out += '"';
  if (!m.GetOrigin().empty()) appendAttribute(out, "O", m.GetOrigin());
  if (!m.GetFacility().empty()) appendAttribute(out, "C", m.GetFacility());
  appendAttribute(out, "S", std::string(1, severityLetter(m.GetSeverity())));
  appendAttribute(out, "T", time.ToIsoString());
  if (!m.GetUser().empty()) appendAttribute(out, "U", m.GetUser());
  if (!m.GetFunction().empty()) appendAttribute(out, "F", m.GetFunction());
  out += '>';
}

void appendParameters(std::string& out, const Message& m) {
  if (m.GetParameters().empty()) return;
  out += "<PS>";
  // Every parameter is written in the base form, whatever it was built as.
  for (const Parameter& p : m.GetParameters()) out += p.Parameter::Serialize();
  out += "</PS>";
}

void appendChildren(std::string& out, const Message& m) {
  if (m.GetChildren().empty()) return;
  out += "<MS>";
  for (const Message& child : m.GetChildren()) out += child.Serialize();
  out += "</MS>";
}

// One string grown in place: the log writers format a message on every
// management call.
std::string textAt(const Message& m, const VDateTime& time, const char* end) {
  std::string out;
  out.reserve(256);
  appendHeader(out, m, time);
  appendParameters(out, m);
  appendChildren(out, m);
  out += end;
  return out;
}

}  // namespace

// --- Parameter ---------------------------------------------------------

Parameter::Parameter() = default;
Parameter::Parameter(const char* text) : m_text(text == nullptr ? "" : text) {}
Parameter::Parameter(const std::string& text) : m_text(text) {}
Parameter::Parameter(const VDateTime& value)
    : m_type(kParamDateTime), m_text(value.ToIsoString()) {}
Parameter::Parameter(int value) : m_type(kParamNumber), m_text(decimal(value)) {}
Parameter::Parameter(long value) : m_type(kParamNumber), m_text(decimal(value)) {}
Parameter::Parameter(unsigned int value) : m_type(kParamNumber), m_text(decimal(value)) {}
Parameter::Parameter(unsigned long value) : m_type(kParamNumber), m_text(decimal(value)) {}
Parameter::Parameter(unsigned long long value) : m_type(kParamNumber64), m_text(decimal(value)) {}
Parameter::Parameter(int type, const std::string& text) : m_type(type), m_text(text) {}

Parameter::Parameter(const Parameter& other)
    : StringContainer(other),
      m_type(other.m_type),
      m_text(other.m_text),
      m_message(other.m_message != nullptr ? new Message(*other.m_message) : nullptr) {}

Parameter& Parameter::operator=(const Parameter& other) {
  if (this == &other) return *this;
  Message* copy = other.m_message != nullptr ? new Message(*other.m_message) : nullptr;
  delete m_message;
  m_message = copy;
  m_type = other.m_type;
  m_text = other.m_text;
  return *this;
}

Parameter::Parameter(Parameter&& other) noexcept
    : StringContainer(other),
      m_type(other.m_type),
      m_text(std::move(other.m_text)),
      m_message(other.m_message) {
  other.m_message = nullptr;
}

Parameter& Parameter::operator=(Parameter&& other) noexcept {
  if (this == &other) return *this;
  delete m_message;
  m_message = other.m_message;
  other.m_message = nullptr;
  m_type = other.m_type;
  m_text = std::move(other.m_text);
  return *this;
}

Parameter::~Parameter() { delete m_message; }

void Parameter::AdoptMessage(Message* message) {
  if (message == m_message) return;
  delete m_message;
  m_message = message;
}

void Parameter::SetMessage(const Message* message) {
  Message* copy = message != nullptr ? new Message(*message) : nullptr;
  delete m_message;
  m_message = copy;
}

std::string Parameter::Serialize() const {
  std::string out = "<P T=\"" + std::to_string(m_type) + "\">";
  if (m_message != nullptr) {
    out += m_message->Serialize();
  } else {
    out += csl::xmlEscapeText(trimBlanks(m_text));
  }
  out += "</P>";
  return out;
}

DBParameter::DBParameter(int id) : Parameter(kParamMessageId, decimal(id)) {}

MessageParameter::MessageParameter(const Message& message) : Parameter(kParamMessage, "") {
  SetMessage(&message);
}

MessageParameter::MessageParameter(const VError* error) : Parameter(kParamMessage, "") {
  const auto* i18n = dynamic_cast<const VI18NError*>(error);
  if (i18n == nullptr) return;
  if (i18n->HasMessage()) {
    SetMessage(i18n->GetMessage());
  } else {
    m_type = kParamText;
    m_text = i18n->GetStringArg().ToStdString();
  }
}

std::string MessageParameter::Serialize() const {
  if (m_message == nullptr) return "";
  return "<P T=\"6\">" + m_message->ToString() + "</P>";
}

// --- Loggers -----------------------------------------------------------

int Logger::Log(const std::string& text, int severity, int flags) {
  (void)text;
  (void)flags;
  return severity >= m_minimumSeverity ? 1 : 0;
}

int FileLogger::Log(const std::string& text, int severity, int flags) {
  (void)text;
  (void)severity;
  (void)flags;
  (void)m_output;
  return 1;
}

Logger* SetGlobalLogger(Logger* logger) { return g_logger.exchange(logger); }
Logger* GetGlobalLogger() { return g_logger.load(); }

ThreadLoggerOverride::ThreadLoggerOverride(Logger* logger) : m_previous(t_override) {
  t_override = logger;
}
ThreadLoggerOverride::~ThreadLoggerOverride() { t_override = m_previous; }

Logger* CurrentLogger() { return t_override != nullptr ? t_override : g_logger.load(); }

// --- Message -----------------------------------------------------------

Message::Message() = default;

Message::Message(int number) : m_number(number), m_facility("NONE") {}

Message::Message(int number, Parameter p1) : Message(number) { m_parameters = {p1}; }
Message::Message(int number, Parameter p1, Parameter p2) : Message(number) {
  m_parameters = {p1, p2};
}
Message::Message(int number, Parameter p1, Parameter p2, Parameter p3) : Message(number) {
  m_parameters = {p1, p2, p3};
}
Message::Message(int number, Parameter p1, Parameter p2, Parameter p3, Parameter p4)
    : Message(number) {
  m_parameters = {p1, p2, p3, p4};
}

Message::Message(int number, const std::string& facility, int severity)
    : m_number(number), m_facility(facility), m_severity(severity) {}
Message::Message(int number, const std::string& facility, int severity, Parameter p1)
    : Message(number, facility, severity) {
  m_parameters = {p1};
}
Message::Message(int number, const std::string& facility, int severity, Parameter p1, Parameter p2)
    : Message(number, facility, severity) {
  m_parameters = {p1, p2};
}
Message::Message(int number, const std::string& facility, int severity, Parameter p1, Parameter p2,
                 Parameter p3)
    : Message(number, facility, severity) {
  m_parameters = {p1, p2, p3};
}
Message::Message(int number, const std::string& facility, int severity, Parameter p1, Parameter p2,
                 Parameter p3, Parameter p4)
    : Message(number, facility, severity) {
  m_parameters = {p1, p2, p3, p4};
}

Message::Message(int number, int severity, Parameter p1) : Message(number, "NONE", severity) {
  m_parameters = {p1};
}
Message::Message(int number, int severity, Parameter p1, Parameter p2)
    : Message(number, "NONE", severity) {
  m_parameters = {p1, p2};
}
Message::Message(int number, int severity, Parameter p1, Parameter p2, Parameter p3, Parameter p4)
    : Message(number, "NONE", severity) {
  m_parameters = {p1, p2, p3, p4};
}

// The time is taken over directly: a copy never reads the clock.
Message::Message(const Message* source)
    : m_time(source != nullptr ? VDateTime(source->m_time.m_time) : VDateTime()) {
  CopyFrom(source);
}

Message::Message(const Message& other) : StringContainer(other), m_time(other.m_time.m_time) {
  CopyFrom(&other);
}

Message& Message::operator=(const Message& other) {
  CopyFrom(&other);
  return *this;
}

Message::~Message() = default;

void Message::CopyFrom(const Message* source) {
  if (source == nullptr || source == this) return;
  m_number = source->m_number;
  m_origin = source->m_origin;
  m_facility = source->m_facility;
  m_severity = source->m_severity;
  m_user = source->m_user;
  m_function = source->m_function;
  m_time = VDateTime(source->m_time.m_time);
  m_children = source->m_children;
  m_parameters = source->m_parameters;
}

bool Message::operator==(const Message& other) const {
  if (m_number != other.m_number || m_facility != other.m_facility ||
      m_severity != other.m_severity || m_user != other.m_user || m_function != other.m_function ||
      m_parameters.size() != other.m_parameters.size()) {
    return false;
  }
  for (size_t i = 0; i < m_parameters.size(); ++i) {
    if (m_parameters[i].GetType() != other.m_parameters[i].GetType() ||
        m_parameters[i].GetText() != other.m_parameters[i].GetText()) {
      return false;
    }
  }
  return true;
}

void Message::InsertParameter(const Parameter& parameter) {
  m_parameters.insert(m_parameters.begin(), parameter);
}
void Message::AddParameter(const std::string& text) { m_parameters.emplace_back(text); }
void Message::AddParameter(const char* text) { m_parameters.emplace_back(text); }
void Message::AddParameter(int value) { m_parameters.emplace_back(value); }
void Message::AddParameter(const Parameter& parameter) { m_parameters.push_back(parameter); }
void Message::AddChild(const Message& child) { m_children.push_back(child); }

std::string Message::CreateMessageHeader() const {
  std::string out;
  appendHeader(out, *this, m_time);
  return out;
}

std::string Message::CreateParameterElement() const {
  std::string out;
  appendParameters(out, *this);
  return out;
}

std::string Message::CreateChildMsgElement() const {
  std::string out;
  appendChildren(out, *this);
  return out;
}

std::string Message::Serialize() const { return textAt(*this, m_time, "</M>"); }

std::string Message::ToString() const {
  std::string out = Serialize();
  out += '\n';
  return out;
}

std::string ToStringAt(const Message& message, const VDateTime& time) {
  return textAt(message, time, "</M>\n");
}

const char* Message::GetText() {
  m_cachedText = ToString();
  return m_cachedText.c_str();
}

int Message::Log(Logger* logger) {
  Logger* sink = logger != nullptr ? logger : CurrentLogger();
  if (sink != nullptr) return sink->Log(GetText(), m_severity, 0);
  FileLogger fallback;
  return fallback.Log(GetText(), m_severity, 0);
}

// --- Free operations ---------------------------------------------------

int log_if_set(Message& message) {
  Logger* logger = CurrentLogger();
  if (logger == nullptr) return 0;
  try {
    return message.Log(logger);
  } catch (...) {
    try {
      std::fprintf(stderr, "Message cannot be logged%s", message.ToString().c_str());
    } catch (...) {
    }
    return 0;
  }
}

int LogMessage(int number, const std::string& facility, int severity) {
  try {
    Message m(number, facility, severity);
    return log_if_set(m);
  } catch (...) {
    return 0;
  }
}

int LogMessage(int number, const std::string& facility, int severity, Parameter p1) {
  try {
    Message m(number, facility, severity, p1);
    return log_if_set(m);
  } catch (...) {
    return 0;
  }
}

int LogMessage(int number, const std::string& facility, int severity, Parameter p1, Parameter p2) {
  try {
    Message m(number, facility, severity, p1, p2);
    return log_if_set(m);
  } catch (...) {
    return 0;
  }
}

int LogMessage(int number, const std::string& facility, int severity, Parameter p1, Parameter p2,
               Parameter p3) {
  try {
    Message m(number, facility, severity, p1, p2, p3);
    return log_if_set(m);
  } catch (...) {
    return 0;
  }
}

int LogSystemError(const std::string& facility, unsigned int code) {
  try {
    return LogMessage(msg::kSystemError, facility, 3, Parameter(csl::systemErrorText(code)));
  } catch (...) {
    return 0;
  }
}

}  // namespace I18NMessage

char severityLetter(int severity) {
  static constexpr char kLetters[] = "DIWEFS";
  return severity >= 0 && severity <= 5 ? kLetters[severity] : 'I';
}

int severityFromLetter(char letter) {
  switch (letter) {
    case 'D':
      return 0;
    case 'W':
      return 2;
    case 'E':
      return 3;
    case 'F':
      return 4;
    case 'S':
      return 5;
    default:
      return 1;
  }
}

int severityFromText(const char* text) { return text == nullptr ? 1 : severityFromLetter(text[0]); }

namespace {
std::string textOf(I18NMessage::Message&& m) { return m.ToString(); }
I18NMessage::Message plain(int number) {
  I18NMessage::Message m;
  m.SetNumber(number);
  return m;
}
}  // namespace

std::string messageText(int number) { return textOf(plain(number)); }

std::string messageText(int number, I18NMessage::Parameter p1) {
  I18NMessage::Message m = plain(number);
  m.AddParameter(p1);
  return textOf(std::move(m));
}

std::string messageText(int number, I18NMessage::Parameter p1, I18NMessage::Parameter p2) {
  I18NMessage::Message m = plain(number);
  m.AddParameter(p1);
  m.AddParameter(p2);
  return textOf(std::move(m));
}

std::string messageText(int number, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                        I18NMessage::Parameter p3) {
  I18NMessage::Message m = plain(number);
  m.AddParameter(p1);
  m.AddParameter(p2);
  m.AddParameter(p3);
  return textOf(std::move(m));
}

int appendCounterMessages(const CounterBlock& block, int facility,
                          std::vector<I18NMessage::Message>* list) {
  if (list == nullptr) return 0;
  const char* tag = GetFacilityName(facility);
  for (int slot = 0; slot < 32; ++slot) {
    if (block.messageNumbers[slot] <= 0) continue;
    list->emplace_back(
        block.messageNumbers[slot], tag, 1,
        I18NMessage::Parameter(static_cast<unsigned long long>(block.counters[slot])));
  }
  return 1;
}

std::string formatDouble(double value) {
  std::ostringstream out;
  out << std::dec << value;
  return out.str();
}
