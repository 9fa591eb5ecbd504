#include "agent/browse/plugin_api_helper.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <sstream>

#include "agent/browse/plugin_helpers.h"
#include "agent/config/agent_info.h"
#include "agent/config/data_sources.h"
#include "agent/config/job_file_keys.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/process/log_service.h"
#include "csl/io_buffer.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/notification_context.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {

namespace plugin_api_helper {

constexpr int32_t kSql2012 = job_file::kSql2012;
constexpr int32_t kVolumeImage = job_file::kVolumeImage;
constexpr int32_t kSql2012PluginCode = 18;
constexpr int32_t kVolumeImagePluginCode = 19;
constexpr int32_t kJobIdParameter = 84;
constexpr int32_t kVerifyMode = 1;
constexpr int32_t kLiveObjectsMode = 2;
constexpr int32_t kJobIdNotFound = 11;
constexpr int32_t kJobFileMissing = 12;

// The trace lines of this helper; written only when the category is on.
void trace(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::MAIN) return;
  csl::OVTrace out;
  out.Begin("source\\pluginapihelper", function, line) << text;
}

void tracePair(const char* function, int line, const std::string& name, const std::string& value) {
  trace(function, line, name + "[" + traceableOptionValue(name, value) + "]");
}

}  // namespace plugin_api_helper

namespace pah = plugin_api_helper;

void PluginBrowseDeallocator::operator()(Plugins::IBrowse* browse) const noexcept {
  if (browse == nullptr) return;
  try {
    browse->close();
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  try {
    IPlugins::instance().deleteBrowse(pluginName, browse);
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
}

PluginBrowseOwner newPluginBrowse(const std::string& pluginName) {
  return PluginBrowseOwner(IPlugins::instance().newBrowse(pluginName),
                           PluginBrowseDeallocator{pluginName});
}

int copyGlobalConfiguration(const AgentInfo& agentInfo, CfgServiceAgentImpl& service) {
  std::unique_ptr<VTaskData> global = agentInfo.loadGlobalConfiguration();
  // A buffer of the configuration's own length: a fixed size would cut a
  // large configuration.
  std::string text;
  global->Serialize(text, 0);
  IoBuffer* buffer = allocIoBuffer(text.size() + 1);
  if (buffer == nullptr) {
    pah::trace("vorm::PluginAPIHelper::CreateCfgService", __LINE__,
               "buf_create failed, malloc shortage.");
    return 0;
  }
  int loaded = 0;
  try {
    if (global->SaveToBuffer(buffer) > 0) loaded = service.LoadFromBuffer(buffer);
  } catch (...) {
    freeIoBuffer(buffer);
    throw;
  }
  freeIoBuffer(buffer);
  return loaded;
}

void LiveObjectReleaser::operator()(std::vector<Plugins::LiveObjectInfo*>* objects) const noexcept {
  if (objects == nullptr) return;
  try {
    if (browse) browse->releaseLiveObjects(*objects);
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  delete objects;
}

std::string traceableOptionValue(const std::string& name, const std::string& value) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("pass") == std::string::npos ? value : "***";
}

PluginResultStatus verifyCredentialsStatus(int32_t result) {
  switch (result) {
    case 0:
      return {0, "Success"};
    case 1:
    case 5:
    case 6:
    case 8:
      return {-Status::INVALID_CREDENTIALS, "Invalid credentials."};
    case 7:
      return {-Status::CREDENTIAL_CONNECTION_ERROR, "Connection error."};
    case 9:
      return {-Status::CREDENTIAL_INSUFFICIENT_PERMISSIONS, "Insufficient permissions."};
    case pah::kJobIdNotFound:
      return {-Status::UNKNOWN_JOB_ID, "Job Id not found."};
    case pah::kJobFileMissing:
      return {-Status::JOB_DOES_NOT_EXIST, "Job WYVC file does not exist."};
    case 13:
      return {-Status::INSTANCE_OFFLINE, "One or more instances are offline"};
    case -1:
      return {-Status::UNSUPPORTED_API_FOR_DATASOURCE, "Datasource does not support this API."};
    default:
      return {-Status::CREDENTIAL_GENERAL_FAILURE, "Invalid configuration."};
  }
}

std::vector<agentdata__Pair> readPairListText(const std::string& xml) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  agentdata__PairList pairs;
  pairs.soap_default(&context);
  std::istringstream stream(xml);
  agentdata__PairList::readXml(stream, pairs);
  return pairs.entries;
}

PluginResultStatus liveObjectsStatus(int32_t result) {
  // The job-lookup and instance results are no live-object answers.
  if (result == pah::kJobIdNotFound || result == pah::kJobFileMissing || result == 13)
    return {-Status::CREDENTIAL_GENERAL_FAILURE, "Invalid configuration."};
  return verifyCredentialsStatus(result);
}

PluginAPIHelper::PluginAPIHelper(int32_t dataSourceType, AgentInfo* agentInfo)
    : m_agentInfo(agentInfo),
      m_dataSourceType(dataSourceType),
      m_pluginCode(DataSources::instance().value2code(dataSourceType)),
      m_pluginName(findPluginInfo(m_pluginCode).name) {}

std::shared_ptr<PluginAPIHelper> PluginAPIHelper::Create(int32_t dataSourceType,
                                                         AgentInfo* agentInfo) {
  std::shared_ptr<PluginAPIHelper> helper(new PluginAPIHelper(dataSourceType, agentInfo));
  helper->m_self = helper;
  helper->Initialize();
  return helper;
}

std::shared_ptr<LogServiceImpl> PluginAPIHelper::makeLogService() const {
  return std::make_shared<LogServiceImpl>(m_pluginCode);
}

std::shared_ptr<CfgServiceAgentImpl> PluginAPIHelper::CreateCfgService() const {
  try {
    auto service = std::make_shared<CfgServiceAgentImpl>();
    if (copyGlobalConfiguration(*m_agentInfo, *service) < 1) return nullptr;
    return service;
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  return nullptr;
}

std::shared_ptr<Plugins::IBrowse> PluginAPIHelper::createBrowse() const {
  PluginBrowseOwner browse = newPluginBrowse(m_pluginName);
  if (!browse) return nullptr;
  PluginBrowseDeallocator deallocator = browse.get_deleter();
  return std::shared_ptr<Plugins::IBrowse>(browse.release(), deallocator);
}

void PluginAPIHelper::prepareConfigService(
    const std::shared_ptr<CfgServiceAgentImpl>& service) const {
  if (!service) return;
  if (m_pluginCode != pah::kSql2012PluginCode && m_pluginCode != pah::kVolumeImagePluginCode)
    return;
  ParentAgentFacts parent;
  const std::string agentName =
      m_agentInfo->getParentFacts(parent) ? parent.virtualServerName : std::string();
  service->SetString(job_file::kSqlName, agentName);
}

std::unique_ptr<CustomInfoConverter> PluginAPIHelper::makeCustomInfoConverter(
    const std::vector<agentdata__CustomObject>& objects) const {
  if (m_dataSourceType != pah::kSql2012) return nullptr;
  return std::make_unique<SQLCustomInfoConverter>(objects);
}

int32_t PluginAPIHelper::LoadCredentialsIfExistUsingCustomInfo(agentdata__Credentials& copy) const {
  if (copy.customInfo.empty()) return 0;
  const std::string jobIdName = JobParameterName::to_str(pah::kJobIdParameter);
  std::string jobId;
  bool found = false;
  for (const agentdata__Pair& pair : readPairListText(copy.customInfo.front().xmlObject)) {
    if (ovccl::string::icompare(pair.field, jobIdName) != 0) continue;
    jobId = pair.value;
    found = true;
    break;
  }
  if (!found) return pah::kJobIdNotFound;
  std::unique_ptr<VTaskData> job;
  try {
    job = m_agentInfo->loadTaskData(m_agentInfo->getJobFilePath(jobNameFromPath(jobId)));
  } catch (const PelmarException&) {
    // A missing file, or a job name no file may have.
  } catch (VError* error) {
    delete error;
  }
  if (!job) {
    pah::trace("vorm::PluginAPIHelper::LoadCredentialsIfExistUsingCustomInfo", __LINE__,
               "JobId wyvc file does not exist - job_id[" + jobId + "]");
    return pah::kJobFileMissing;
  }
  std::string user, domain, password;
  job->GetValue(job_file::kSqlUser, user);
  if (user.empty()) {
    job->GetValue(job_file::kWindowsDomain, domain);
    job->GetValue(job_file::kWindowsUser, user);
    job->GetEncryptedValue(job_file::kWindowsPassword, password);
  } else {
    job->GetEncryptedValue(job_file::kSqlPassword, password);
    domain = copy.domain;
  }
  copy.username = user;
  copy.domain = domain;
  copy.password = password;
  return 0;
}

std::pair<std::shared_ptr<Plugins::CredentialsInfo>, int32_t> PluginAPIHelper::makeCredentialsInfo(
    const agentdata__Credentials* credentials) const {
  if (credentials == nullptr) return {nullptr, 0};
  agentdata__Credentials copy;
  copy.assign(*credentials);
  const int32_t loaded =
      m_dataSourceType == pah::kVolumeImage ? LoadCredentialsIfExistUsingCustomInfo(copy) : 0;
  if (loaded != 0) return {nullptr, loaded};

  auto info = std::make_shared<Plugins::CredentialsInfo>();
  info->method = credentials->methodCode;
  info->consumer = credentials->consumerCode;
  info->userName = copy.username;
  info->password = copy.password;
  info->domain = copy.domain;
  info->passwordChanged = credentials->passwordChanged;
  info->profile = credentials->profile;

  std::map<std::string, std::string> values;
  if (auto converter = makeCustomInfoConverter(credentials->customInfo)) converter->convert(values);
  if (values.empty() && !credentials->customInfo.empty()) {
    for (const agentdata__Pair& pair :
         readPairListText(credentials->customInfo.front().xmlObject)) {
      std::string key = pair.field;
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      values[key] = pair.value;
    }
  }
  info->customValues = std::move(values);
  return {info, 0};
}

PluginAPIHelper::Session PluginAPIHelper::openSession() const {
  Session session{makeLogService(), CreateCfgService(), nullptr};
  prepareConfigService(session.configuration);
  session.browse = createBrowse();
  return session;
}

void PluginAPIHelper::VerifyCredentials(const agentdata__Credentials& credentials,
                                        const agentdata__NamedList& /*options*/,
                                        vorm__VerifyDataSourceCredentialsResponse& response) {
  static const char* const kFunction = "vorm::PluginAPIHelper::VerifyCredentials";
  try {
    auto [log, configuration, browse] = openSession();
    if (!browse) {
      response.result.status = -Status::BROWSE_ERROR;
      return;
    }
    auto [info, result] = makeCredentialsInfo(&credentials);
    if (result == 0) {
      browse->initializeForMode(pah::kVerifyMode, configuration, log);
      result = browse->verifyCredentials(info, 0);
    }
    pah::tracePair(kFunction, __LINE__, "result", std::to_string(result));
    const PluginResultStatus status = verifyCredentialsStatus(result);
    pah::trace(kFunction, __LINE__, status.text);
    response.result.status = status.status;
  } catch (VError* error) {
    delete error;
    pah::trace(kFunction, __LINE__, "Exception caught. BAD.");
    response.result.status = -Status::CREDENTIAL_GENERAL_FAILURE;
  } catch (...) {
    pah::trace(kFunction, __LINE__, "Exception caught. BAD.");
    response.result.status = -Status::CREDENTIAL_GENERAL_FAILURE;
  }
}

void PluginAPIHelper::GetLiveObjects(const std::string& queryType,
                                     const std::vector<agentdata__Pair>& options,
                                     const agentdata__Credentials* credentials,
                                     vorm__getDataSourceLiveObjectsResponse& response) {
  static const char* const kFunction = "vorm::PluginAPIHelper::GetLiveObjects";
  try {
    pah::tracePair(kFunction, __LINE__, "query_type", queryType);
    auto [log, configuration, browse] = openSession();
    if (!browse) {
      response.result.status = -Status::BROWSE_ERROR;
      return;
    }
    // A failed job lookup only leaves the plug-in without credentials.
    std::shared_ptr<Plugins::CredentialsInfo> info = makeCredentialsInfo(credentials).first;
    Plugins::OptionPairs pairs;
    for (const agentdata__Pair& option : options) {
      pah::tracePair(kFunction, __LINE__, option.field, option.value);
      pairs.emplace_back(option.field, option.value);
    }
    browse->initializeForMode(pah::kLiveObjectsMode, configuration, log);
    auto* vector = new std::vector<Plugins::LiveObjectInfo*>();
    // The releaser holds the browse object, so the objects go back first.
    std::shared_ptr<std::vector<Plugins::LiveObjectInfo*>> objects(vector,
                                                                   LiveObjectReleaser{browse});
    const int32_t result = browse->getLiveObjects(queryType, pairs, info, *objects, 0);
    pah::tracePair(kFunction, __LINE__, "result", std::to_string(result));
    const PluginResultStatus status = liveObjectsStatus(result);
    pah::trace(kFunction, __LINE__, status.text);
    response.result.status = status.status;
    if (result != 0) return;
    for (const Plugins::LiveObjectInfo* object : *objects) {
      if (object == nullptr) continue;
      agentdata__DataSourceLiveObject item;
      item.soap = response.soap;
      item.name = object->name;
      item.localizeName = object->localize;
      item.id = object->id;
      item.type = object->type;
      for (const auto& [key, value] : object->attributes) {
        agentdata__Pair pair;
        pair.soap = response.soap;
        pair.field = key;
        pair.localizeField = true;
        pair.value = value;
        pair.localizeValue = false;
        item.attributes.push_back(pair);
      }
      agentdata__NamedList list;
      list.soap = response.soap;
      list.field = object->customListName;
      list.values = object->customListValues;
      list.localizeField = false;
      list.localizeValues = false;
      item.customListFields.push_back(list);
      response.items.push_back(item);
    }
  } catch (VError* error) {
    delete error;
    pah::trace(kFunction, __LINE__, "Exception caught. BAD.");
    response.result.status = -Status::CREDENTIAL_GENERAL_FAILURE;
  } catch (...) {
    pah::trace(kFunction, __LINE__, "Exception caught. BAD.");
    response.result.status = -Status::CREDENTIAL_GENERAL_FAILURE;
  }
}

}  // namespace vorm
