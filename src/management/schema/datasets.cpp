// Hand-written members of the vault computer and the dataset classes.

#include <utility>
#include <vector>

#include "csl/v_date_time.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/schema/base_support.h"
#include "management/schema/linked_copies.h"
#include "ovccl/escaping.h"
#include "soapH.h"

namespace dataset_support {

constexpr hw_int32 kFileType = 0;
constexpr hw_int32 kDirectoryType = 1;
constexpr hw_int32 kFolderMacroType = 22;
constexpr hw_int32 kUnknownObjectType = 69;
constexpr hw_int32 kUnknownFolderMacro = 3;
constexpr hw_int32 kUnknownSelectionMode = 5;
// Written when a summary has no date: an empty text would make the summary
// unreadable, and with it every document that holds it.
constexpr const char* kZeroDateText = "0000-00-00T00:00:00.00+00:00";

// An object specification that reading left without a type.
template <class Spec>
void CompleteType(Spec& spec, hw_int32 code) {
  if (spec.typeCode != kUnknownObjectType || !spec.type.empty()) return;
  spec.typeCode = code;
  spec.type = vorm::ObjectType::to_str(code);
}

}  // namespace dataset_support

// ---- agentdata__VaultComputer -----------------------------------------------

agentdata__VaultComputer::agentdata__VaultComputer()
    : customerLocationId(0),
      computerId(),
      ipAddress(),
      hostName(),
      domain(),
      os(),
      osVersion(),
      customInfo(),
      soap(nullptr) {}

// ---- agentdata__DatasetFolder -----------------------------------------------

agentdata__DatasetFolder::agentdata__DatasetFolder()
    : location(),
      locationParts(),
      type(),
      customInfo(),
      soap(nullptr),
      typeCode(dataset_support::kDirectoryType),
      folderMacroCode(dataset_support::kUnknownFolderMacro) {}

agentdata__DatasetFolder::agentdata__DatasetFolder(const agentdata__DatasetFolder& other)
    : agentdata__DatasetFolder(other.soap, other) {}

agentdata__DatasetFolder::agentdata__DatasetFolder(struct soap* context,
                                                   const agentdata__DatasetFolder& other)
    : agentdata__DatasetFolder() {
  soap_default(context);
  *this = other;
}

agentdata__DatasetFolder& agentdata__DatasetFolder::operator=(
    const agentdata__DatasetFolder& other) {
  if (this == &other) return *this;
  auto parts = vorm::CopiesLinkedTo(soap, other.locationParts);
  auto info = vorm::CopiesLinkedTo(soap, other.customInfo);
  location = other.location;
  locationParts = std::move(parts);
  type = other.type;
  customInfo = std::move(info);
  typeCode = other.typeCode;
  folderMacroCode = other.folderMacroCode;
  return *this;
}

int agentdata__DatasetFolder::set(struct soap*) {
  type = vorm::ObjectType::to_str(typeCode);
  if (typeCode == dataset_support::kFolderMacroType)
    location = vorm::FolderMacro::to_str(folderMacroCode);
  return 0;
}

int agentdata__DatasetFolder::get(struct soap*) {
  if (!type.empty()) typeCode = vorm::ObjectType::from_str(type);
  if (typeCode == dataset_support::kFolderMacroType)
    folderMacroCode = vorm::FolderMacro::from_str(location);
  return 0;
}

// ---- agentdata__DatasetSelections -------------------------------------------

// Nothing sets the mode before reading or the program does: until then it
// reads as unknown.
agentdata__DatasetSelections::agentdata__DatasetSelections()
    : folders(),
      extensions(),
      standardSelections(),
      selectionMode(),
      customInfo(),
      soap(nullptr),
      selectionModeCode(dataset_support::kUnknownSelectionMode) {}

agentdata__DatasetSelections::agentdata__DatasetSelections(
    const agentdata__DatasetSelections& other)
    : agentdata__DatasetSelections(other.soap, other) {}

agentdata__DatasetSelections::agentdata__DatasetSelections(
    struct soap* context, const agentdata__DatasetSelections& other)
    : agentdata__DatasetSelections() {
  soap_default(context);
  *this = other;
}

agentdata__DatasetSelections& agentdata__DatasetSelections::operator=(
    const agentdata__DatasetSelections& other) {
  if (this == &other) return *this;
  auto folderCopies = vorm::CopiesLinkedTo(soap, other.folders);
  auto extensionCopies = vorm::CopiesLinkedTo(soap, other.extensions);
  auto selectionCopies = vorm::CopiesLinkedTo(soap, other.standardSelections);
  auto info = vorm::CopiesLinkedTo(soap, other.customInfo);
  folders = std::move(folderCopies);
  extensions = std::move(extensionCopies);
  standardSelections = std::move(selectionCopies);
  selectionMode = other.selectionMode;
  customInfo = std::move(info);
  selectionModeCode = other.selectionModeCode;
  return *this;
}

int agentdata__DatasetSelections::set(struct soap*) {
  selectionMode = vorm::SelectionMode::to_str(selectionModeCode);
  return 0;
}

// Runs after the entries' own hooks: their codes are set already.
int agentdata__DatasetSelections::get(struct soap*) {
  using dataset_support::CompleteType;
  selectionModeCode = vorm::SelectionMode::from_str(selectionMode);
  for (agentdata__DatasetFolder& folder : folders)
    CompleteType(folder, dataset_support::kDirectoryType);
  for (agentdata__ObjectSpec& extension : extensions)
    CompleteType(extension, dataset_support::kFileType);
  for (agentdata__ObjectSelector& selector : standardSelections) {
    for (agentdata__ObjectSpec& spec : selector.displayLocation)
      CompleteType(spec, dataset_support::kDirectoryType);
    for (agentdata__ObjectSpec& spec : selector.containerSpecs)
      CompleteType(spec, dataset_support::kDirectoryType);
    for (agentdata__ObjectSpec& spec : selector.specs)
      CompleteType(spec, dataset_support::kFileType);
  }
  return 0;
}

// ---- agentdata__DatasetSummary ----------------------------------------------

agentdata__DatasetSummary::agentdata__DatasetSummary()
    : id(),
      name(),
      localizeName(false),
      description(),
      version(0),
      lastUpdated(),
      deleted(false),
      readonly(false),
      visible(false),
      flags(),
      userDefined(false),
      dirty(false),
      customInfo(),
      soap(nullptr),
      lastUpdatedValue() {}

agentdata__DatasetSummary::agentdata__DatasetSummary(const agentdata__DatasetSummary& other)
    : agentdata__DatasetSummary(other.soap, other) {}

agentdata__DatasetSummary::agentdata__DatasetSummary(struct soap* context,
                                                     const agentdata__DatasetSummary& other)
    : agentdata__DatasetSummary() {
  soap_default(context);
  *this = other;
}

// The target keeps its own flags.
agentdata__DatasetSummary& agentdata__DatasetSummary::operator=(
    const agentdata__DatasetSummary& other) {
  if (this == &other) return *this;
  auto info = vorm::CopiesLinkedTo(soap, other.customInfo);
  hw_date_value value = other.lastUpdatedValue;
  id = other.id;
  name = other.name;
  localizeName = other.localizeName;
  description = other.description;
  version = other.version;
  lastUpdated = other.lastUpdated;
  deleted = other.deleted;
  readonly = other.readonly;
  visible = other.visible;
  userDefined = other.userDefined;
  dirty = other.dirty;
  customInfo = std::move(info);
  lastUpdatedValue = std::move(value);
  return *this;
}

int agentdata__DatasetSummary::set(struct soap* context) {
  if (!lastUpdatedValue) {
    recordOutputFault(context, "DatasetSummary::LastUpdated cannot be empty");
    lastUpdated = dataset_support::kZeroDateText;
    return 0;
  }
  lastUpdated = ovccl::dateTimeToString(lastUpdatedValue->Value());
  return 0;
}

int agentdata__DatasetSummary::get(struct soap* context) {
  if (lastUpdated.empty())
    return soap_sender_fault(context, "DatasetSummary::lastUpdated cannot be empty", nullptr);
  lastUpdatedValue = VDateTime(ovccl::dateTimeFromString(lastUpdated));
  return 0;
}

// ---- agentdata__DatasetSummaryFolders ---------------------------------------

agentdata__DatasetSummaryFolders::agentdata__DatasetSummaryFolders()
    : id(), folders(), customInfo(), soap(nullptr) {}

agentdata__DatasetSummaryFolders::agentdata__DatasetSummaryFolders(
    const agentdata__DatasetSummaryFolders& other)
    : agentdata__DatasetSummaryFolders() {
  soap_default(other.soap);
  *this = other;
}

agentdata__DatasetSummaryFolders& agentdata__DatasetSummaryFolders::operator=(
    const agentdata__DatasetSummaryFolders& other) {
  if (this == &other) return *this;
  auto folderCopies = vorm::CopiesLinkedTo(soap, other.folders);
  auto info = vorm::CopiesLinkedTo(soap, other.customInfo);
  id = other.id;
  folders = std::move(folderCopies);
  customInfo = std::move(info);
  return *this;
}

// ---- agentdata__Dataset -----------------------------------------------------

agentdata__Dataset::agentdata__Dataset()
    : info(), include(), exclude(), customInfo(), soap(nullptr) {}

agentdata__Dataset::agentdata__Dataset(const agentdata__Dataset& other) : agentdata__Dataset() {
  soap_default(other.soap);
  *this = other;
}

// The summary's assignment leaves the target's flags alone.
agentdata__Dataset& agentdata__Dataset::operator=(const agentdata__Dataset& other) {
  if (this == &other) return *this;
  agentdata__DatasetSelections includeCopy(soap, other.include);
  agentdata__DatasetSelections excludeCopy(soap, other.exclude);
  auto infoCopies = vorm::CopiesLinkedTo(soap, other.customInfo);
  info = other.info;
  include = includeCopy;
  exclude = excludeCopy;
  customInfo = std::move(infoCopies);
  return *this;
}
