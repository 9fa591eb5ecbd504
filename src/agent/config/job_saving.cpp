// Saving a job definition to its job file, and its schedule entries.

#include "agent/config/job_saving.h"

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/data_sources.h"
#include "agent/config/exchange_mapi_paths.h"
#include "agent/config/job_file_keys.h"
#include "agent/config/job_files.h"
#include "agent/config/job_parameters.h"
#include "agent/config/job_registration.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/sharepoint_paths.h"
#include "agent/config/task_data_values.h"
#include "agent/config/token_list.h"
#include "agent/config/vault_settings.h"
#include "csl/name_validation.h"
#include "csl/ov_trace.h"
#include "csl/v_file_name.h"
#include "formats/browse_object_attribute.h"
#include "formats/task_data.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "ovccl/encoding.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "ovccl/signature.h"
#include "platform/ascii_case.h"
#include "plugins/host/exchange_plugins.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/host/selection_names.h"
#include "soapH.h"

namespace job_saving {

using enum vorm::job_file::Key;
using enum vorm::job_file::Source;

enum Consumer : int32_t {
  kLocalSystem = 0,
  kSqlConsumer = 1,
  kOracleConsumer = 2,
  kNetworkShare = 3,
  kVmwareConsumer = 4,
  kVmwareVCenter = 5,
  kSharePointConsumer = 7,
};

enum Part : int {
  kLastDirectory = 7,
  kExtension = 9,
  kVolumeSection = 12,
  kDirectorySection = 13,
  kFileSection = 14,
};

constexpr char kVersionText[] = "8.60.8791";
constexpr int32_t kFormatVersion = 860;
constexpr char kNullId[] = "00000000-0000-0000-0000-000000000000";
constexpr char kDefault[] = "$DEFAULT$";
constexpr char kSql2012Server[] = "$SQL2012$:\\.\\*.*";
constexpr int32_t kNewJobDeltaBlockSize = 32768;
constexpr int32_t kAnsi = 1;
constexpr char kFullBackup[] = "FULL";
constexpr int32_t kUnknownCompression = 10;
constexpr int32_t kUnknownLogCode = 5;
constexpr int32_t kExchangeVssJob = 11;
constexpr int32_t kExchange2010Job = 13;

bool Tracing() { return csl::TraceCategory::MAIN; }

void Trace(const char* function, int line, const std::string& text) {
  if (!Tracing()) return;
  csl::OVTrace trace;
  trace.Begin(__FILE__, function, line) << text;
}

// Every text reaches the file through here: a value holding a line break
// would add lines of its own to the job file.
void Put(VTaskData& data, int key, const std::string& value, const char* member) {
  vorm::CheckTaskDataText(value, member);
  data.SetValue(key, value);
}

void PutRaw(VTaskData& data, int key, const std::string& value, const char* member) {
  vorm::CheckTaskDataText(value, member);
  data.SetRawValue(key, value);
}

void Remove(VTaskData& data, std::initializer_list<int> keys) {
  for (int key : keys) data.RemoveKey(key);
}

std::string Text(const VTaskData& data, int key) { return vorm::TaskDataText(data, key); }

std::string Quoted(const std::vector<std::string>& entries) {
  TokenList list(", ");
  return list.assign(entries).join(true);
}

std::string PartOf(const std::string& path, int part) {
  VFileName name(path);
  return name.GetPart(part).ToStdString();
}

std::string WithPart(const std::string& path, int part, const std::string& text) {
  VFileName name(path);
  name.SetPart(part, text.c_str());
  return name.GetName().ToStdString();
}

// The components of the folders below the root, without empty ones.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  TokenList list("\\");
  for (const std::string& piece : list.split(PartOf(path, kDirectorySection)).tokens())
    if (!piece.empty()) components.push_back(piece);
  return components;
}

std::string FirstComponent(const std::string& path) {
  const std::vector<std::string> components = Components(path);
  return components.empty() ? std::string() : components.front();
}

// The root, the first two folder components and the last element.
std::string ExchangePath(const std::string& path) {
  const std::vector<std::string> components = Components(path);
  std::string folders;
  for (size_t i = 0; i < components.size() && i < 2; ++i)
    folders = ovccl::joinPath(folders, components[i], "");
  std::string rebuilt = ovccl::joinPath(PartOf(path, kVolumeSection) + ":", folders, "");
  return ovccl::joinPath(rebuilt, PartOf(path, kFileSection), "");
}

// Values of the pairs named `field` (any case) in the PairList objects.
std::vector<std::string> PairValues(const std::vector<agentdata__CustomObject>& objects,
                                    const std::string& field) {
  std::vector<std::string> values;
  for (const agentdata__CustomObject& object : objects) {
    vorm::PairTexts pairs;
    if (!vorm::PairListFromXmlText(object.xmlObject, pairs)) continue;
    for (const auto& [name, value] : pairs)
      if (platform::EqualsIgnoringCase(name, field)) values.push_back(value);
  }
  return values;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string SqlInstanceOf(const agentdata__JobSource& source) {
  auto attribute = makeSqlBrowseObjectAttribute(source.topLevelContainer.name);
  return attribute ? getAttributeValue(*attribute) : std::string();
}

std::string SqlServerPath(const agentdata__JobSource& source) {
  const std::string folder =
      ovccl::normalizePath(ovccl::joinPath(source.topLevelContainer.name, "", ""), "");
  return PartOf(WithPart(folder, kFileSection, ""), kDirectorySection);
}

void PutSecret(VTaskData& data, int key, const agentdata__Credentials& credential) {
  if (!credential.passwordChanged) return;
  if (data.SetEncryptedValueCString(key, credential.password.c_str()) != 1)
    throw vorm::PelmarException(-6, "credentials.password");
}

// The selection lists of one save and the data sources met.
struct SaveState {
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  std::map<int32_t, bool> met;
  std::string hostName;
};

void Append(std::vector<std::string>& to, const std::vector<std::string>& texts) {
  to.insert(to.end(), texts.begin(), texts.end());
}

void WriteSelections(agentdata__JobConfig& job, agentdata__JobSource& source, VTaskData& data,
                     const std::vector<std::string>& includes,
                     const std::vector<std::string>& excludes, SaveState& state) {
  const int32_t code = source.dataSourceCode;
  switch (code) {
    case kSystemStateSource:
      data.SetBool(kSystemState, true);
      break;
    case kRsm:
      state.includes.push_back("$RSM$:\\.\\*.*");
      break;
    case kEventLogs:
      state.includes.push_back("$EVTL$:\\.\\*.*");
      break;
    case kTerminalServices:
      state.includes.push_back("$TS$:\\.\\*.*");
      break;
    case kExch: {
      if (includes.empty()) break;
      std::string& server = source.topLevelContainer.name;
      if (server.empty()) server = WithPart(includes.front(), kFileSection, "");
      Put(data, kExchServer, FirstComponent(server), "topLevelContainer.name");
      std::vector<std::string> rebuilt;
      for (const std::string& include : includes)
        rebuilt.push_back(vorm::caretEscapedCopy(ExchangePath(include)));
      PutRaw(data, kExchInclude, Quoted(rebuilt), "include");
      break;
    }
    case kExchMapi:
      if (includes.empty()) break;
      Put(data, kExchMapiServer, FirstComponent(includes.front()), "include");
      for (const std::string& include : includes) state.includes.push_back(ExchangePath(include));
      for (const std::string& exclude : excludes) state.excludes.push_back(ExchangePath(exclude));
      break;
    case kSqlServer: {
      if (includes.empty()) break;
      if (source.topLevelContainer.name.empty())
        source.topLevelContainer.name = WithPart(includes.front(), kFileSection, "");
      std::vector<std::string> paths;
      for (const std::string& include : includes)
        paths.push_back(PartOf(include, kFileSection) == "*" ? WithPart(include, kExtension, "*")
                                                             : include);
      PutRaw(data, kSqlInclude, Quoted(paths), "include");
      break;
    }
    case kOracle:
      Put(data, kOracleName, source.topLevelContainer.name, "topLevelContainer.name");
      PutRaw(data, kOracleInclude, "$ORA$:" + source.topLevelContainer.name,
             "topLevelContainer.name");
      break;
    case kOracleRman:
    case kBmr:
    case kHyperV:
    case kVolumeImageSqlVolumes:
    case kZid:
    case kNoPluginSource:
      break;
    case kSharePoint:
      for (const std::string& include : includes)
        state.includes.push_back(vorm::convertSharePointNameEscapes(include, true));
      for (const std::string& exclude : excludes)
        state.excludes.push_back(vorm::convertSharePointNameEscapes(exclude, true));
      break;
    case kExchangeVss:
    case kExchange2010: {
      auto convert = code == kExchangeVss ? exchangeVssTaskPath : exchange2010TaskPath;
      for (const std::string& include : includes) state.includes.push_back(convert(include));
      for (const std::string& exclude : excludes) state.excludes.push_back(convert(exclude));
      break;
    }
    case kSql2012: {
      auto databaseForm = [](const std::string& text) -> std::string {
        if (text == "*") return kSql2012Server;
        auto attribute = makeSqlBrowseObjectAttribute(text);
        const std::string database = attribute ? getDatabaseAttribute(*attribute) : "";
        return database.empty() ? std::string() : "$SQL2012$:\\" + database + "\\.\\*.*";
      };
      for (const std::string& include : includes) {
        const std::string form = databaseForm(include);
        state.includes.push_back(form.empty() ? std::string(kSql2012Server) : form);
      }
      for (const std::string& exclude : excludes) {
        const std::string form = databaseForm(exclude);
        if (!form.empty()) state.excludes.push_back(form);
      }
      break;
    }
    case kVolumeImage:
      Append(state.includes, includes);
      for (const std::string& value : PairValues(job.customInfo, "ENABLE_SQL_SERVER_AWARENESS"))
        data.SetBool(kVolumeImageSqlAwareness, platform::EqualsIgnoringCase(value, "true"));
      break;
    default:
      Append(state.includes, includes);
      Append(state.excludes, excludes);
      if (code == kNfsFile)
        data.SetBool(kNfs, true);
      else
        data.SetBool(kMappedDrive, code == kMapFile);
      if (code == kVSphere)
        for (const std::string& value : PairValues(job.customInfo, "EnableApplicationAwareness"))
          data.SetBool(kVSphereAwareness, Upper(value) != "FALSE");
      break;
  }
}

// Writes one credential; true when it was an SQL account. `windows` is set
// once a SharePoint credential chose Windows authentication.
bool WriteCredential(const agentdata__Credentials& credential, const agentdata__JobSource& source,
                     VTaskData& data, const SaveState& state, bool& windows) {
  const int32_t code = source.dataSourceCode;
  switch (credential.consumerCode) {
    case kLocalSystem:
      if (code != kSql2012 && code != kVolumeImage) {
        Put(data, kRunAsUser, credential.username, "credentials.username");
        Put(data, kRunAsDomain, credential.domain, "credentials.domain");
        PutSecret(data, kRunAsPassword, credential);
      } else if (!credential.username.empty()) {
        Put(data, kWindowsUser, credential.username, "credentials.username");
        Put(data, kWindowsDomain, credential.domain, "credentials.domain");
        PutSecret(data, kWindowsPassword, credential);
      }
      if (code == kSqlServer || code == kSql2012 || code == kVolumeImage)
        data.RemoveKey(kSqlPassword);
      return false;
    case kSqlConsumer: {
      bool awareness = false;
      data.GetBool(kVolumeImageSqlAwareness, awareness, false);
      if (code == kSqlServer) {
        Put(data, kSqlName, SqlServerPath(source), "topLevelContainer.name");
      } else if (code == kSql2012 || (code == kVolumeImage && awareness)) {
        Put(data, kSqlName, vorm::sqlInstanceName(state.hostName, SqlInstanceOf(source)),
            "topLevelContainer.name");
      } else if (code != kVolumeImage) {
        Trace("WriteCredential", __LINE__, "ERROR: Unexpected datasource");
        return false;
      }
      Put(data, kSqlUser, credential.username, "credentials.username");
      PutSecret(data, kSqlPassword, credential);
      Remove(data, {kRunAsUser, kRunAsPassword, kRunAsDomain});
      return true;
    }
    case kOracleConsumer:
      Put(data, kOracleUser, credential.username, "credentials.username");
      PutSecret(data, kOraclePassword, credential);
      return false;
    case kNetworkShare:
      Put(data, kShareUser, credential.username, "credentials.username");
      if (credential.domain.empty())
        data.RemoveKey(kShareDomain);
      else
        Put(data, kShareDomain, credential.domain, "credentials.domain");
      PutSecret(data, kSharePassword, credential);
      return false;
    case kVmwareConsumer:
    case kVmwareVCenter:
      Put(data, kVmwareUser, credential.username, "credentials.username");
      Put(data, kVmwareDomain, credential.domain, "credentials.domain");
      PutSecret(data, kVmwarePassword, credential);
      if (!credential.profile.empty())
        Put(data, kVmwareHost, credential.profile, "credentials.profile");
      data.SetBool(kVmwareUseVCenter, credential.consumerCode == kVmwareVCenter);
      return false;
    case kSharePointConsumer: {
      std::string instance = kDefault;
      std::string database = kDefault;
      bool typeSeen = false;
      bool sqlType = true;
      vorm::PairTexts pairs;
      if (!credential.customInfo.empty())
        vorm::PairListFromXmlText(credential.customInfo.front().xmlObject, pairs);
      for (const auto& [field, value] : pairs) {
        if (platform::EqualsIgnoringCase(field, "INSTANCE") && value != kDefault) instance = value;
        if (platform::EqualsIgnoringCase(field, "DATABASE") && value != kDefault) database = value;
        if (platform::EqualsIgnoringCase(field, "TYPE")) {
          typeSeen = true;
          sqlType = value == "SQL_SERVER";
        }
      }
      if (typeSeen) windows = !sqlType;
      Put(data, kSharePointInstance, instance, "credentials.customInfo");
      Put(data, kSharePointDatabase, database, "credentials.customInfo");
      Put(data, kSharePointHost, state.hostName, "computer name");
      if (!windows) {
        Put(data, kSharePointUser, credential.username, "credentials.username");
        PutSecret(data, kSharePointPassword, credential);
        return true;
      }
      Put(data, kRunAsUser, credential.username, "credentials.username");
      Put(data, kRunAsDomain, credential.domain, "credentials.domain");
      PutSecret(data, kRunAsPassword, credential);
      return false;
    }
    default:
      return false;
  }
}

void EmitTrace(const std::vector<agentdata__ObjectSelector>& selectors, const char* label) {
  if (!Tracing()) return;
  Trace("EmitTrace", __LINE__, std::string(" [") + label + "]");
  for (const agentdata__ObjectSelector& selector : selectors) {
    Trace("EmitTrace", __LINE__, "    Start Location:" + selector.startLocation);
    for (const agentdata__ObjectSpec& spec : selector.displayLocation)
      Trace("EmitTrace", __LINE__,
            "    Display location name:" + spec.name + ", display name:" + spec.displayName);
    for (const agentdata__ObjectSpec& spec : selector.containerSpecs)
      Trace("EmitTrace", __LINE__,
            "    Container Specs name:" + spec.name + ", display name:" + spec.displayName);
    for (const agentdata__ObjectSpec& spec : selector.specs)
      Trace("EmitTrace", __LINE__,
            "    Specs name:" + spec.name + ", display name:" + spec.displayName);
  }
}

std::vector<std::string> SelectionTexts(std::vector<agentdata__ObjectSelector>& selectors,
                                        int32_t code, const char* label) {
  if (selectors.empty()) return {};
  EmitTrace(selectors, label);
  // Exchange MAPI start locations come from the console encoded.
  if (code == kExchMapi)
    for (agentdata__ObjectSelector& selector : selectors)
      selector.startLocation = vorm::decodeExchangeMapiPath(selector.startLocation);
  return agentdata__ObjectSelector::to_selectors(selectors, code);
}

void WriteSources(agentdata__JobConfig& job, VTaskData& data, bool newJob, SaveState& state) {
  const int32_t encoding = job.processing.nameEncodingCode;
  for (agentdata__JobSource& source : job.sources) {
    const int32_t code = source.dataSourceCode;
    std::vector<std::string> includes = SelectionTexts(source.include, code, "Include Selections");
    std::vector<std::string> excludes = SelectionTexts(source.exclude, code, "Exclude Selections");
    if (encoding == kAnsi) {
      const ovccl::Encoding ansi{false, 8};
      try {
        for (std::string& text : includes) text = ansi.fromUTF8(text);
        for (std::string& text : excludes) text = ansi.fromUTF8(text);
      } catch (const std::exception&) {
        throw vorm::PelmarException(-1);
      }
    }
    WriteSelections(job, source, data, includes, excludes, state);
    state.met[code] = true;
    vorm::writeParameters(data, source, vorm::kParameterScopeJob, encoding);
    if (!newJob && code == kSql2012 && Text(data, kRunAsUser).empty())
      Remove(data, {kRunAsUser, kRunAsPassword, kRunAsDomain});
    if ((code == kSql2012 || code == kVolumeImage) && source.credentials.empty())
      Remove(data, {kWindowsUser, kWindowsPassword, kWindowsDomain});

    bool sqlWritten = false;
    bool windows = false;
    if (code != kExchMapi)
      for (const agentdata__Credentials& credential : source.credentials)
        sqlWritten = WriteCredential(credential, source, data, state, windows) || sqlWritten;
    if (sqlWritten) continue;
    bool awareness = false;
    data.GetBool(kVolumeImageSqlAwareness, awareness, false);
    if (code == kSqlServer) {
      Put(data, kSqlName, SqlServerPath(source), "topLevelContainer.name");
      data.SetValue(kSqlUser, "");
    } else if (code == kSharePoint && !windows) {
      data.SetValue(kSharePointUser, "");
    } else if (code == kSql2012 || (code == kVolumeImage && awareness)) {
      Put(data, kSqlName, vorm::sqlInstanceName(state.hostName, SqlInstanceOf(source)),
          "topLevelContainer.name");
      data.SetValue(kSqlUser, "");
    }
  }
}

void WriteSelectionLists(VTaskData& data, SaveState& state) {
  bool keepsEscapes = false;
  for (int32_t code : {kExchangeVss, kExchange2010, kVolumeImage, kSql2012})
    keepsEscapes = keepsEscapes || state.met[code];
  auto store = [&](std::vector<std::string>& list, int key, const char* member) {
    if (list.empty()) {
      data.RemoveKey(key);
      return;
    }
    if (!keepsEscapes)
      for (std::string& text : list) text = vorm::caretEscapedCopy(text);
    PutRaw(data, key, Quoted(list), member);
  };
  store(state.includes, kInclude, "include");
  store(state.excludes, kExclude, "exclude");
}

// Codes met, ascending; code 2 adds nothing. Returns the plug-in list.
std::vector<std::string> WriteCodesMet(const agentdata__JobConfig& job, VTaskData& data,
                                       const SaveState& state) {
  std::vector<std::string> plugins;
  for (const auto& [code, present] : state.met) {
    if (code == kNfsFile) continue;
    if (!present) {
      if (code == kSystemStateSource) data.SetBool(kSystemState, false);
      if (code == kBmr) data.SetBool(kSupportBmr, false);
      if (code == kMapFile) data.SetBool(kMappedDrive, false);
      continue;
    }
    if (code == kBmr) {
      data.SetBool(kSupportBmr, true);
    } else if (code == kVolumeImage) {
      bool bmr = false;
      for (const agentdata__JobSource& source : job.sources)
        for (const agentdata__Pair& pair : source.parameters) {
          if (platform::EqualsIgnoringCase(pair.field, "SupportBMRRecovery") &&
              platform::EqualsIgnoringCase(pair.value, "true"))
            bmr = true;
          if (!vorm::JobParameterName::is_known(pair.field))
            Trace("WriteCodesMet", __LINE__,
                  "Backup parameter [" + pair.field + "] not recognized.");
        }
      if (bmr) data.SetBool(kSupportBmr, true);
      plugins.push_back("VOLUMEIMAGE");
    } else if (code > kTerminalServices && code != kMapFile && code != kUnknownSource) {
      plugins.push_back(vorm::DataSourceType::to_str(code));
    }
  }
  return plugins;
}

void WriteSettings(agentdata__JobConfig& job, VTaskData& data, bool newJob) {
  const int32_t compression = job.processing.compressionLevelCode;
  Put(data, kCompression,
      compression == kUnknownCompression ? std::string("FASTER")
                                         : vorm::CompressionLevel::to_str(compression),
      "processing.compressionLevel");
  Put(data, kRetention, job.processing.retentionId, "processing.retentionId");
  data.SetInt(kDeferAfter, job.processing.deferAfter);
  if (newJob) job.processing.deltaBlockSize = kNewJobDeltaBlockSize;
  data.SetInt(kDeltaBlockSize, job.processing.deltaBlockSize);
  data.SetBool(kDeltaProcessing, job.processing.deltaProcessing);
  data.SetBool(kSkipUnchanged, job.processing.quickFileScan && job.typeCode != kExchangeVssJob &&
                                   job.typeCode != kExchange2010Job);
  data.SetBool(kAllowWriters, job.processing.backupOpenFiles);
  data.SetBool(kLocalCatalog, job.processing.createLocalCatalog);

  try {
    Put(data, kEncryptionType, vorm::EncryptionMethod::to_str(job.encryption.methodCode),
        "encryption.method");
    if (job.encryption.passwordChanged &&
        data.SetEncryptedValueCString(kEncryptionPassword, job.encryption.password.c_str()) != 1)
      throw vorm::PelmarException(-611, job.jobId);
    for (const std::string& hint :
         PairValues(job.encryption.customInfo, "EncryptionPasswordHint")) {
      if (hint.empty())
        data.RemoveKey(kEncryptionHint);
      else
        Put(data, kEncryptionHint, hint, "encryption.customInfo");
    }
  } catch (...) {
    throw vorm::PelmarException(-611, job.jobId);
  }

  Put(data, kLogDetail,
      job.log.levelCode == kUnknownLogCode ? std::string("NONE")
                                           : vorm::JobLogLevel::to_str(job.log.levelCode),
      "log.level");
  Put(data, kLogFormat,
      job.log.formatCode == kUnknownLogCode ? std::string("BRIEF")
                                            : vorm::JobLogFormat::to_str(job.log.formatCode),
      "log.format");
  data.SetBool(kLogToFile, job.log.createLog);
  if (job.log.purgeExpiredOnly)
    data.RemoveKey(kMaxLogCopies);
  else
    data.SetInt(kMaxLogCopies, job.log.maxLogCopies);

  data.SetBool(kTapeAssist, job.tape.operatorAssisted);
  data.SetBool(kTapeIgnoreLabel, job.tape.ignoreLabel);
  data.SetBool(kTapeInit, job.tape.initializeTape);
  data.SetBool(kTapeUnload, job.tape.unloadAfterCompletion);
  data.SetBool(kTapeUseEod, job.tape.useEOD);
  data.SetBool(kTapeUseNewTape, job.tape.useNewTape);
  if (!job.tape.ignoreLabel) Put(data, kTapeLabel, job.tape.tapeLabel, "tape.tapeLabel");
}

void Write(VTaskData& data, const std::string& path, const std::string& jobId) {
  const int written = data.SaveToFile(path);
  if (written >= 1) return;
  vorm::PelmarException source =
      written == -3 ? vorm::PelmarException(-825, std::vector<std::string>{path, "", ""})
                    : vorm::PelmarException(-611, jobId);
  vorm::PelmarException target(0);
  vorm::tracePelmarException(target, __FILE__, "agentdata__JobConfig::save", __LINE__, source);
  throw target;
}

std::string HeaderText(const std::string& name) {
  return std::string("// '") + name + "' generated by Pelmar " + kVersionText +
         "\r\n// Last modified: " + vorm::dateTimeToString(vorm::currentUtcDateTime()) +
         "\r\n// ** Do NOT manually edit this file. ***\r\n";
}

}  // namespace job_saving

namespace vorm {

std::string storedDestinationText(const std::string& destination, const AgentInfo& agentInfo) {
  const std::string slot = vaultSlotReference(destination, agentInfo);
  if (!slot.empty()) return slot;
  for (const std::string& device : listBackupDevices(agentInfo, {4, 5}))
    if (!device.empty() && platform::EqualsIgnoringCase(device, destination)) return device;
  throw PelmarException(-806, destination);
}

}  // namespace vorm

int agentdata__JobConfig::save(bool withSchedule, bool newJob) {
  using namespace job_saving;
  Trace("agentdata__JobConfig::save", __LINE__, "enter");
  if (newJob) {
    if (!vorm::IsPluginSupported(typeCode)) throw vorm::PelmarException(-10001);
    // The name becomes file and folder names: only a plain job name.
    if (!csl::checkJobName(name)) throw vorm::PelmarException(-6, "name");
    if (vorm::jobFileExists(name, *agentInfo)) throw vorm::PelmarException(-614, name);
  }

  std::string jobName = name;
  if (name.empty() || !nativeJob) {
    if (jobId.empty()) throw vorm::PelmarException(-603);
    jobName = vorm::jobNameFromPath(jobId);
    if (jobId.find(':') == std::string::npos) jobId.clear();
  }

  agentdata__VaultSettings vault;
  vault.soap = soap;
  vault.agentInfo = agentInfo;
  vault.vaultComputerId = vaultComputerId;
  try {
    vault.loadFromTaskData(vorm::findVaultSlot(vaultComputerId, *agentInfo), true);
  } catch (const vorm::PelmarException& error) {
    if (error.code != 0) return error.code;
  }

  std::string path = agentInfo->getJobFilePath(jobName);
  std::unique_ptr<VTaskData> data;
  if (newJob) {
    data = std::make_unique<VTaskData>(path);
  } else {
    agentdata__JobConfig stored;
    stored.soap = soap;
    stored.agentInfo = agentInfo;
    if (jobId.empty()) {
      stored.name = jobName;
      stored.load(withSchedule, false);
    } else {
      stored.loadByJobId(jobId, withSchedule, false);
    }
    local.jobGuid = stored.local.jobGuid;
    local.vaultGuid = stored.local.vaultGuid;
    if (m_signature + "~" + m_scheduleSignature !=
        stored.m_signature + "~" + stored.m_scheduleSignature)
      throw vorm::PelmarException(-5);
    if (!ovccl::fileExists(path)) {
      const size_t colon = jobId.find(':');
      if (colon == std::string::npos) throw vorm::PelmarException(-602, jobName);
      path = agentInfo->getJobFilePath(jobId.substr(0, colon));
    }
    data = agentInfo->loadTaskData(path);
    if (!data) throw vorm::PelmarException(-610, path);
  }

  vorm::CheckTaskDataText(name, "name");
  data->agentVersion = kVersionText;
  data->formatVersion = kFormatVersion;
  data->headerText = HeaderText(name);

  vorm::CheckTaskDataText(description, "description");
  if (description.empty())
    data->RemoveKey(kDescription);
  else
    data->SetValue(kDescription, description);
  if (processing.destination.empty()) processing.destination = vaultComputerId;
  Put(*data, kDestination, vorm::storedDestinationText(processing.destination, *agentInfo),
      "processing.destination");
  data->SetValue(kFilenameEncoding, processing.nameEncodingCode == kAnsi ? "ANSI" : "UTF8");

  SaveState state;
  for (int32_t code :
       {0, 26, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})
    state.met[code] = false;
  state.hostName = agentInfo->getComputerInfo(nullptr)->m_hostName;
  WriteSources(*this, *data, newJob, state);
  WriteSelectionLists(*data, state);

  if (allCommonFilters) {
    data->SetValue(kFilterFile, "*");
  } else if (commonFilters.empty()) {
    data->RemoveKey(kFilterFile);
  } else {
    std::vector<std::string> files;
    for (const std::string& filter : commonFilters) files.push_back(filter + ".flt");
    Put(*data, kFilterFile, Quoted(files), "commonFilters");
  }
  if (!state.met[kVault]) data->SetValue(kBackupType, kFullBackup);
  if (processing.disablePrescan)
    data->SetInt(kExchMapiSharedMax, 0);
  else
    data->RemoveKey(kExchMapiSharedMax);

  const std::vector<std::string> plugins = WriteCodesMet(*this, *data, state);
  if (!plugins.empty()) {
    const int32_t source = vorm::DataSourceType::from_str(plugins.front());
    data->SetValue(kPlugins, findPluginInfo(vorm::DataSources::instance().value2code(source)).name);
  }
  WriteSettings(*this, *data, newJob);

  int result = 0;
  if (!newJob) {
    Put(*data, kTaskId, local.jobGuid, "local.jobGuid");
    Put(*data, kVaultGuid, local.vaultGuid, "local.vaultGuid");
    Put(*data, kComputerId, vaultComputerId, "vaultComputerId");
    Write(*data, path, jobId);
    if (withSchedule && saveSchedule() != 0) throw vorm::PelmarException(756);
  } else {
    for (int key : {kTaskId, kComputerId, kVaultGuid}) data->SetValue(key, kNullId);
    Write(*data, path, jobId);
    // From here on a failure takes the new job away again, through the
    // checked name only.
    auto rollBack = [this] {
      const std::string registeredId = jobId;
      jobId.clear();
      try {
        remove();
      } catch (...) {
        Trace("agentdata__JobConfig::save", __LINE__, "ERROR: the new job could not be removed");
      }
      return registeredId;
    };
    try {
      result = RegisterNewJob(vault, *data).status;
      Write(*data, path, jobId);
      if (withSchedule && saveSchedule() != 0) throw vorm::PelmarException(-756);
    } catch (const vorm::PelmarException&) {
      rollBack();
      throw;
    } catch (...) {
      throw vorm::PelmarException(-611, rollBack());
    }
  }
  m_signature = ovccl::Signature::hexDigest(data.get());
  if (Tracing())
    Trace("agentdata__JobConfig::save", __LINE__, "status[" + std::to_string(result) + "]");
  return result;
}

int agentdata__JobConfig::saveSchedule() {
  agentdata__ScheduleEntryList list;
  list.soap_default(soap);
  list.setAgentInfo(agentInfo);
  for (const agentdata__ScheduleEntry& entry : schedule) list.entries.emplace_back(entry);
  list.m_signature = m_scheduleSignature;
  const int status = list.save(name, typeCode);
  m_scheduleSignature = list.getSignature();
  return status;
}
