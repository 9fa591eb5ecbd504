#include "patterns/text_writer.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "patterns/plib_error.h"

namespace patterns {

void TextWriter::Write(const char* value) {
  if (value == nullptr)
    throw std::logic_error("TextWriter::Write(const char* value) - value is null");
  Write(value, value + std::strlen(value));
}

void TextWriter::Write(const char* first, const char* last) {
  static const char kBreak[] = {'\r', '\n'};
  const char* run = first;
  for (const char* p = first; p != last; ++p) {
    if (*p != '\r' && *p != '\n') continue;
    if (p != run) target_.Write(run, static_cast<std::uint64_t>(p - run));
    target_.Write(kBreak, 2);
    if (*p == '\r' && p + 1 != last && p[1] == '\n') ++p;
    run = p + 1;
  }
  if (last != run) target_.Write(run, static_cast<std::uint64_t>(last - run));
}

void TextWriter::Write(int value) {
  std::ostringstream text;
  text << value;
  const std::string s = text.str();
  if (s.empty()) ThrowPlibText("Failed to convert " + std::to_string(value) + " to string.");
  Write(s.data(), s.data() + s.size());
}

std::string TextReader::ReadToEnd() {
  std::string result;
  if (auto* seekable = dynamic_cast<SeekableStreamInterface*>(&source_)) {
    const std::uint64_t n = seekable->GetSize() - seekable->GetPosition();
    if (n != 0) {
      result.resize(n);
      result.resize(source_.Read(result.data(), n));
    }
    return result;
  }
  char piece[4096];
  while (const std::uint64_t n = source_.Read(piece, sizeof piece)) result.append(piece, n);
  return result;
}

}  // namespace patterns
