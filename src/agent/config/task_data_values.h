#pragma once
// Reading and checking the values the configuration documents keep in task
// data and in their option texts.
#include <cstdint>
#include <string>

class VTaskData;

namespace vorm {

// The value with path variables expanded; empty when the key is absent.
std::string TaskDataText(const VTaskData& data, int key);
// The number when the value is decimal digits only; else 0.
int32_t TaskDataDigits(const VTaskData& data, int key);
bool TaskDataBool(const VTaskData& data, int key, bool defaultValue);
// Not empty, decimal digits only.
bool IsDigitText(const std::string& text);
// A value that would break the file's line structure (CR, LF or NUL) is
// refused with -6 naming the member, before anything is written.
void CheckTaskDataText(const std::string& text, const char* member);

}  // namespace vorm
