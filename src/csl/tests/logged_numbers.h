#pragma once

#include <string>

#include "csl/tests/test_support.h"

namespace csl_test {

// The numbers of the messages a recording logger kept, each followed by a
// blank: "4320 4101 ".
inline std::string LoggedNumbers(const RecordingLogger& logger) {
  std::string numbers;
  for (const auto& text : logger.texts) {
    const size_t id = text.find("ID=\"");
    if (id == std::string::npos) continue;
    numbers += text.substr(id + 4, text.find('"', id + 4) - id - 4) + " ";
  }
  return numbers;
}

}  // namespace csl_test
