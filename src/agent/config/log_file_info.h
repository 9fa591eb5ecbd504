#pragma once
// What the console is told about a log file beyond its name, size and date.

#include <string>

struct soap;
class agentdata__CustomObject;

namespace vorm {

// Whether a log file's name ends with "XLOG", case ignored: an XML log,
// which the console can filter.
bool isXmlLogName(const std::string& name);

// The "ExtendedLogFileInfo" custom object of a log file, made in the
// context: format XML and filterable for an XML log, else TEXT.
agentdata__CustomObject extendedLogFileInfo(struct soap* context, bool xmlLog);

}  // namespace vorm
