#pragma once
// Text through streams: every line break written is CR LF.

#include <string>

#include "patterns/stream_interface.h"

namespace patterns {

class TextWriter {
 public:
  explicit TextWriter(OutStreamInterface& target) : target_(target) {}
  // Logic error for a null value.
  void Write(const char* value);
  // CR LF, a lone CR and a lone LF are each written as CR LF.
  void Write(const char* first, const char* last);
  void Write(int value);

 private:
  OutStreamInterface& target_;
};

class TextReader {
 public:
  explicit TextReader(InStreamInterface& source) : source_(source) {}
  // Everything from the source's position to its end.
  std::string ReadToEnd();

 private:
  InStreamInterface& source_;
};

}  // namespace patterns
