#include "csl/v_error.h"

#include <cstdio>
#include <optional>

#include "csl/facility.h"
#include "csl/i18n_translator.h"
#include "csl/message_ids.h"
#include "csl/operator_request.h"
#include "csl/ov_trace.h"
#include "csl/system_error_text.h"
#include "platform/event_log.h"

namespace {

std::string sourceBeforeSlash(const char* sourceName) {
  std::string source = sourceName == nullptr ? "" : sourceName;
  const size_t slash = source.find('/');
  if (slash != std::string::npos) source.resize(slash);
  return source;
}

platform::EventType typeFromSeverity(int severity) {
  if (severity == 1 || severity == 5) return platform::EventType::Information;
  return severity == 2 ? platform::EventType::Warning : platform::EventType::Error;
}

// Carriage returns become blanks, line feeds go.
std::string joinLines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += ' ';
    else if (c != '\n')
      out += c;
  }
  return out;
}

int severityOrError(const I18NMessage::Message* m) { return m != nullptr ? m->GetSeverity() : 3; }

// Logs a message of an error chain; a failing sink never stops the caller.
void logQuietly(I18NMessage::Message& message) {
  try {
    message.Log(nullptr);
  } catch (...) {
    std::fprintf(stderr, "Message cannot be logged%s", message.ToString().c_str());
  }
}

}  // namespace

// --- VError --------------------------------------------------------------

VError::VError() = default;

VError::VError(const VError* source) : VError() { VError::Assign(source); }

VError::VError(const VError& other) : VObject(other) { VError::Assign(&other); }

VError::~VError() { delete m_inner; }

VError& VError::operator=(const VError& other) {
  Assign(&other);
  return *this;
}

int VError::Compare(const VObject* other) const {
  (void)other;
  return 0;
}

bool VError::IsSet() const {
  if (m_errorValue != 0) return true;
  if (m_hasStringArg) {
    const auto first = static_cast<unsigned char>(m_stringArg.c_str()[0]);
    return first >= 1 && first <= 127;
  }
  return m_intArg != 0;
}

int VError::GetErrVal() const { return m_errorValue; }

void VError::Assign(const VError* source) {
  if (source == nullptr || source == this) return;
  m_facility = source->m_facility;
  m_errorValue = source->m_errorValue;
  m_intArg = source->m_intArg;
  m_stringArg = source->m_stringArg;
  m_secondText = source->m_secondText;
  m_hasStringArg = source->m_hasStringArg;
  m_secondValue = source->m_secondValue;
  VError* inner = source->m_inner != nullptr ? source->m_inner->Clone() : nullptr;
  delete m_inner;
  m_inner = inner;
}

void VError::SetInnerError(VError* inner) {
  if (inner == m_inner) return;
  delete m_inner;
  m_inner = inner;
}

namespace {

// Collects the messages logged on this thread as translated lines.
class TranslatingCapture : public I18NMessage::Logger {
 public:
  int Log(const std::string& text, int severity, int flags) override {
    (void)severity;
    (void)flags;
    int number = 0;
    int sentSeverity = 0;
    std::string line;
    I18NTranslation::defaultStringTranslator().TranslateString(text, number, sentSeverity, line);
    if (m_firstSeverity < 0) m_firstSeverity = sentSeverity;
    if (!m_text.empty()) m_text += "\r\n";
    m_text += line;
    return 1;
  }
  const std::string& Text() const { return m_text; }
  int FirstSeverity() const { return m_firstSeverity; }

 private:
  std::string m_text;
  int m_firstSeverity = -1;
};

}  // namespace

bool VError::LoggedInsteadOfAsking(I18NMessage::LogOutput* output, std::string* requestText,
                                   int* firstSeverity) {
  if (!hasNoConsole()) {
    Log(output, "");
    return true;
  }
  // The request text is what logging the error would write, translated.
  TranslatingCapture capture;
  {
    I18NMessage::ThreadLoggerOverride scope(&capture);
    Log(nullptr, "");
  }
  *requestText = capture.Text();
  if (firstSeverity != nullptr) *firstSeverity = capture.FirstSeverity();
  return false;
}

int VError::AskOperator(I18NMessage::LogOutput* output, bool byErrorValue) {
  std::string text;
  int severity = -1;
  if (LoggedInsteadOfAsking(output, &text, &severity)) return -1;
  int kind = 4;
  if (byErrorValue) {
    kind = m_errorValue == 1 ? 2 : m_errorValue == 2 ? 3 : 4;
  } else {
    kind = severity == 1 ? 1 : severity == 2 ? 3 : 4;
  }
  return hasNoConsole() ? sendOperatorRequest(kind, text.c_str(), "OK", 0)
                        : promptOperatorAtConsole(kind, text.c_str(), "OK", 0);
}

void VError::ReportToEventLog(const char* sourceName, const void* rawData,
                              unsigned int rawDataSize) {
  (void)rawData;
  (void)rawDataSize;
  const std::string source = sourceBeforeSlash(sourceName);
  std::vector<std::string> strings;
  strings.emplace_back(m_facility == 0 ? "-" : GetFacilityName(m_facility));
  if (m_errorValue == 5) {
    std::string cleaned = joinLines(csl::systemErrorText(static_cast<unsigned int>(m_intArg)));
    if (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
    if (!cleaned.empty() && cleaned.back() == '.') cleaned.pop_back();
    strings.push_back(cleaned);
  } else if (m_hasStringArg) {
    strings.push_back(m_stringArg.ToStdString().substr(0, 255));
  } else {
    strings.push_back(std::to_string(m_intArg));
  }
  // The error value doubles as the severity hint: 1 information, 2 warning.
  const platform::EventType type = m_errorValue == 1   ? platform::EventType::Information
                                   : m_errorValue == 2 ? platform::EventType::Warning
                                                       : platform::EventType::Error;
  try {
    platform::EventLog().Write(
        {source, type, 0, static_cast<std::uint32_t>(m_errorValue), strings});
  } catch (...) {
  }
  if (m_inner != nullptr) m_inner->ReportToEventLog(source.c_str(), nullptr, 0);
}

// --- VI18NError ----------------------------------------------------------

VI18NError::VI18NError() = default;

VI18NError::VI18NError(const VError* source) { VI18NError::Assign(source); }

VI18NError::VI18NError(const I18NMessage::Message* message)
    : m_message(message != nullptr ? new I18NMessage::Message(*message) : nullptr) {}

VI18NError::VI18NError(const VI18NError& other) : VError() { VI18NError::Assign(&other); }

VI18NError::VI18NError(int facility, int number)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), 3)) {}
VI18NError::VI18NError(int facility, int number, Parameter p1)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), 3, p1)) {}
VI18NError::VI18NError(int facility, int number, Parameter p1, Parameter p2)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), 3, p1, p2)) {}
VI18NError::VI18NError(int facility, int number, Parameter p1, Parameter p2, Parameter p3)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), 3, p1, p2, p3)) {}
VI18NError::VI18NError(int facility, int number, Parameter p1, Parameter p2, Parameter p3,
                       Parameter p4)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), 3, p1, p2, p3, p4)) {}
VI18NError::VI18NError(int facility, int number, int severity)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), severity)) {}
VI18NError::VI18NError(int facility, int number, int severity, Parameter p1)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), severity, p1)) {}
VI18NError::VI18NError(int facility, int number, int severity, Parameter p1, Parameter p2)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), severity, p1, p2)) {}
VI18NError::VI18NError(int facility, int number, int severity, Parameter p1, Parameter p2,
                       Parameter p3)
    : m_message(new I18NMessage::Message(number, GetFacilityName(facility), severity, p1, p2, p3)) {
}

VI18NError::~VI18NError() { delete m_message; }

// --- VI18NConnError ------------------------------------------------------

namespace {
constexpr int kConnErrorFacility = 79;  // "BRTP"
}  // namespace

VI18NConnError::VI18NConnError() : VI18NError(kConnErrorFacility, msg::kVaultConnectionFailed, 3) {}
VI18NConnError::VI18NConnError(const VI18NError& source) : VI18NError() {
  VI18NError::Assign(&source);
  m_connErrorCode = kNoClass;
}
VI18NConnError::VI18NConnError(const VI18NConnError& other) : VI18NError() {
  VI18NConnError::Assign(&other);
}
VI18NConnError::VI18NConnError(int32_t code, int number, Parameter p1)
    : VI18NError(kConnErrorFacility, number, 3, p1), m_connErrorCode(code) {}
VI18NConnError::VI18NConnError(Parameter p1, Parameter p2)
    : VI18NError(kConnErrorFacility, msg::kPacketOutOfSequence, 3, p1, p2) {}
VI18NConnError::VI18NConnError(Parameter p1, Parameter p2, Parameter p3)
    : VI18NError(kConnErrorFacility, msg::kVaultResendPacketsGone, 3, p1, p2, p3),
      m_connErrorCode(kLastReceivedNotStored) {}
VI18NConnError::VI18NConnError(int number, int severity, int32_t code)
    : VI18NError(kConnErrorFacility, number, severity), m_connErrorCode(code) {}

VI18NConnError& VI18NConnError::operator=(const VI18NConnError& other) {
  Assign(&other);
  return *this;
}

void VI18NConnError::Assign(const VError* source) {
  if (source == nullptr || source == this) return;
  VI18NError::Assign(source);
  const auto* conn = dynamic_cast<const VI18NConnError*>(source);
  m_connErrorCode = conn != nullptr ? conn->m_connErrorCode : kNoClass;
}

VError* VI18NConnError::Clone() const { return new VI18NConnError(*this); }

VI18NError& VI18NError::operator=(const VI18NError& other) {
  Assign(&other);
  return *this;
}

void VI18NError::Assign(const VError* source) {
  if (source == nullptr || source == this) return;
  VError::Assign(source);
  const auto* i18n = dynamic_cast<const VI18NError*>(source);
  I18NMessage::Message* copy = i18n != nullptr && i18n->m_message != nullptr
                                   ? new I18NMessage::Message(*i18n->m_message)
                                   : nullptr;
  delete m_message;
  m_message = copy;
}

VError* VI18NError::Clone() const {
  auto* clone = new VI18NError();
  clone->VI18NError::Assign(this);
  return clone;
}

int VI18NError::GetErrVal() const {
  if (m_message == nullptr) return 1;
  switch (m_message->GetSeverity()) {
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 4;
    default:
      return 1;
  }
}

void VI18NError::Log(I18NMessage::LogOutput* output, std::string level) {
  if (m_message == nullptr) return;
  if (!level.empty()) m_message->SetSeverity(severityFromLetter(level[0]));
  std::optional<I18NMessage::FileLogger> sink;
  std::optional<I18NMessage::ThreadLoggerOverride> redirect;
  if (output != nullptr) {
    sink.emplace(output, 1);
    redirect.emplace(&*sink);
  }
  logQuietly(*m_message);
  for (VError* inner = m_inner; inner != nullptr;) {
    auto* i18n = dynamic_cast<VI18NError*>(inner);
    if (i18n == nullptr) {
      // A plain error ends the chain: it is logged as a message of its own
      // facility and value, and its inner errors are not followed.
      VI18NError plain =
          inner->HasStringArg()
              ? VI18NError(inner->GetFacility(), inner->GetErrVal(),
                           Parameter(inner->GetStringArg().ToStdString()))
              : VI18NError(inner->GetFacility(), inner->GetErrVal(), Parameter(inner->GetIntArg()));
      logQuietly(*plain.m_message);
      break;
    }
    if (i18n->m_message == nullptr) break;
    i18n->m_message->SetSeverity(3);
    logQuietly(*i18n->m_message);
    inner = i18n->m_inner;
  }
}

int VI18NError::AskOperator(I18NMessage::LogOutput* output, bool byErrorValue) {
  std::string text;
  if (LoggedInsteadOfAsking(output, &text)) return -1;
  int kind = 4;
  if (byErrorValue) {
    kind = m_errorValue == 1 ? 2 : m_errorValue == 2 ? 3 : 4;
  } else {
    const int severity = severityOrError(m_message);
    kind = severity == 1 ? 1 : severity == 2 ? 3 : 4;
  }
  return askOperator(kind, text.c_str(), "OK", 0, true);
}

void VI18NError::ReportToEventLog(const char* sourceName, const void* rawData,
                                  unsigned int rawDataSize) {
  (void)rawData;
  (void)rawDataSize;
  const std::string source = sourceBeforeSlash(sourceName);
  if (m_message != nullptr) {
    std::vector<std::string> strings;
    const std::string& tag = m_message->GetFacility();
    if (tag == "NONE") {
      strings.emplace_back("-");
    } else {
      char first[64];
      std::snprintf(first, sizeof first, "%s-%c-%d", tag.c_str(),
                    severityLetter(m_message->GetSeverity()), m_message->GetNumber());
      strings.emplace_back(first);
    }
    const auto& params = m_message->GetParameters();
    for (size_t i = 0; i < params.size() && i < 5; ++i) {
      std::string text = params[i].GetText();
      if (params[i].GetType() == I18NMessage::kParamDateTime) {
        char buffer[40];
        formatDateTimeText(buffer, VDateTime::FromIsoString(text).m_time, true);
        text = buffer;
      }
      strings.push_back(text.substr(0, 1023));
    }
    if (params.empty()) strings.emplace_back();
    try {
      platform::EventLog().Write({source, typeFromSeverity(m_message->GetSeverity()), 0,
                                  static_cast<std::uint32_t>(m_message->GetNumber()), strings});
    } catch (...) {
    }
  }
  if (m_inner != nullptr) m_inner->ReportToEventLog(source.c_str(), nullptr, 0);
}

std::string VI18NError::GetTranslatedText() const {
  try {
    if (m_message == nullptr) return "";
    I18NTranslation::I18NStringTranslator translator;
    translator.Engine().m_catalogue.Load(csl::languageFolder());
    translator.Engine().m_initialized = true;
    I18NMessage::Message copy(*m_message);
    translator.Translate(&copy);
    return translator.JoinLines();
  } catch (...) {
    try {
      return m_message != nullptr ? m_message->ToString() : "";
    } catch (...) {
      return "";
    }
  }
}

// --- Derived errors ------------------------------------------------------

std::string systemErrorMessageText(unsigned int code) {
  static constexpr const char* kBlanks = " \t\r\n";
  std::string text = csl::systemErrorText(code);
  text.erase(text.find_last_not_of(kBlanks) + 1);
  std::string cleaned = joinLines(text);
  const size_t first = cleaned.find_first_not_of(kBlanks);
  cleaned = first == std::string::npos ? "" : cleaned.substr(first);
  cleaned.erase(cleaned.find_last_not_of(kBlanks) + 1);
  if (!cleaned.empty() && cleaned.back() == '.') cleaned.pop_back();
  return cleaned;
}

VI18NSystemError::VI18NSystemError(int facility, unsigned int code) {
  SetSystemError(GetFacilityName(facility), code, 3);
}

VI18NSystemError::VI18NSystemError(const VI18NError* source) { VI18NSystemError::Assign(source); }

VI18NSystemError::VI18NSystemError(const VI18NSystemError& other) : VI18NError() {
  VI18NSystemError::Assign(&other);
}

void VI18NSystemError::SetSystemError(const std::string& facilityTag, unsigned int code,
                                      int severity) {
  auto* message =
      new I18NMessage::Message(msg::kSystemErrorNumbered, facilityTag, severity, Parameter(code),
                               Parameter(systemErrorMessageText(code)));
  delete m_message;
  m_message = message;
}

void VI18NSystemError::Assign(const VError* source) { VI18NError::Assign(source); }

VError* VI18NSystemError::Clone() const {
  auto* clone = new VI18NSystemError(static_cast<const VI18NError*>(this));
  return clone;
}

VI18NFileNotFoundError::VI18NFileNotFoundError(const std::string& fileName)
    : VI18NError(55, msg::kFileNotFound, Parameter(fileName)) {}

namespace csl {

void traceThrownError(const char* file, const char* function, int line,
                      const VI18NError& error) noexcept {
  if (!TraceCategory::THROW) return;
  try {
    OVTrace trace(1);
    trace.Begin(file, function, line) << "THROWING: " << error.GetTranslatedText();
  } catch (...) {
    std::fputs("Exception tracing has been skipped\n", stderr);
  }
}

void deleteThrownErrorPointer() noexcept {
  try {
    throw;
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
}

}  // namespace csl
