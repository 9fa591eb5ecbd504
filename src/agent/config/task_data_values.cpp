#include "agent/config/task_data_values.h"

#include <algorithm>
#include <cctype>

#include "agent/config/pelmar_exception.h"
#include "formats/task_data.h"

namespace vorm {

std::string TaskDataText(const VTaskData& data, int key) {
  std::string value;
  data.GetValue(key, value);
  return value;
}

int32_t TaskDataDigits(const VTaskData& data, int key) {
  if (!IsDigitText(TaskDataText(data, key))) return 0;
  int32_t value = 0;
  return data.GetInt(key, value) ? value : 0;
}

bool TaskDataBool(const VTaskData& data, int key, bool defaultValue) {
  bool value = defaultValue;
  data.GetBool(key, value, defaultValue);
  return value;
}

bool IsDigitText(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

void CheckTaskDataText(const std::string& text, const char* member) {
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw PelmarException(-6, member);
}

}  // namespace vorm
