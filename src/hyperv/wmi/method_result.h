#pragma once

#include <string>

#include "hyperv/wmi/connections.h"
#include "hyperv/wmi/namespace.h"

namespace wmi {

inline constexpr std::chrono::milliseconds kJobPollInterval{1000};

// Returns when the method succeeded: return value 0, or 4096 and its job
// ended in state 7 (polled every second while in states 2, 3 and 4, with no
// time-out). Raises HYPV 9599 without output, 9600 with the job's error text
// for any other final state, 9601 for any other return value.
void CheckMethodResult(const std::string& operation, Namespace nameSpace,
                       const ClassObject& outParameters, const Sleeper& sleep);

// The job's error messages, each followed by "; "; empty when "GetErrorEx"
// fails.
std::string GetJobErrorText(const Namespace& nameSpace, const ClassObject& job);

}  // namespace wmi
