#include "agent/process/restore_merging.h"

#include <algorithm>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/conversions.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/xml_document.h"
#include "csl/ov_trace.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "management/schema/notification_context.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace restore_merging {

constexpr int32_t kPairListCode = 0;
constexpr int32_t kActionUnset = 6;
constexpr int32_t kRenameIncoming = 3;
constexpr int32_t kParameterCreateSubdirs = 3;
constexpr int32_t kParameterUseOriginalDirectories = 5;

[[noreturn]] void ThrowInvalidParameters(const char* function, int line) {
  vorm::PelmarException source(-vorm::Status::START_JOB_INVALID_PARAMETERS);
  vorm::PelmarException raised(0);
  vorm::tracePelmarException(raised, __FILE__, function, line, source);
  throw raised;
}

// A notification context that lives as long as the pair lists read into it.
class PairListContext {
 public:
  PairListContext() { vorn::SetupNotificationContext(&proxy_); }
  struct soap* soap() {
    return &proxy_;
  }

  // The pairs of a custom object; none when it is no pair list (its id, or
  // a text that does not parse).
  std::optional<std::vector<agentdata__Pair>> read(const agentdata__CustomObject& object) {
    if (object.objectIdCode != kPairListCode) return std::nullopt;
    agentdata__PairList list;
    list.soap_default(&proxy_);
    std::istringstream stream(object.xmlObject);
    if (!vorm::ReadXmlDocument(list, stream, vorm::kXmlDocumentMbMode)) return std::nullopt;
    return std::move(list.entries);
  }

 private:
  pelmar_notificationProxy proxy_;
};

bool HasParameter(const agentdata__JobSource& source, const std::string& field) {
  const vorm::PairNameMatcher matcher(field, true);
  for (const agentdata__Pair& pair : source.parameters)
    if (matcher.nameMatches(pair)) return true;
  return false;
}

bool SameJobId(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const std::locale locale;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) return false;
  return true;
}

bool SameRestore(const agentdata__jobRestoreEntry& entry,
                 const agentdata__jobRestoreEntry& survivor) {
  // Without a data source the selections have nowhere to go: such entries
  // stay apart rather than lose what they restore.
  if (entry.options.dataSources.empty() || survivor.options.dataSources.empty()) return false;
  return SameJobId(entry.jobId, survivor.jobId) &&
         entry.options.safesetId == survivor.options.safesetId &&
         survivor.options.equals(entry.options);
}

void AppendSelectors(std::vector<agentdata__ObjectSelector>& target, struct soap* soap,
                     const std::vector<agentdata__ObjectSelector>& selectors) {
  for (const agentdata__ObjectSelector& selector : selectors) target.emplace_back(soap, selector);
}

}  // namespace restore_merging

namespace vorm {

void applyPublicOptions(const agentdata__startJobsRestoreRequest& request,
                        agentdata__jobRestoreEntry& entry) {
  const agentdata__RestoreOptions& common = request.publicOptions;
  agentdata__RestoreOptions& target = entry.options;
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, "applyPublicOptions", __LINE__) << "job [" << entry.jobId << "]";

  if (!common.destination.empty() && target.destination.empty())
    target.destination = common.destination;
  if (common.existingFileActionCode != restore_merging::kActionUnset &&
      target.existingFileActionCode == restore_merging::kActionUnset) {
    target.existingFileActionCode = common.existingFileActionCode;
    target.existingFileAction = ExistingFileAction::to_str(common.existingFileActionCode);
  }
  if (!common.password.empty() && target.password.empty()) target.password = common.password;
  if (common.logSettings != nullptr && target.logSettings == nullptr)
    target.logSettings = common.logSettings;

  for (const agentdata__JobSource& commonSource : common.dataSources) {
    for (const agentdata__Pair& pair : commonSource.parameters) {
      for (agentdata__JobSource& source : target.dataSources) {
        if (restore_merging::HasParameter(source, pair.field)) continue;
        source.parameters.emplace_back(pair.field, pair.value);
        source.parameters.back().soap = source.soap;
      }
    }
  }

  mergePublicCustomInfo(common.customInfo, target.customInfo);

  const size_t pairs = std::min(common.dataSources.size(), target.dataSources.size());
  for (size_t i = 0; i < pairs; ++i) {
    agentdata__JobSource& source = target.dataSources[i];
    const std::vector<agentdata__Credentials>& credentials = common.dataSources[i].credentials;
    if (!source.credentials.empty() || credentials.empty()) continue;
    source.credentials = credentials;
    for (agentdata__Credentials& record : source.credentials) record.soap = source.soap;
  }
}

void mergePublicCustomInfo(const std::vector<agentdata__CustomObject>& publicInfo,
                           std::vector<agentdata__CustomObject>& target) {
  using namespace restore_merging;
  if (publicInfo.empty()) return;
  PairListContext context;
  agentdata__PairList missing;
  missing.soap_default(context.soap());

  // The entry's own pairs, read once: they do not change while merging.
  std::optional<std::vector<agentdata__Pair>> ownPairs;
  auto own = [&]() -> const std::vector<agentdata__Pair>& {
    if (!ownPairs) {
      ownPairs.emplace();
      for (const agentdata__CustomObject& object : target) {
        auto pairs = context.read(object);
        if (!pairs) ThrowInvalidParameters("mergePublicCustomInfo", __LINE__);
        for (agentdata__Pair& pair : *pairs) ownPairs->push_back(std::move(pair));
      }
    }
    return *ownPairs;
  };

  for (const agentdata__CustomObject& object : publicInfo) {
    auto pairs = context.read(object);
    if (!pairs) ThrowInvalidParameters("mergePublicCustomInfo", __LINE__);
    for (const agentdata__Pair& pair : *pairs) {
      bool present = false;
      for (const agentdata__Pair& existing : own()) {
        if (existing.field == pair.field) {
          present = true;
          break;
        }
      }
      if (!present) missing.entries.emplace_back(context.soap(), pair);
    }
  }
  if (missing.entries.empty()) return;

  std::ostringstream xml;
  if (!WriteXmlDocument(missing, xml, "PairList", kXmlDocumentMbMode))
    throw PelmarException(-Status::UNKNOWN_ERROR, "public custom information");
  // The entry's context, when it has one, owns the new object like the others.
  struct soap* soap = target.empty() ? nullptr : target.front().soap;
  target.emplace_back(soap, xml.str());
  target.back().objectId = "PairList";
}

void mergeEntriesOfSameJob(agentdata__startJobsRestoreRequest& request) {
  using namespace restore_merging;
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, "mergeEntriesOfSameJob", __LINE__)
      << "entries: " << request.restoreRequests.size();

  std::vector<agentdata__jobRestoreEntry> merged;
  merged.reserve(request.restoreRequests.size());
  for (agentdata__jobRestoreEntry& entry : request.restoreRequests) {
    agentdata__jobRestoreEntry* survivor = nullptr;
    for (agentdata__jobRestoreEntry& candidate : merged) {
      if (SameRestore(entry, candidate)) {
        survivor = &candidate;
        break;
      }
    }
    if (survivor == nullptr) {
      merged.push_back(std::move(entry));
      continue;
    }
    agentdata__JobSource& into = survivor->options.dataSources.front();
    const agentdata__JobSource& from = entry.options.dataSources.front();
    AppendSelectors(into.include, into.soap, from.include);
    AppendSelectors(into.exclude, into.soap, from.exclude);
  }
  request.restoreRequests = std::move(merged);
}

bool validateRestoreEntry(const agentdata__jobRestoreEntry& entry, agentdata__Result& result) {
  using namespace restore_merging;
  result.status = 0;
  const agentdata__RestoreOptions& options = entry.options;
  bool valid = !entry.jobId.empty() && !options.destination.empty() &&
               options.existingFileActionCode == kRenameIncoming &&
               options.existingFileAction == "RENAME_INCOMING" && options.safesetId != 0 &&
               !options.dataSources.empty();
  const std::string useOriginal = JobParameterName::to_str(kParameterUseOriginalDirectories);
  const std::string createSubdirs = JobParameterName::to_str(kParameterCreateSubdirs);
  for (const agentdata__JobSource& source : options.dataSources) {
    if (!valid) break;
    valid = !source.include.empty() && !source.parameters.empty() &&
            HasParameter(source, useOriginal) && HasParameter(source, createSubdirs);
  }
  if (!valid) result.status = -Status::BAD_PARAMETER_VALUE;
  return valid;
}

}  // namespace vorm
