// Job sources from the selections of a job file.

#include "agent/config/job_sources_load.h"

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/data_sources.h"
#include "agent/config/job_file_keys.h"
#include "agent/config/job_source_updates.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/task_data_values.h"
#include "agent/config/token_list.h"
#include "csl/v_file_name.h"
#include "formats/browse_object_attribute.h"
#include "formats/task_data.h"
#include "management/enumerations/object_enumerations.h"
#include "ovccl/encoding.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "plugins/host/exchange_plugins.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/host/selection_names.h"
#include "soapH.h"

namespace job_sources_load {

using enum vorm::job_file::Key;
using enum vorm::job_file::Source;

enum Part : int {
  kLastDirectory = 7,
  kExtension = 9,
  kVolumeSection = 12,
  kDirectorySection = 13,
  kFileSection = 14,
};

constexpr int32_t kSqlInstanceType = 10;
constexpr int32_t kOracleDatabaseType = 15;
constexpr int32_t kVolumeImageVolumeType = 62;
constexpr int32_t kAnsi = 1;

using Paths = std::vector<std::string>;

// ", " separates the paths when the text holds it, else ",".
Paths SplitSelections(const std::string& text) {
  if (text.empty()) return {};
  TokenList list(text.find(", ") != std::string::npos ? ", " : ",");
  return list.split(text).tokens();
}

Paths RawList(const VTaskData& data, int key) {
  const VTDEntry* entry = data.findEntry(key);
  return entry == nullptr ? Paths() : SplitSelections(entry->value);
}

std::string RawText(const VTaskData& data, int key) {
  std::string value;
  data.GetRawValue(key, value);
  return value;
}

std::string PartOf(const std::string& path, int part) {
  VFileName name(path);
  return name.GetPart(part).ToStdString();
}

void SetPart(VFileName& name, int part, const std::string& text) {
  name.SetPart(part, text.c_str());
}

bool BeginsWithTwoBackslashes(const std::string& path) { return path.rfind("\\\\", 0) == 0; }

// Removes the first occurrence; true when there was one.
bool TakeSpecial(Paths& includes, const char* special) {
  auto found = std::find(includes.begin(), includes.end(), special);
  if (found == includes.end()) return false;
  includes.erase(found);
  return true;
}

void AppendBareSource(agentdata__JobConfig& job, int32_t code) {
  agentdata__JobSource source;
  source.soap_default(job.soap);
  source.dataSourceCode = code;
  job.sources.push_back(std::move(source));
}

void SetContainer(agentdata__ObjectSpec& spec, const std::string& name,
                  const std::string& displayName, bool localize, int32_t type) {
  spec.name = name;
  spec.displayName = displayName;
  spec.localize = localize;
  spec.typeCode = type;
}

[[noreturn]] void ThrowNoSelection(const std::string& jobFilePath) {
  throw vorm::PelmarException(-610, jobFilePath);
}

}  // namespace job_sources_load

namespace vorm {

std::map<std::string, ShareGroup> groupSelectionsByRoot(const std::vector<std::string>& includes,
                                                        const std::vector<std::string>& excludes) {
  using namespace job_sources_load;
  std::map<std::string, ShareGroup> groups;
  const std::locale& classic = std::locale::classic();
  auto groupOf = [&](const std::string& path) -> ShareGroup& {
    const std::string root = PartOf(path, kVolumeSection);
    std::string key = root;
    for (char& c : key) c = std::tolower(c, classic);
    auto [entry, added] = groups.try_emplace(key);
    if (added) entry->second.root = root;
    return entry->second;
  };
  for (const std::string& path : includes) groupOf(path).includes.push_back(path);
  for (const std::string& path : excludes) groupOf(path).excludes.push_back(path);
  return groups;
}

void buildJobSources(agentdata__JobConfig& job, VTaskData& taskData, const std::string& jobName,
                     const std::string& jobFilePath) {
  using namespace job_sources_load;
  agentdata__JobSource source;
  source.soap_default(job.soap);
  const std::string pluginName = TaskDataText(taskData, kPlugins);
  int32_t code = pluginName.empty() ? static_cast<int32_t>(kUnknown)
                                    : DataSources::instance().code2value(string2code(pluginName));
  Paths includes;
  Paths excludes;
  switch (code) {
    case kLocalFile:
    case kUncFile:
    case kNfsFile:
    case kVault:
    case kVmware:
    case kExchangeVss:
    case kDpm:
    case kExchange2010:
    case kMapFile:
    case kUnknown:
    case kSharePoint:
      includes = RawList(taskData, kInclude);
      excludes = RawList(taskData, kExclude);
      if (code == kUnknown) {
        if (TaskDataBool(taskData, kMappedDrive, false))
          code = kMapFile;
        else if (!TaskDataText(taskData, kShareUser).empty())
          code = kUncFile;
        else
          code = std::any_of(includes.begin(), includes.end(), BeginsWithTwoBackslashes)
                     ? kUncFile
                     : kLocalFile;
      }
      break;
    case kExch: {
      const Paths paths = RawList(taskData, kExchInclude);
      if (paths.empty()) ThrowNoSelection(jobFilePath);
      const std::string server = TaskDataText(taskData, kExchServer);
      VFileName templateName(paths.front());
      SetPart(templateName, kDirectorySection, "");
      SetPart(templateName, kFileSection, "");
      SetPart(templateName, kLastDirectory, server);
      for (const std::string& path : paths) {
        VFileName rewritten(templateName);
        SetPart(rewritten, kLastDirectory, PartOf(path, kDirectorySection));
        SetPart(rewritten, kFileSection, PartOf(path, kFileSection));
        includes.push_back(rewritten.GetName().ToStdString());
      }
      const std::string templateText = templateName.GetName().ToStdString();
      SetContainer(source.topLevelContainer, ovccl::joinPath(templateText, "", ""), server,
                   source.topLevelContainer.localize, source.topLevelContainer.typeCode);
      break;
    }
    case kExchMapi: {
      const std::string server = TaskDataText(taskData, kExchMapiServer);
      source.topLevelContainer.name = server;
      auto rebuild = [&](Paths paths) {
        for (std::string& path : paths) {
          std::string rebuilt = ovccl::joinPath(PartOf(path, kVolumeSection) + ":", server, "");
          rebuilt = ovccl::joinPath(rebuilt, PartOf(path, kDirectorySection), "");
          rebuilt = ovccl::joinPath(rebuilt, PartOf(path, kFileSection), "");
          path = ovccl::unescapeCaret(rebuilt);
        }
        return paths;
      };
      includes = rebuild(RawList(taskData, kInclude));
      excludes = rebuild(RawList(taskData, kExclude));
      job.processing.disablePrescan = IsDigitText(TaskDataText(taskData, kExchMapiSharedMax));
      break;
    }
    case kSqlServer:
      includes = RawList(taskData, kSqlInclude);
      for (std::string& path : includes) {
        if (PartOf(path, kFileSection) != "*.*") continue;
        VFileName name(path);
        SetPart(name, kExtension, "");
        path = name.GetName().ToStdString();
      }
      if (includes.empty()) ThrowNoSelection(jobFilePath);
      break;
    case kVSphere:
      includes = RawList(taskData, kInclude);
      excludes = RawList(taskData, kExclude);
      job.EnableVsphereApplicationAwareness(TaskDataBool(taskData, kVSphereAwareness, false));
      break;
    case kSql2012: {
      includes = RawList(taskData, kInclude);
      excludes = RawList(taskData, kExclude);
      const std::string serverAndInstance = RawText(taskData, kSqlName);
      const size_t backslash = serverAndInstance.find('\\');
      const std::string instance = backslash == std::string::npos
                                       ? std::string("MSSQLSERVER")
                                       : serverAndInstance.substr(backslash + 1);
      Plugins::SqlBrowseObjectAttribute attribute;
      attribute.AddValue(1, "SQL_2012");
      attribute.AddValue(0, instance);
      SetContainer(source.topLevelContainer, attribute.ToPath(), instance,
                   platform::EqualsIgnoringCase(instance, "MSSQLSERVER"), kSqlInstanceType);
      if (!Plugins::sql_helper::ParseSQLDatabaseSelectionForUI(instance, includes) ||
          !Plugins::sql_helper::ParseSQLDatabaseSelectionForUI(instance, excludes))
        throw PelmarException(-615, std::vector<std::string>{jobName, "Backup include selection"});
      break;
    }
    case kVolumeImage:
      includes = RawList(taskData, kInclude);
      job.EnableVolumeImageApplicationAwareness(
          TaskDataBool(taskData, kVolumeImageSqlAwareness, false));
      break;
    default:
      break;
  }
  source.dataSourceCode = code;

  if (TakeSpecial(includes, "$RSM$")) AppendBareSource(job, kRsm);
  if (TakeSpecial(includes, "$EVTL$")) AppendBareSource(job, kEventLogs);
  if (TakeSpecial(includes, "$TS$")) AppendBareSource(job, kTerminalServices);
  if (TaskDataBool(taskData, kSupportBmr, false))
    AppendBareSource(job, kBmr);
  else if (TaskDataBool(taskData, kSystemState, false))
    AppendBareSource(job, kSystemStateSource);

  const bool keepsEscapes = code == kExchMapi || code == kSqlServer || code == kExchangeVss ||
                            code == kExchange2010 || code == kSql2012 || code == kVolumeImage;
  if (!keepsEscapes) {
    for (std::string& path : includes) path = ovccl::unescapeCaret(path);
    for (std::string& path : excludes) path = ovccl::unescapeCaret(path);
  }
  std::string encodingText;
  const int32_t encoding = taskData.GetValue(kFilenameEncoding, encodingText) > 0
                               ? NameEncoding::from_str(encodingText)
                               : kAnsi;
  job.processing.nameEncodingCode = encoding;
  if (encoding == kAnsi) {
    const ovccl::Encoding ansi{false, 8};
    try {
      for (std::string& path : includes) path = ansi.toUTF8(path);
      for (std::string& path : excludes) path = ansi.toUTF8(path);
    } catch (const std::exception&) {
      throw PelmarException(-1);
    }
  }

  switch (code) {
    case kUncFile:
      for (auto& [key, group] : groupSelectionsByRoot(includes, excludes)) {
        agentdata__JobSource share(source);
        share.include.clear();
        share.exclude.clear();
        share.addIncludes(group.includes);
        share.addExcludes(group.excludes);
        SetContainer(share.topLevelContainer, ovccl::joinPath(group.root, "", ""), group.root,
                     false, share.topLevelContainer.typeCode);
        job.sources.push_back(std::move(share));
      }
      return;
    case kSqlServer: {
      VFileName first(includes.front());
      SetPart(first, kFileSection, "");
      const std::string display = PartOf(first.GetName().ToStdString(), kLastDirectory);
      SetContainer(source.topLevelContainer,
                   ovccl::removeTrailingSeparator(first.GetName().ToStdString()), display,
                   display == "$DEF$", kSqlInstanceType);
      break;
    }
    case kOracle: {
      const std::string database = TaskDataText(taskData, kOracleName);
      SetContainer(source.topLevelContainer, database, database, false, kOracleDatabaseType);
      break;
    }
    case kExchangeVss:
    case kExchange2010: {
      std::string server =
          code == kExchangeVss ? exchangeVssServerName() : exchange2010ServerName();
      if (server.empty()) server = "Exchange";
      Paths converted;
      if (code == kExchangeVss) {
        convertExchangeVssSelections(includes, server, converted);
        includes.swap(converted);
        convertExchangeVssSelections(excludes, server, converted);
      } else {
        convertExchange2010Selections(includes, server, converted);
        includes.swap(converted);
        convertExchange2010Selections(excludes, server, converted);
      }
      excludes.swap(converted);
      source.topLevelContainer.name = server;
      source.topLevelContainer.displayName = server;
      break;
    }
    case kVolumeImage:
      SetContainer(source.topLevelContainer, "VOLUMEIMAGE", "VOLUMEIMAGE", true,
                   kVolumeImageVolumeType);
      excludes.clear();
      break;
    default:
      break;
  }
  source.addIncludes(includes);
  source.addExcludes(excludes);
  updateJobSource(job.typeCode, source);
  job.sources.push_back(std::move(source));
}

}  // namespace vorm
