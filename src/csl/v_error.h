#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "csl/i18n_message.h"
#include "csl/v_object.h"
#include "csl/v_shared_string.h"

// Every failure of the older code: a facility (a number with a four-character
// tag), an error value or message number, and arguments.
//
// The older code raises errors by pointer: `throw static_cast<VError*>(new
// VI18NError(...))`; the catcher owns the object and deletes it. The newer
// code throws `VI18NError` (or a derived error) by value through
// `tracedI18NError`. Error objects are not shared between threads.
class VError : public VObject {
 public:
  VError();
  explicit VError(const VError* source);
  VError(const VError& other);
  ~VError() override;
  VError& operator=(const VError& other);

  int Compare(const VObject* other) const override;
  virtual bool IsSet() const;
  // Logs the error and its chain of inner errors. `output` non-null: the
  // calling thread's messages go to a sink over that output meanwhile. A
  // level text's first letter sets the severity (D E F S W, else I).
  virtual void Log(I18NMessage::LogOutput* output = nullptr, std::string level = std::string()) = 0;
  // Puts the error to the operator; returns the chosen answer's index or -1.
  virtual int AskOperator(I18NMessage::LogOutput* output, bool byErrorValue);
  // Writes the error (and its inner errors) to the system's event log.
  virtual void ReportToEventLog(const char* sourceName, const void* rawData = nullptr,
                                unsigned int rawDataSize = 0);
  virtual int GetErrVal() const;
  // Copies the fields of the source (null: nothing) and a clone of its
  // inner error.
  virtual void Assign(const VError* source);
  // A new error equal to this one, owned by the caller.
  virtual VError* Clone() const = 0;

  // Takes ownership of the inner error (null allowed) and deletes the old.
  void SetInnerError(VError* inner);
  const VError* GetInnerError() const { return m_inner; }
  VError* GetInnerError() { return m_inner; }

  VSharedString GetStringArg() const { return m_stringArg; }
  void SetStringArg(const VSharedString& text) {
    m_stringArg = text;
    m_hasStringArg = true;
  }
  int GetIntArg() const { return m_intArg; }
  void SetIntArg(int value) {
    m_intArg = value;
    m_hasStringArg = false;
  }
  bool HasStringArg() const { return m_hasStringArg; }
  int GetFacility() const { return m_facility; }
  void SetFacility(int facility) { m_facility = facility; }
  void SetErrVal(int value) { m_errorValue = value; }

 protected:
  // With a console the error is only logged (true); otherwise the request
  // text is rendered for the operator: the translated lines of what logging
  // the error writes, with the severity of the first of them.
  bool LoggedInsteadOfAsking(I18NMessage::LogOutput* output, std::string* requestText,
                             int* firstSeverity = nullptr);

  int32_t m_facility = 0;
  int32_t m_errorValue = 0;
  bool m_hasStringArg = false;
  int32_t m_intArg = 0;
  VSharedString m_stringArg;
  VError* m_inner = nullptr;
  VSharedString m_secondText;
  int64_t m_secondValue = 0;
};

// The internationalised error: owns an `I18NMessage::Message` (may be null)
// holding its facility tag, number, severity (E unless given) and parameters.
class VI18NError : public VError {
 public:
  using Parameter = I18NMessage::Parameter;

  VI18NError();
  explicit VI18NError(const VError* source);
  explicit VI18NError(const I18NMessage::Message* message);
  VI18NError(const VI18NError& other);
  VI18NError(int facility, int number);
  VI18NError(int facility, int number, Parameter p1);
  VI18NError(int facility, int number, Parameter p1, Parameter p2);
  VI18NError(int facility, int number, Parameter p1, Parameter p2, Parameter p3);
  VI18NError(int facility, int number, Parameter p1, Parameter p2, Parameter p3, Parameter p4);
  VI18NError(int facility, int number, int severity);
  VI18NError(int facility, int number, int severity, Parameter p1);
  VI18NError(int facility, int number, int severity, Parameter p1, Parameter p2);
  VI18NError(int facility, int number, int severity, Parameter p1, Parameter p2, Parameter p3);
  // An unsigned or long third argument would silently become the severity:
  // wrap numbers meant as parameters in `Parameter(...)`.
  template <class T, class... Rest,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, int>, int> = 0>
  VI18NError(int facility, int number, T severity, Rest&&... rest) = delete;
  ~VI18NError() override;
  VI18NError& operator=(const VI18NError& other);

  void Log(I18NMessage::LogOutput* output = nullptr, std::string level = std::string()) override;
  int AskOperator(I18NMessage::LogOutput* output, bool byErrorValue) override;
  void ReportToEventLog(const char* sourceName, const void* rawData = nullptr,
                        unsigned int rawDataSize = 0) override;
  // No message: 1; severity W 2, E 3, F 4, others 1.
  int GetErrVal() const override;
  void Assign(const VError* source) override;
  VError* Clone() const override;
  bool HasMessage() const { return m_message != nullptr; }
  // The message text from the catalogue; its text form when it cannot be
  // translated; empty without a message. Never throws.
  std::string GetTranslatedText() const;

  const I18NMessage::Message* GetMessage() const { return m_message; }
  I18NMessage::Message* GetMessage() { return m_message; }

 protected:
  I18NMessage::Message* m_message = nullptr;
};

// An operating-system or run-time error code: message 8235 with the code
// and the system's text for it.
class VI18NSystemError : public VI18NError {
 public:
  VI18NSystemError(int facility, unsigned int code);
  explicit VI18NSystemError(const VI18NError* source);
  VI18NSystemError(const VI18NSystemError& other);
  VI18NSystemError& operator=(const VI18NSystemError& other) = default;

  void SetSystemError(const std::string& facilityTag, unsigned int code, int severity);
  void Assign(const VError* source) override;
  VError* Clone() const override;
};

// A file to open does not exist: BSTR 4166 with the file name.
class VI18NFileNotFoundError : public VI18NError {
 public:
  explicit VI18NFileNotFoundError(const std::string& fileName);
};

// The error of the vault connection layers: a `VI18NError` of facility
// "BRTP" that also carries a connection code telling send failures, receive
// failures and exhausted reconnections apart.
class VI18NConnError : public VI18NError {
 public:
  // Connection codes.
  static constexpr int32_t kNoClass = -65536;
  static constexpr int32_t kSendFailed = -65535;
  static constexpr int32_t kReceiveFailed = -65534;
  static constexpr int32_t kLastReceivedNotStored = -65533;
  static constexpr int32_t kServerClosed = -65532;
  static constexpr int32_t kRepeatRefused = -1;
  static constexpr int32_t kReconnectExhausted = 99999;

  // "BRTP" 8153, no parameters.
  VI18NConnError();
  // The source's message and state, code `kNoClass`.
  explicit VI18NConnError(const VI18NError& source);
  VI18NConnError(const VI18NConnError& other);
  // The given message number with one parameter, severity E.
  VI18NConnError(int32_t code, int number, Parameter p1);
  // The sequence error 8144: the packet's number, then the one expected.
  VI18NConnError(Parameter p1, Parameter p2);
  // 8154 with its three parameters, code `kLastReceivedNotStored`.
  VI18NConnError(Parameter p1, Parameter p2, Parameter p3);
  // A message of facility "BRTP" without parameters.
  VI18NConnError(int number, int severity, int32_t code);
  VI18NConnError& operator=(const VI18NConnError& other);

  int32_t getConnErrorCode() const { return m_connErrorCode; }
  void Assign(const VError* source) override;
  VError* Clone() const override;

 private:
  int32_t m_connErrorCode = kNoClass;
};

// The cleaned system text of a code as errors carry it: line breaks
// removed, no surrounding blanks, no final period.
std::string systemErrorMessageText(unsigned int code);

namespace csl {
// Writes the THROW trace of an error about to be raised (when that category
// is on). Never throws.
void traceThrownError(const char* file, const char* function, int line,
                      const VI18NError& error) noexcept;

// Inside a catch-all: deletes the error in flight when it was thrown as a
// pointer, which nothing else would delete. Not for a handler that rethrows
// or keeps the exception.
void deleteThrownErrorPointer() noexcept;
}  // namespace csl

// Raising by value: traces the error and returns the object to throw.
//   throw tracedI18NError(__FILE__, "Class::Method", __LINE__, VI18NError(facility::kOstv,
//   msg::kExceptionText, text));
template <class E>
E tracedI18NError(const char* file, const char* function, int line, const E& error) {
  csl::traceThrownError(file, function, line, error);
  E thrown(error);
  return thrown;
}
