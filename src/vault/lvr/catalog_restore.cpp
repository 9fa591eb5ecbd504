#include "vault/lvr/catalog_restore.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "csl/agent_registry.h"
#include "csl/agent_utils.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/sys_spawn.h"
#include "csl/v_error.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "ovccl/path_utils.h"
#include "plugins/host/plugin_codes.h"
#include "vault/session/prs.h"
#include "vault/ss_session.h"

namespace catalog_restore_detail {

using Parameter = I18NMessage::Parameter;

constexpr int kDestinationKey = 1001;
constexpr int kMaxExplicitKey = 9104;
constexpr int kDisableExplicitKey = 9105;
constexpr int kExchangeMapiCode = 1;
constexpr int kDefaultExplicitLimit = 500;
constexpr int32_t kDefaultTimeoutSeconds = 1800;

[[noreturn]] void raise(int facility, int number) {
  throw static_cast<VError*>(new VI18NError(facility, number));
}
[[noreturn]] void raise(int facility, int number, const Parameter& parameter) {
  throw static_cast<VError*>(new VI18NError(facility, number, parameter));
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A text that would change how the engine splits its command line.
bool passable(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return c == '"' || std::iscntrl(static_cast<unsigned char>(c)) != 0;
  });
}

std::string catalogName(uint32_t number) {
  char name[24];
  std::snprintf(name, sizeof name, "%08u.CAT", number);
  return name;
}

// The restore-parameter file this run wrote goes once the engine is done.
struct CreatedFile {
  std::string path;
  ~CreatedFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Waits in one-second steps; false when the engine still runs afterwards.
bool waitForEngine(int processDescriptor, int32_t seconds) {
  if (processDescriptor < 0) return true;  // ended before it could be watched
  for (int32_t step = 0; step < seconds; ++step) {
    pollfd fd{processDescriptor, POLLIN, 0};
    const int n = ::poll(&fd, 1, 1000);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;
  }
  return false;
}

}  // namespace catalog_restore_detail

std::string BuildCatalogIncludeList(const std::vector<uint32_t>& synchNums, int32_t limit,
                                    bool disableExplicit) {
  using namespace catalog_restore_detail;
  if (limit <= 0) limit = kDefaultExplicitLimit;
  if (disableExplicit || synchNums.size() > static_cast<size_t>(limit))
    return "$CAT$:\\.\\*.CAT,/$CAT$/./*.CAT";
  std::string list;
  for (uint32_t number : synchNums) {
    const std::string name = catalogName(number);
    if (!list.empty()) list += ',';
    list += "$CAT$:\\.\\" + name + ",/$CAT$/./" + name;
  }
  return list;
}

int32_t SynchRestore(SsSession** sessionHolder, const std::vector<uint32_t>& synchNums) {
  using namespace catalog_restore_detail;
  if (sessionHolder == nullptr || *sessionHolder == nullptr) return 0;
  SsSession& session = **sessionHolder;
  std::string agentFolder;
  getAgentDirectory(agentFolder, false);
  std::string jobsFolder = session.workDirectory;
  if (jobsFolder.empty()) getAgentDirectory(jobsFolder, true);
  const std::string task = session.params.taskName;

  const std::string jobFileName = jobsFolder + task + ".wyvc";
  VTaskData job;
  if (job.LoadFromFile(jobFileName) < 1)
    raise(facility::kUtil, msg::kJobFileNotLoaded, Parameter(jobFileName));
  std::string destination;
  if (job.GetValue(kDestinationKey, destination) < 1)
    raise(facility::kUtil, msg::kJobFileNoDestination, Parameter(jobFileName));

  VSynchSet vaultSet;
  if (vaultSet.OpenVaultSynchSet(jobsFolder, task, session.params.vaultId, false) < 1)
    raise(facility::kUtil, msg::kSynchFileUnreadable);
  vaultSet.Close(false);
  const uint32_t largest =
      synchNums.empty() ? 0 : *std::max_element(synchNums.begin(), synchNums.end());
  int32_t index = -1;
  if (!vaultSet.FindSafesetIndexInSynchList(largest, 0, index))
    raise(facility::kRsyn, msg::kRestoreSafesetUnusable, Parameter(largest));
  const uint32_t safeset = vaultSet[index].m_synchnum;

  const std::string parameterName = csl::GenerateRestoreOptionFileName(task, safeset);
  const std::string parameterPath = ovccl::joinPath(jobsFolder, parameterName, "/");
  const bool existed = ovccl::fileExists(parameterPath);
  VTaskData parameters;
  if (existed) parameters.LoadFromFile(parameterPath);

  std::string encryption;
  job.GetValue(kTaskKeyBackupEncType, encryption);
  CreatedFile created;
  bool parameterFileInUse = existed;
  if (!encryption.empty() && upper(encryption) != "NONE") {
    // The password stays in the protected form the job file keeps it in.
    std::string password;
    job.GetRawValue(kTaskKeyEncPassword, password);
    if (!password.empty()) {
      VTaskData fresh;
      fresh.SetRawValue(kTaskKeyEncPassword, password);
      std::fill(password.begin(), password.end(), '\0');
      if (fresh.SaveToFile(parameterPath) < 1)
        raise(facility::kUtil, msg::kFileCloseFailed, Parameter(parameterPath));
      if (!existed) created.path = parameterPath;
      parameterFileInUse = true;
    } else {
      std::string stored;
      if (!existed || parameters.GetRawValue(kTaskKeyEncPassword, stored) < 1 || stored.empty())
        raise(facility::kUtil, msg::kRestoreNoPassword);
      std::fill(stored.begin(), stored.end(), '\0');
    }
  }

  std::string engineFolder = agentFolder;
  std::string plugin;
  if (job.GetValue(kTaskKeyPlugins, plugin) > 0 && string2code(plugin) == kExchangeMapiCode)
    engineFolder = ovccl::addTrailingSeparator(ovccl::joinPath(agentFolder, "bin32", "/"), "/");

  std::string limitText;
  prs_getstdstring(kMaxExplicitKey, limitText);
  const bool disable = prs_getbool(kDisableExplicitKey, false, nullptr);
  const std::string include =
      BuildCatalogIncludeList(synchNums, std::atoi(limitText.c_str()), disable);

  const std::string taskFolder = ovccl::joinPath(jobsFolder, task, "/");
  const std::string server = session.params.server;
  char source[32];
  std::snprintf(source, sizeof source, "%08d", static_cast<int>(safeset));
  const std::string program = engineFolder + "WYV.EXE";
  const std::string third = jobsFolder != agentFolder ? taskFolder : task;
  std::vector<std::string> arguments = {program,
                                        "restore",
                                        third,
                                        "/SOURCE=" + destination + source,
                                        "/ORIGDIR=NO",
                                        "/Destination=" + taskFolder,
                                        "/INCLUDE=" + include,
                                        "/OVRWRITE=NO",
                                        "/RENAMEOVER=SKIP",
                                        "/DISABLE_PRESCAN=YES",
                                        "/DETAIL=FILES",
                                        "/LOADPLUGINS=NO",
                                        "/RESTORE_CATS=YES"};
  if (parameterFileInUse) arguments.push_back("/PARAM=" + parameterName);
  arguments.push_back("/SVRADDRESS=" + server);
  // Shown as the engine's command line: quoted where the engine wants it.
  std::string commandLine;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const bool quoted = i == 0 || i == 2 || i == 5 || arguments[i].rfind("/PARAM=", 0) == 0;
    commandLine += quoted ? "\"" + arguments[i] + "\" " : arguments[i] + " ";
  }

  const bool safe = passable(task) && passable(destination) && passable(server) &&
                    passable(parameterName) && passable(engineFolder) && passable(taskFolder);
  int processId = 0;
  int processDescriptor = -1;
  csl::ProgramStart start;
  start.arguments = arguments;
  if (!safe || csl::startProgram(start, processId, &processDescriptor) != 0) {
    I18NMessage::LogMessage(msg::kProgramNotStarted, GetFacilityName(facility::kUtil),
                            csl::kSeverityError, Parameter(commandLine));
    return 0;
  }
  int32_t timeout = kDefaultTimeoutSeconds;
  if (readVaultTimeoutSetting(timeout) < 0 || timeout <= 0) timeout = kDefaultTimeoutSeconds;
  const bool ended = waitForEngine(processDescriptor, timeout);
  if (processDescriptor >= 0) ::close(processDescriptor);
  if (!ended) {
    // The engine goes on; its parameter file stays for it.
    created.path.clear();
    I18NMessage::LogMessage(msg::kCommandTimedOut, GetFacilityName(facility::kSyst),
                            csl::kSeverityWarning, Parameter(commandLine), Parameter(timeout));
  } else {
    // Reap it: it is our child.
    int status = 0;
    ::waitpid(processId, &status, 0);
  }
  return 1;
}
