#include "csl/ov_trace.h"

#include <cmath>
#include <cstdio>

namespace csl {

namespace TraceCategory {
bool ENTER = false;
bool EXIT = false;
bool THROW = false;
bool UTIL = false;
bool MAIN = false;
bool NET = false;
bool RPC = false;
bool FILE = false;
bool MEMORY = false;
bool SSL = false;
bool TIME = false;
bool MESSAGE = false;
bool THREAD = false;
bool ZAD = false;
bool WyvCPARSE = false;
}  // namespace TraceCategory

namespace {
bool g_fieldBasePath = false, g_fieldDateTime = false, g_fieldFileName = false,
     g_fieldFullPath = false, g_fieldFuncName = false, g_fieldModName = false, g_fieldPid = false,
     g_fieldTid = false;
}

const TraceFlagRecord traceCategoryTable[] = {
    {"ENTER", &TraceCategory::ENTER},
    {"EXIT", &TraceCategory::EXIT},
    {"THROW", &TraceCategory::THROW},
    {"UTIL", &TraceCategory::UTIL},
    {"MAIN", &TraceCategory::MAIN},
    {"NET", &TraceCategory::NET},
    {"RPC", &TraceCategory::RPC},
    {"FILE", &TraceCategory::FILE},
    {"MEMORY", &TraceCategory::MEMORY},
    {"SSL", &TraceCategory::SSL},
    {"TIME", &TraceCategory::TIME},
    {"MESSAGE", &TraceCategory::MESSAGE},
    {"THREAD", &TraceCategory::THREAD},
    {"ZAD", &TraceCategory::ZAD},
    {"WyvCPARSE", &TraceCategory::WyvCPARSE},
    {nullptr, nullptr},
};

const TraceFlagRecord traceLineFieldTable[] = {
    {"BASEPATH", &g_fieldBasePath}, {"DATETIME", &g_fieldDateTime}, {"FILENAME", &g_fieldFileName},
    {"FULLPATH", &g_fieldFullPath}, {"FUNCNAME", &g_fieldFuncName}, {"MODNAME", &g_fieldModName},
    {"PID", &g_fieldPid},           {"TID", &g_fieldTid},           {nullptr, nullptr},
};

TraceFormatter* traceFormatter = nullptr;
TraceWriter* traceWriter = nullptr;

OVTrace::OVTrace(int flushThreshold) : m_flushThreshold(flushThreshold) {}

OVTrace::~OVTrace() {
  try {
    Flush();
  } catch (...) {
  }
}

OVTrace& OVTrace::Begin(const char* sourceFile, const char* function, int line) {
  if (m_lineCount == m_flushThreshold) {
    Flush();
    m_text.clear();
    m_lineCount = 0;
  }
  if (traceFormatter != nullptr) {
    m_text += traceFormatter->Header(sourceFile, function, line);
    ++m_lineCount;
  }
  return *this;
}

void OVTrace::Flush() {
  if (m_lineCount == 0 || traceFormatter == nullptr) return;
  m_text += traceFormatter->Closing();
  if (traceWriter != nullptr) traceWriter->Write(m_text.c_str());
}

OVTrace& OVTrace::operator<<(const char* text) {
  m_text += text == nullptr ? "" : text;
  return *this;
}

OVTrace& OVTrace::operator<<(unsigned int value) { return AppendText(value); }
OVTrace& OVTrace::appendInt(int value) { return AppendText(value); }
OVTrace& OVTrace::appendString(const VSharedString& text) {
  m_text.append(text.c_str(), static_cast<size_t>(text.Length()));
  return *this;
}

OVTrace& OVTrace::appendManipulator(std::ostream& (*manipulator)(std::ostream&)) {
  m_text += formatStreamText(manipulator);
  return *this;
}

OVTrace& OVTrace::AppendByteSize(uint64_t bytes) {
  VSharedString text;
  formatByteSize(bytes, text, 0x10, 0, 0);
  return appendString(text);
}

}  // namespace csl

std::string countedStringToStdString(const VSharedString& text) { return text.ToStdString(); }

std::string streamIntToString(int value) {
  std::ostringstream out;
  out << std::dec << value;
  return out.str();
}

std::string formatStreamText(std::ostream& (*manipulator)(std::ostream&)) {
  std::ostringstream out;
  out << manipulator;
  return out.str();
}

void formatByteSize(uint64_t count, VSharedString& result, int flags, int decimals, int width) {
  int exponent = 0;
  if (flags & 0x10) {
    for (uint64_t c = count; c >= 1024; c /= 1024) ++exponent;
  } else if ((flags & 0xF) >= 1 && (flags & 0xF) <= 6) {
    exponent = flags & 0xF;
  }
  uint64_t whole = count;
  std::string fraction;
  if (exponent > 0) {
    whole = count >> (10 * exponent);
    if (decimals > 0) {
      const int shown = decimals > 3 ? 3 : decimals;
      const double part =
          static_cast<double>((count >> (10 * (exponent - 1))) - whole * 1024) / 1024.0;
      const double scale = std::pow(10.0, shown);
      double rounded = std::floor(part * scale + 0.5) / scale;
      if (rounded >= 1.0) {
        ++whole;
        rounded -= 1.0;
      }
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.3lf", rounded);
      fraction.assign(buffer + 1, static_cast<size_t>(1 + shown));
    }
  }
  std::string digits = std::to_string(whole);
  if (!(flags & 0x20)) {
    for (int pos = static_cast<int>(digits.size()) - 3; pos > 0; pos -= 3)
      digits.insert(static_cast<size_t>(pos), ",");
  }
  std::string text = digits + fraction;
  if (flags != 0) {
    static constexpr const char* kUnits[] = {"", "KB", "MB", "GB", "TB", "PB", "EB"};
    text += ' ';
    text += exponent > 0 ? kUnits[exponent] : (count == 1 ? "byte" : "bytes");
  }
  if (width > 0 && static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width - text.size()), ' ');
  result = text.c_str();
}
