#include "vault/lvr/vault_validation.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "csl/agent_registry.h"
#include "csl/agent_utils.h"
#include "csl/disk_records.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "disk/device_client.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "ovccl/path_utils.h"
#include "platform/win32_file.h"
#include "vault/lvr/registration_client.h"
#include "vault/rpc_client.h"
#include "vault/session/prs.h"
#include "vault/session/ss_client.h"
#include "vault/ss_session.h"

namespace vault_validation {

using Parameter = I18NMessage::Parameter;

constexpr const char kAgentVersion[] = "8.60.8791";
constexpr int kDestinationKey = 1001;
constexpr int kComputerNameKey = 10140;  // + server number
constexpr int kSystemNameKey = 1701;
constexpr int kOsTypeKey = 1702;
constexpr int kOsVersionKey = 1703;
constexpr int kDomainKey = 1704;
constexpr int kIpAddressKey = 1705;
constexpr size_t kChunkSize = 4096;
constexpr size_t kSystemTextMax = 128;

const char* util() { return GetFacilityName(facility::kUtil); }

[[noreturn]] void raise(int number, Parameter parameter) {
  throw static_cast<VError*>(new VI18NError(facility::kUtil, number, parameter));
}

// A UTIL message with any number of parameters.
void logMessage(int number, int severity, std::initializer_list<Parameter> parameters) {
  I18NMessage::Message message(number, util(), severity);
  for (const Parameter& parameter : parameters) message.AddParameter(parameter);
  I18NMessage::log_if_set(message);
}

void trace(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace t;
  t.Begin(__FILE__, function, line) << " " << text;
}

// Logs a caught error with its inner errors and frees it.
void logAndFree(VError* error) {
  std::unique_ptr<VError> owned(error);
  if (owned) owned->Log();
}

// A key of the job's task-data layers; empty when it has no value.
std::string layerValue(int key) {
  std::string value;
  if (prs_getstdstring(key, value) <= 0) value.clear();
  return value;
}

// A task-data file read without side effects on the process; false when it
// does not load.
bool loadTaskData(VTaskData& data, const std::string& path) { return data.LoadFile(path, 0) >= 1; }

// The task-data value with the job's task data, else the system's answer.
std::string registered(bool taskDataLoaded, int key, std::string (*system)()) {
  if (taskDataLoaded) {
    std::string value = layerValue(key);
    if (!value.empty()) return value;
  }
  return system();
}

std::string osType() { return sizeof(void*) == 8 ? "Windows (64 bit)" : "Windows (32 bit)"; }

std::string osVersion() {
  char text[kSystemTextMax] = {};
  csl::copyOsVersionText(text, sizeof text);
  return text;
}

std::string domainName() {
  char text[kSystemTextMax] = {};
  GetComputerDomainName(text, sizeof text);
  return text;
}

std::string fileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool startsWithServer(const std::string& destination) {
  static constexpr char kServer[] = "server";
  if (destination.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    if (std::tolower(static_cast<unsigned char>(destination[i])) != kServer[i]) return false;
  }
  return true;
}

// A failure of a step: its code, and the error that reached this level.
struct Failure {
  int code;
  VError* error = nullptr;
};

// The text of a configuration file as it goes to the vault: task data as
// text without its encryption password, other files as they are.
bool uploadBytes(int32_t kind, const std::string& found, std::string& bytes) {
  if (kind == kUploadTaskFile || kind == kUploadGlobalFile) {
    // A task-data file that does not load is never sent raw.
    VTaskData data(found);
    if (!loadTaskData(data, found)) return false;
    std::string encType;
    data.GetValue(kTaskKeyBackupEncType, encType);
    std::transform(encType.begin(), encType.end(), encType.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string password;
    if (encType != "NONE" && data.GetRawValue(kTaskKeyEncPassword, password) > 0 &&
        !password.empty()) {
      data.SetRawValue(kTaskKeyEncPassword, "");
    }
    std::fill(password.begin(), password.end(), '\0');
    return data.Serialize(bytes, 0) > 0;
  }
  std::ifstream in(found, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The file in chunks of 4096 bytes: bit value 1 of `more` on the first
// call, 2 while the chunk carries data; an empty chunk ends the file.
bool sendFile(RegistrationClientImpl& client, const conninfo& info, const std::string& fileName,
              const std::string& bytes) {
  size_t offset = 0;
  bool first = true;
  for (;;) {
    const size_t length = std::min(kChunkSize, bytes.size() - offset);
    const int more = (first ? kConfigChunkFirst : 0) | (length > 0 ? kConfigChunkHasData : 0);
    trace("vmUpload", __LINE__,
          fileName + " chunk[" + std::to_string(length) + "] more[" + std::to_string(more) + "]");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    if (client.uploadConfigFile(info.vaultId, info.computerName, info.taskIdString, fileName, data,
                                static_cast<uint32_t>(length), more) != 1) {
      return false;
    }
    if (length == 0) return true;
    offset += length;
    first = false;
  }
}

// Uploads go only over a session that ss_connect set up on TLS.
bool sessionFitForUpload(const SsSession* session) {
  return session != nullptr && session->client != nullptr && session->state == 2 &&
         (session->kind == kSsServerSession || session->kind == kSsExtendedServerSession) &&
         session->transport != nullptr && session->transport->isSecure();
}

std::string uploadPath(const req& request, int32_t kind) {
  const std::string folder = ovccl::addTrailingSeparator(request.workdir, "/");
  switch (kind) {
    case kUploadTaskFile:
      return folder + request.safeset + ".wyvc";
    case kUploadScheduleFile:
      return folder + "Schedule.cfg";
    case kUploadGlobalFile:
      return folder + "Global.wyvc";
    case kUploadPelmarConfig:
      return folder + "pelmar.cfg";
    default:
      return "";
  }
}

// Sends every file the walk finds for the path; false when one fails.
bool uploadEntries(RegistrationClientImpl& client, const req& request, int32_t kind,
                   const std::string& path) {
  std::unique_ptr<disk::DeviceRecord> device = disk::dev_assign(path, 1, "", "", "");
  if (!device || device->entries().findentry == nullptr) return false;
  const disk::DeviceEntryTable& entries = device->entries();
  void* context = device->entryContext();
  std::string name;
  csl::FileEntryInfo entry;
  csl::initFileEntryInfo(entry);
  void* search = entries.findentry(context, nullptr, path.c_str(), &name, &entry, nullptr);
  while (search != nullptr) {
    const std::string fileName = fileNamePart(name);
    if (!fileName.empty()) {
      // The walk names what it finds in the Windows form of the path.
      const std::string found = !name.empty() && name[0] == '/' ? name : platform::HostPath(name);
      std::string bytes;
      const bool sent = !found.empty() && uploadBytes(kind, found, bytes) &&
                        sendFile(client, request.coninf, fileName, bytes);
      std::fill(bytes.begin(), bytes.end(), '\0');
      if (!sent) {
        entries.findfile(context, search, nullptr, nullptr, nullptr);
        return false;
      }
    }
    csl::initFileEntryInfo(entry);
    search = entries.findentry(context, search, nullptr, &name, &entry, nullptr);
  }
  return true;
}

}  // namespace vault_validation

bool GetComputerAliasName(const std::string& directory, int serverNumber, std::string& alias,
                          bool taskDataLoaded) {
  using namespace vault_validation;
  const int key = kComputerNameKey + serverNumber;
  std::string value;
  if (taskDataLoaded) {
    value = layerValue(key);
  } else {
    const std::string global = ovccl::addTrailingSeparator(directory, "/") + "Global.wyvc";
    VTaskData data(global);
    if (!loadTaskData(data, global)) raise(msg::kLvrGlobalSettingsUnreadable, global);
    if (data.GetValue(key, value) <= 0) value.clear();
  }
  if (value.empty()) raise(msg::kLvrServerAliasMissing, std::to_string(serverNumber));
  alias = value;
  return true;
}

bool GetComputerAliasNameByTaskName(const std::string& directory, const std::string& taskName,
                                    std::string& alias, bool taskDataLoaded) {
  using namespace vault_validation;
  std::string destination;
  std::string taskFile;
  if (taskDataLoaded) {
    destination = layerValue(kDestinationKey);
  } else {
    taskFile = ovccl::addTrailingSeparator(directory, "/") + taskName + ".wyvc";
    VTaskData data(taskFile);
    // A task name that is no plain name names no task file of this folder.
    if (!csl::isPlainName(taskName) || !loadTaskData(data, taskFile))
      raise(msg::kLvrTaskFileUnreadable, taskFile);
    if (data.GetValue(kDestinationKey, destination) <= 0 || destination.empty())
      raise(msg::kLvrTaskFileNoDestination, taskFile);
  }
  if (!startsWithServer(destination)) raise(msg::kLvrDestinationNotServer, taskFile);
  const char digit = destination.size() > 6 ? destination[6] : '\0';
  const int serverNumber = digit >= '0' && digit <= '9' ? digit - '0' : 0;
  try {
    GetComputerAliasName(directory, serverNumber, alias, taskDataLoaded);
  } catch (VError* error) {
    logAndFree(error);
    raise(msg::kLvrVaultAliasUnknown, destination);
  } catch (...) {
    raise(msg::kLvrVaultAliasUnknown, destination);
  }
  return true;
}

bool vmValidate(req* request, bool log) {
  using namespace vault_validation;
  if (request == nullptr || request->session == nullptr || request->session->client == nullptr)
    return true;
  SsSession* session = request->session;
  const conninfo& info = request->coninf;
  Failure failure{msg::kLvrStepFailed};
  try {
    RegistrationClientImpl client(session);
    std::string directory = request->workdir;
    if (directory.empty()) getAgentDirectory(directory);
    const bool taskDataLoaded =
        csl::takesIdentityFromParameters(csl::VaultSessionRecord{request->requestMode});

    RegComputerInfo computer;
    computer.m_agentVersion = kAgentVersion;
    try {
      GetComputerAliasNameByTaskName(directory, info.taskName, computer.m_hostNameAlias,
                                     taskDataLoaded);
    } catch (VError* error) {
      logAndFree(error);
      failure.code = msg::kLvrAliasNotFound;
      throw failure;
    }
    computer.m_hostName = registered(taskDataLoaded, kSystemNameKey, &ss_computerName);
    computer.m_osType = registered(taskDataLoaded, kOsTypeKey, &osType);
    computer.m_osVersion = registered(taskDataLoaded, kOsVersionKey, &osVersion);
    computer.m_domain = registered(taskDataLoaded, kDomainKey, &domainName);
    computer.m_networkAddress = taskDataLoaded ? layerValue(kIpAddressKey) : std::string();
    if (computer.m_networkAddress.empty()) {
      char address[64] = {};
      if (clnt_getlocaladdress(session->client, address, sizeof address) >= 0)
        computer.m_networkAddress = address;
    }
    computer.m_compIdString = info.computerId;

    const bool messages = log && (request->kind != 2 || (csl::taskDataStackState() & 1) != 0);
    if (messages) {
      logMessage(msg::kLvrComputerValidating, csl::kSeverityInformation,
                 {computer.m_domain, computer.m_hostNameAlias, computer.m_networkAddress,
                  std::string(info.vaultId), computer.m_compIdString});
    }
    if (info.vaultId[0] == '\0') throw Failure{msg::kLvrVaultIdEmpty};
    if (computer.m_compIdString.empty()) throw Failure{msg::kLvrComputerIdEmpty};
    if (!client.validateComputer(info.vaultId, computer))
      throw Failure{msg::kLvrComputerNotConfirmed};

    RegTaskInfo task;
    task.m_taskIdString = info.taskIdString;
    task.m_vaultIdString = info.taskVaultIdString;
    task.m_computerIdString = info.taskComputerIdString;
    task.m_taskName = info.vaultTaskName;
    if (messages) {
      logMessage(msg::kLvrTaskValidating, csl::kSeverityInformation,
                 {std::string(info.taskName), task.m_vaultIdString, std::string(info.computerId),
                  task.m_taskIdString});
      if (std::string(info.vaultTaskName) == info.taskName) {
        I18NMessage::LogMessage(msg::kLvrTaskNameUnchanged, util(), csl::kSeverityInformation,
                                std::string(info.vaultTaskName),
                                std::string(info.taskComputerIdString));
      }
    }
    if (task.m_computerIdString.empty()) throw Failure{msg::kLvrTaskComputerIdEmpty};
    if (task.m_taskIdString.empty()) throw Failure{msg::kLvrTaskIdEmpty};
    if (task.m_vaultIdString.empty()) throw Failure{msg::kLvrTaskVaultIdEmpty};
    if (!client.validateTask(task.m_vaultIdString, task.m_computerIdString, task))
      throw Failure{msg::kLvrTaskNotConfirmed};
    return true;
  } catch (const Failure& caught) {
    failure = caught;
  } catch (VError* error) {
    failure.error = error;
  } catch (...) {
  }
  std::unique_ptr<VError> error(failure.error);
  auto* i18n = dynamic_cast<VI18NError*>(error.get());
  if (i18n != nullptr && i18n->HasMessage()) {
    I18NMessage::LogMessage(msg::kLvrValidationFailed, util(), csl::kSeverityError,
                            I18NMessage::MessageParameter(error.get()));
  } else {
    if (error) error->Log();
    I18NMessage::LogMessage(msg::kLvrValidationFailed, util(), csl::kSeverityError,
                            I18NMessage::DBParameter(failure.code));
  }
  I18NMessage::LogMessage(msg::kLvrValidationFailedSummary, util(), csl::kSeverityInformation);
  return false;
}

bool vmUpload(req* request) {
  using namespace vault_validation;
  Failure failure{msg::kLvrStepFailed};
  std::string failedPath;
  try {
    if (request == nullptr || !sessionFitForUpload(request->session)) throw failure;
    RegistrationClientImpl client(request->session);
    UploadFilePage page;
    if (client.getUploadFileList(page) != 1) throw Failure{msg::kLvrUploadListFailed};
    std::vector<UploadFileEntry> wanted(page.entries,
                                        page.entries + std::min(page.count, kRegPageSize));
    if (std::none_of(wanted.begin(), wanted.end(),
                     [](const UploadFileEntry& e) { return e.kind == kUploadPelmarConfig; })) {
      wanted.push_back(UploadFileEntry{kUploadPelmarConfig, "pelmar.cfg"});
    }
    for (const UploadFileEntry& file : wanted) {
      const std::string path = uploadPath(*request, file.kind);
      if (path.empty()) throw Failure{msg::kLvrUploadKindUnknown};
      trace("vmUpload", __LINE__, "file[" + path + "]");
      if (!uploadEntries(client, *request, file.kind, path)) {
        failedPath = path;
        throw Failure{msg::kLvrUploadPartFailed};
      }
    }
    return true;
  } catch (const Failure& caught) {
    failure = caught;
  } catch (VError* error) {
    logAndFree(error);
  } catch (...) {
  }
  if (failure.code == msg::kLvrUploadPartFailed) {
    I18NMessage::LogMessage(msg::kLvrConfigFileUploadFailed, util(), csl::kSeverityWarning,
                            I18NMessage::DBParameter(msg::kLvrUploadPartFailed), failedPath);
  } else {
    I18NMessage::LogMessage(msg::kLvrConfigUploadFailed, util(), csl::kSeverityError,
                            I18NMessage::DBParameter(failure.code));
  }
  return false;
}
