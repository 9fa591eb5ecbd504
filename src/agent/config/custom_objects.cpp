// Pair lists as XML text, copies of object specifications into another
// context, and the checks of browse and catalogue-search requests.

#include "agent/config/custom_objects.h"

#include <istream>
#include <ostream>
#include <string>
#include <utility>

#include "agent/config/pelmar_exception.h"
#include "agent/config/xml_document.h"
#include "csl/v_date_time.h"
#include "csl/v_shared_string.h"
#include "formats/task_data.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/schema/linked_copies.h"
#include "ovccl/escaping.h"
#include "soapH.h"

namespace custom_objects {

constexpr char kPairListTag[] = "PairList";
constexpr hw_int32 kLoadLast = 0;

[[noreturn]] void Reject(vorm::Status::Code status) { throw vorm::PelmarException(-status); }

}  // namespace custom_objects

namespace vorm {

int32_t parseBrowseAction(const std::string& text) { return BrowseLoadType::from_str(text); }

bool sameText(const std::string& text, const VSharedString& other) {
  return text.size() == static_cast<size_t>(other.Length()) &&
         text.compare(0, text.size(), other.c_str(), text.size()) == 0;
}

std::string taskDataVersionText(const VTaskData& taskData) { return taskData.agentVersion; }

bool parseFilterDate(const std::string& text, isotime& value) {
  value = ovccl::dateTimeFromString(text);
  return isValidDateTime(value);
}

}  // namespace vorm

// ---- agentdata__PairList ------------------------------------------------------

// Without a context nothing is written or read: the stream stays untouched.
hw_ostream& agentdata__PairList::writeXml(hw_ostream& stream, agentdata__PairList& list) {
  vorm::WriteXmlDocument(list, stream, custom_objects::kPairListTag, vorm::kXmlDocumentMbMode);
  return stream;
}

hw_istream& agentdata__PairList::readXml(hw_istream& stream, agentdata__PairList& list) {
  vorm::ReadXmlDocument(list, stream, vorm::kXmlDocumentMbMode);
  return stream;
}

// ---- agentdata__ObjectSpec ----------------------------------------------------

agentdata__ObjectSpec::agentdata__ObjectSpec(struct soap* context,
                                             const agentdata__ObjectSpec& other)
    : agentdata__ObjectSpec() {
  soap = context;
  assign(other);
}

// The context stays this object's own; the alternates are made in it.
void agentdata__ObjectSpec::assign(const agentdata__ObjectSpec& other) {
  if (this == &other) return;
  auto alternateCopies = vorm::CopiesLinkedTo(soap, other.alternates);
  auto infoCopies = vorm::CopiesLinkedTo(soap, other.customInfo);
  name = other.name;
  displayName = other.displayName;
  localize = other.localize;
  type = other.type;
  typeCode = other.typeCode;
  alternates = std::move(alternateCopies);
  customInfo = std::move(infoCopies);
}

// ---- agentdata__ObjectBrowseInfo ----------------------------------------------

void agentdata__ObjectBrowseInfo::validate() const {
  using custom_objects::Reject;
  if (pageSize == 0) Reject(vorm::Status::BROWSE_SET_SIZE_INVALID);
  if (search) {
    if (filters.empty()) Reject(vorm::Status::INVALID_FILTERS);
  } else {
    // A plain browse names exactly one location, and not recursively.
    if (filters.size() != 1 || filters.front().recursive) Reject(vorm::Status::INVALID_FILTERS);
  }
  if (page == 0 && loadTypeCode != custom_objects::kLoadLast)
    Reject(vorm::Status::BROWSE_MISSING_PAGE_NUMBER);
}

// ---- agentdata__catalogSearchRequest ------------------------------------------

// The texts are checked, not the typed dates: a request's texts are what the
// search uses.
void agentdata__catalogSearchRequest::validate() const {
  using custom_objects::Reject;
  if (filenamePatterns.empty()) Reject(vorm::Status::INVALID_FILTERS);
  isotime fromValue{};
  isotime toValue{};
  const bool hasFrom = !safesetDate.from.empty();
  const bool hasTo = !safesetDate.to.empty();
  if (hasFrom && !vorm::parseFilterDate(safesetDate.from, fromValue))
    Reject(vorm::Status::INVALID_FILTERS);
  if (hasTo && !vorm::parseFilterDate(safesetDate.to, toValue))
    Reject(vorm::Status::INVALID_FILTERS);
  // Compare answers -1 when the first is the later one.
  if (hasFrom && hasTo && VDateTime::Compare(&fromValue, &toValue) < 0)
    Reject(vorm::Status::INVALID_FILTERS);
}
