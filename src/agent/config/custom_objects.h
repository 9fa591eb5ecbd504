#pragma once
// Small helpers kept with the custom objects, pair lists and browse and
// search requests (their members are declared with the schema classes).
#include <cstdint>
#include <string>

class VSharedString;
class VTaskData;
struct isotime;

namespace vorm {

// The load-type code of a browse request's action: 0 last, 1 goto,
// 2 reload (any case), 4 for any other text.
int32_t parseBrowseAction(const std::string& text);

// The same characters, byte by byte.
bool sameText(const std::string& text, const VSharedString& other);

// The agent version the task data carries.
std::string taskDataVersionText(const VTaskData& taskData);

// Parses a date of a request's date range; false when the text does not give
// a valid date (an empty or malformed text included).
bool parseFilterDate(const std::string& text, isotime& value);

}  // namespace vorm
