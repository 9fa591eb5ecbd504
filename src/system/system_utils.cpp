#include "system/system_utils.h"

#include <algorithm>

std::string toForwardSlashes(const std::string& text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}
