// Dataset ids and references, the folder report of datasets and the
// comparison of restore options.

#include "agent/config/dataset_records.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "agent/config/status_records.h"
#include "agent/config/xml_document.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/schema/linked_copies.h"
#include "management/schema/notification_context.h"
#include "ovccl/escaping.h"
#include "ovccl/signature.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace dataset_records {

constexpr hw_int32 kDirectoryType = 1;
constexpr hw_int32 kUnknownFolderMacro = 3;

bool SameTextIgnoringCase(const std::string& first, const std::string& second) {
  if (first.size() != second.size()) return false;
  const std::locale locale;
  for (size_t i = 0; i < first.size(); ++i)
    if (std::toupper(first[i], locale) != std::toupper(second[i], locale)) return false;
  return true;
}

// The pairs of every custom object that is no binary one, read as pair
// lists; a text that does not read as a whole adds nothing.
std::vector<agentdata__Pair> GatheredPairs(struct soap* context,
                                           const std::vector<agentdata__CustomObject>& objects) {
  std::vector<agentdata__Pair> pairs;
  for (const agentdata__CustomObject& object : objects) {
    if (object.binaryObject.__ptr != nullptr && object.binaryObject.__size > 0) continue;
    agentdata__PairList list;
    list.soap_default(context);
    std::istringstream stream(object.xmlObject);
    if (!vorm::ReadXmlDocument(list, stream, vorm::kXmlDocumentMbMode)) continue;
    pairs.insert(pairs.end(), list.entries.begin(), list.entries.end());
  }
  return pairs;
}

}  // namespace dataset_records

namespace vorm {

bool isAnyDatasetReference(const std::string& reference) {
  return reference == "*" || reference == "<#*>" || reference == "*.*" || reference == "<#*.*>";
}

bool pairsMatch(const std::vector<agentdata__Pair>& first,
                const std::vector<agentdata__Pair>& second) {
  using dataset_records::SameTextIgnoringCase;
  if (first.size() != second.size()) return false;
  for (const agentdata__Pair& pair : first) {
    const auto match =
        std::find_if(second.begin(), second.end(), [&](const agentdata__Pair& other) {
          return SameTextIgnoringCase(pair.field, other.field);
        });
    if (match == second.end() || !SameTextIgnoringCase(pair.value, match->value)) return false;
  }
  return true;
}

}  // namespace vorm

// ---- Dataset ids and references ---------------------------------------------

hw_string agentdata__DatasetSummary::makeId() const {
  if (!id.empty()) return id;
  // The moment is unique in this process, so two datasets made in one
  // hundredth with the same name still get two ids.
  return ovccl::Signature::hexDigest(name + description +
                                     ovccl::dateTimeToString(vorm::uniqueUtcDateTime()));
}

agentdata__Dataset::agentdata__Dataset(struct soap* context, const agentdata__Dataset& other,
                                       bool newId)
    : agentdata__Dataset() {
  soap_default(context);
  *this = other;
  if (newId) info.id = info.makeId();
}

bool agentdata__Dataset::matches(const hw_string& reference) const {
  if (vorm::isAnyDatasetReference(reference)) return true;
  if (reference.size() >= 3 && reference.starts_with("<#") && reference.ends_with('>'))
    return info.id == reference.substr(2, reference.size() - 3);
  return info.id == reference;
}

// ---- Folder report ----------------------------------------------------------

void agentdata__DatasetFolder::fromSelector(const agentdata__ObjectSelector& selector) {
  auto parts = vorm::CopiesLinkedTo(soap, selector.displayLocation);
  auto info = vorm::CopiesLinkedTo(soap, selector.customInfo);
  location = selector.startLocation;
  locationParts = std::move(parts);
  typeCode = dataset_records::kDirectoryType;
  type = vorm::ObjectType::to_str(typeCode);
  folderMacroCode = dataset_records::kUnknownFolderMacro;
  customInfo = std::move(info);
}

// Only the include set is reported: the console shows what a dataset backs up.
void agentdata__DatasetSummaryFoldersList::appendDatasets(
    const std::vector<agentdata__Dataset>& datasets) {
  for (const agentdata__Dataset& dataset : datasets) {
    agentdata__DatasetSummaryFolders report;
    report.soap_default(soap);
    report.id = dataset.info.id;
    report.folders = vorm::CopiesLinkedTo(soap, dataset.include.folders);
    for (const agentdata__ObjectSelector& selector : dataset.include.standardSelections) {
      agentdata__DatasetFolder folder;
      folder.soap_default(soap);
      folder.fromSelector(selector);
      report.folders.push_back(folder);
    }
    dataset_folders.push_back(report);
  }
}

// ---- Restore options --------------------------------------------------------

bool agentdata__RestoreOptions::equals(const agentdata__RestoreOptions& other) const {
  if (existingFileActionCode != other.existingFileActionCode) return false;
  if (customInfo.size() != other.customInfo.size()) return false;
  if (dataSources.size() != other.dataSources.size()) return false;
  for (const agentdata__JobSource& source : dataSources) {
    const hw_int32 code = vorm::DataSourceType::from_str(source.dataSource);
    // Only the first source of the same kind is compared.
    const auto match = std::find_if(
        other.dataSources.begin(), other.dataSources.end(), [&](const agentdata__JobSource& each) {
          return vorm::DataSourceType::from_str(each.dataSource) == code;
        });
    if (match == other.dataSources.end()) return false;
    if (!vorm::pairsMatch(source.parameters, match->parameters)) return false;
  }
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  return vorm::pairsMatch(dataset_records::GatheredPairs(&proxy, customInfo),
                          dataset_records::GatheredPairs(&proxy, other.customInfo));
}
