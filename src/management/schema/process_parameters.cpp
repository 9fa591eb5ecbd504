// Hand-written members of the virtual servers and the process parameters.
// The objects behind `dataset` and `scan` belong either to the context that
// read them or, when an assignment made them, to the object holding them.

#include <memory>
#include <utility>
#include <vector>

#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/linked_copies.h"
#include "soapH.h"

namespace process_parameters_support {

constexpr hw_int32 kUnknownServerStatus = 6;
constexpr hw_int32 kUnknownVerifyType = 4;
constexpr hw_int32 kUnknownJobOperation = 26;

}  // namespace process_parameters_support

// ---- agentdata__VirtualServerInfo -------------------------------------------

agentdata__VirtualServerInfo::agentdata__VirtualServerInfo()
    : status(),
      systemName(),
      fqdn(),
      ipAddress(),
      location(),
      locationChoices(),
      agentId(),
      customInfo(),
      soap(nullptr),
      statusCode(process_parameters_support::kUnknownServerStatus) {}

int agentdata__VirtualServerInfo::set(struct soap*) {
  status = vorm::VirtualServerStatus::to_str(statusCode);
  return 0;
}

int agentdata__VirtualServerInfo::get(struct soap*) {
  statusCode = vorm::VirtualServerStatus::from_str(status);
  return 0;
}

// ---- agentdata__MAPIVerifyOptions -------------------------------------------

agentdata__MAPIVerifyOptions::agentdata__MAPIVerifyOptions()
    : verifyType(),
      credentials(),
      customInfo(),
      soap(nullptr),
      verifyTypeCode(process_parameters_support::kUnknownVerifyType) {}

int agentdata__MAPIVerifyOptions::set(struct soap*) {
  verifyType = vorm::MAPIVerifyType::to_str(verifyTypeCode);
  return 0;
}

int agentdata__MAPIVerifyOptions::get(struct soap*) {
  verifyTypeCode = vorm::MAPIVerifyType::from_str(verifyType);
  return 0;
}

// ---- agentdata__ScanParameters ----------------------------------------------

agentdata__ScanParameters::agentdata__ScanParameters()
    : jobId(),
      include(),
      exclude(),
      dataset(nullptr),
      customInfo(),
      soap(nullptr),
      m_ownedDataset() {}

// Shares the source's dataset, and its ownership when the source owns it.
agentdata__ScanParameters::agentdata__ScanParameters(const agentdata__ScanParameters& other)
    : jobId(other.jobId),
      include(other.include),
      exclude(other.exclude),
      dataset(other.dataset),
      customInfo(other.customInfo),
      soap(other.soap),
      m_ownedDataset(other.dataset == other.m_ownedDataset.get() ? other.m_ownedDataset
                                                                 : hw_owned_dataset()) {}

agentdata__ScanParameters::agentdata__ScanParameters(struct soap* context,
                                                     const agentdata__ScanParameters& other)
    : agentdata__ScanParameters() {
  soap_default(context);
  *this = other;
}

// The dataset becomes a copy of our own, made in our context. The copy is
// made first: the source may share the dataset we own.
agentdata__ScanParameters& agentdata__ScanParameters::operator=(
    const agentdata__ScanParameters& other) {
  if (this == &other) return *this;
  using vorm::CopiesLinkedTo;
  auto includeCopies = CopiesLinkedTo(soap, other.include);
  auto excludeCopies = CopiesLinkedTo(soap, other.exclude);
  auto infoCopies = CopiesLinkedTo(soap, other.customInfo);
  hw_owned_dataset copy;
  if (other.dataset) {
    copy = std::make_shared<agentdata__Dataset>();
    copy->soap_default(soap);
    *copy = *other.dataset;
  }
  jobId = other.jobId;
  include = std::move(includeCopies);
  exclude = std::move(excludeCopies);
  customInfo = std::move(infoCopies);
  m_ownedDataset = std::move(copy);
  dataset = m_ownedDataset.get();
  return *this;
}

// A dataset read in replaces our copy, which then goes.
int agentdata__ScanParameters::get(struct soap*) {
  if (m_ownedDataset && dataset != m_ownedDataset.get()) m_ownedDataset.reset();
  return 0;
}

// ---- agentdata__StartProcessParameters --------------------------------------

// Nothing sets the operation before reading or the program does: until then
// it reads as unknown.
agentdata__StartProcessParameters::agentdata__StartProcessParameters()
    : operation(),
      scan(nullptr),
      customInfo(),
      soap(nullptr),
      operationCode(process_parameters_support::kUnknownJobOperation),
      m_ownedScan() {}

// Shares the source's scan parameters, and their ownership when the source
// owns them.
agentdata__StartProcessParameters::agentdata__StartProcessParameters(
    const agentdata__StartProcessParameters& other)
    : operation(other.operation),
      scan(other.scan),
      customInfo(other.customInfo),
      soap(other.soap),
      operationCode(other.operationCode),
      m_ownedScan(other.scan == other.m_ownedScan.get() ? other.m_ownedScan : hw_owned_scan()) {}

// The target keeps its context; the scan parameters become a copy of our own.
agentdata__StartProcessParameters& agentdata__StartProcessParameters::operator=(
    const agentdata__StartProcessParameters& other) {
  if (this == &other) return *this;
  auto infoCopies = vorm::CopiesLinkedTo(soap, other.customInfo);
  hw_owned_scan copy;
  if (other.scan) copy = std::make_shared<agentdata__ScanParameters>(soap, *other.scan);
  operationCode = other.operationCode;
  operation = other.operation;
  customInfo = std::move(infoCopies);
  m_ownedScan = std::move(copy);
  scan = m_ownedScan.get();
  return *this;
}

int agentdata__StartProcessParameters::set(struct soap*) {
  operation = vorm::JobOperation::to_str(operationCode);
  return 0;
}

int agentdata__StartProcessParameters::get(struct soap*) {
  operationCode = vorm::JobOperation::from_str(operation);
  if (m_ownedScan && scan != m_ownedScan.get()) m_ownedScan.reset();
  return 0;
}
