#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "csl/v_shared_string.h"

namespace csl {

// Trace category flags. A call site tests its flags before it builds a
// record, so a disabled category costs one read. Nothing in the system
// switches one on.
namespace TraceCategory {
extern bool ENTER;
extern bool EXIT;
extern bool THROW;
extern bool UTIL;
extern bool MAIN;
extern bool NET;
extern bool RPC;
extern bool FILE;
extern bool MEMORY;
extern bool SSL;
extern bool TIME;
extern bool MESSAGE;
extern bool THREAD;
// Argument checks of the management layer's exception.
extern bool ZAD;
// Task-data parsing and writing, line by line.
extern bool WyvCPARSE;
}  // namespace TraceCategory

struct TraceFlagRecord {
  const char* name;
  bool* flag;
};
// {name, flag} records ending with a null record: the categories, and the
// fields a formatter would put into a line header.
extern const TraceFlagRecord traceCategoryTable[];
extern const TraceFlagRecord traceLineFieldTable[];

// Process-wide hooks; both null unless a trace configuration installs them.
class TraceFormatter {
 public:
  virtual ~TraceFormatter() = default;
  virtual std::string Header(const char* sourceFile, const char* function, int line) = 0;
  virtual std::string Closing() = 0;
};
class TraceWriter {
 public:
  virtual ~TraceWriter() = default;
  virtual void Write(const char* text) = 0;
};
extern TraceFormatter* traceFormatter;
extern TraceWriter* traceWriter;

// One trace record, local to a call on one thread:
//   if (csl::TraceCategory::UTIL) {
//     csl::OVTrace t(1);
//     t.Begin(__FILE__, "Class::Method", __LINE__) << " size[" << n << "]";
//   }
class OVTrace {
 public:
  explicit OVTrace(int flushThreshold = 1);
  virtual ~OVTrace();
  OVTrace(const OVTrace&) = delete;
  OVTrace& operator=(const OVTrace&) = delete;

  OVTrace& Begin(const char* sourceFile, const char* function, int line);
  void Flush();

  OVTrace& operator<<(const char* text);
  OVTrace& operator<<(unsigned int value);
  template <class T>
  OVTrace& operator<<(const T& value) {
    return AppendText(value);
  }
  OVTrace& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    return appendManipulator(manipulator);
  }
  OVTrace& appendInt(int value);
  OVTrace& appendString(const VSharedString& text);
  template <class T>
  OVTrace& AppendText(const T& value) {
    std::ostringstream out;
    out << std::dec << value;
    m_text += out.str();
    return *this;
  }
  OVTrace& appendManipulator(std::ostream& (*manipulator)(std::ostream&));
  OVTrace& AppendByteSize(uint64_t bytes);

  const std::string& Text() const { return m_text; }
  int LineCount() const { return m_lineCount; }

 private:
  std::string m_text;
  int32_t m_lineCount = 0;
  int32_t m_flushThreshold;
};

}  // namespace csl

inline std::ostream& operator<<(std::ostream& out, const VSharedString& text) {
  return out << text.c_str();
}

std::string countedStringToStdString(const VSharedString& text);
std::string streamIntToString(int value);
std::string formatStreamText(std::ostream& (*manipulator)(std::ostream&));

// Byte-count text. flags: 0x10 automatic unit, 1..6 a fixed unit (KB..EB),
// 0x20 no thousands separators; any flag adds the unit name.
void formatByteSize(uint64_t count, VSharedString& result, int flags, int decimals, int width);
