#pragma once
// What the process manager's translation units share.
#include <cstdint>
#include <string>
#include <vector>

class VI18NError;

namespace vorm {

class AgentInfo;

namespace process_manager {

// Job operation codes.
inline constexpr int kBackup = 0;
inline constexpr int kRestore = 1;
inline constexpr int kSynch = 3;
inline constexpr int kMapiVerify = 19;
inline constexpr int kSelectionScan = 20;
inline constexpr int kMount = 21;
inline constexpr int kRestoreApp = 22;
inline constexpr int kRestoreAppMountOnly = 23;
inline constexpr int kFullSynch = 25;
inline constexpr int kOther = 255;

// Plug-in codes.
inline constexpr int kExchangeMapiPlugin = 1;
inline constexpr int kSql2012Plugin = 18;
inline constexpr int kVolumeImagePlugin = 19;

// Raises the status (a magnitude of Status::Code) as a negative code,
// traced at the given place.
[[noreturn]] void raiseStatus(int32_t status, const char* function, int line,
                              const std::vector<std::string>& args = {});

// No '"', CR, LF or NUL: the value keeps its place in the engine's argument
// vector and its lines.
bool isInsertable(const std::string& value);
// Letters, digits, '{', '}' and '-' (agent ids and event GUIDs); empty is
// accepted (the argument is then left out).
bool isIdText(const std::string& value);

// The owning agent's mode (1: a cluster virtual server) and name.
struct ParentFacts {
  int agentMode = 0;
  std::string agentName;
};
ParentFacts parentFacts(const AgentInfo& info);

// Inside a catch block: the caught exception as an I18N error. An I18N
// error stays as it is, another error of the older code becomes the start
// failure message with its text, anything else that message naming the
// function.
VI18NError caughtAsI18NError(const char* function);

}  // namespace process_manager

// The job ids startJob accepts (a job of the configuration folder whose id
// keeps its place in the engine's arguments); callers that write files for a
// run check it before they write.
namespace process_manager_start {
bool isAcceptableJobId(const std::string& jobId);
}  // namespace process_manager_start

}  // namespace vorm
