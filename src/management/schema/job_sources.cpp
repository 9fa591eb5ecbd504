// Hand-written members of the object specification, selector, date filter
// and job source, and the data source's output hook, which shares the job
// source's body.

#include <utility>
#include <vector>

#include "csl/v_date_time.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/schema/base_support.h"
#include "ovccl/escaping.h"
#include "soapH.h"

namespace job_source_support {

constexpr hw_int32 kUnknownDataSource = 32;
constexpr const char* kZeroDateText = "0000-00-00T00:00:00.00+00:00";

std::string DataSourceName(hw_int32 code) { return vorm::DataSourceType::to_str(code); }

hw_date_value DateFromText(const std::string& text) {
  return VDateTime(ovccl::dateTimeFromString(text));
}

}  // namespace job_source_support

// ---- agentdata__ObjectSpec --------------------------------------------------

agentdata__ObjectSpec::agentdata__ObjectSpec()
    : name(),
      displayName(),
      localize(false),
      type(),
      alternates(),
      customInfo(),
      soap(nullptr),
      typeCode(69) {}

int agentdata__ObjectSpec::set(struct soap*) {
  type = vorm::ObjectType::to_str(typeCode);
  return 0;
}

int agentdata__ObjectSpec::get(struct soap*) {
  typeCode = vorm::ObjectType::from_str(type);
  return 0;
}

// ---- agentdata__ObjectSelector ----------------------------------------------

agentdata__ObjectSelector::agentdata__ObjectSelector()
    : startLocation(),
      displayLocation(),
      separator(),
      containerSpecs(),
      specs(),
      returnType(),
      recursive(false),
      dateFilters(),
      customInfo(),
      soap(nullptr),
      returnTypeCode(2) {}

int agentdata__ObjectSelector::set(struct soap*) {
  returnType = vorm::SelectorReturnType::to_str(returnTypeCode);
  return 0;
}

int agentdata__ObjectSelector::get(struct soap*) {
  returnTypeCode = vorm::SelectorReturnType::from_str(returnType);
  return 0;
}

// ---- agentdata__DateFilter --------------------------------------------------

agentdata__DateFilter::agentdata__DateFilter()
    : from(), to(), type(), customInfo(), soap(nullptr), fromValue(), toValue(), typeCode(6) {}

agentdata__DateFilter::agentdata__DateFilter(const agentdata__DateFilter& other)
    : agentdata__DateFilter(other.soap, other) {}

agentdata__DateFilter::agentdata__DateFilter(struct soap* context,
                                             const agentdata__DateFilter& other)
    : agentdata__DateFilter() {
  soap = context;
  *this = other;
}

// Copies keep their dates: the sequence reader appends copies, and a filter
// without its from date cannot be written back.
agentdata__DateFilter& agentdata__DateFilter::operator=(const agentdata__DateFilter& other) {
  if (this == &other) return *this;
  hw_date_value fromCopy = other.fromValue;
  hw_date_value toCopy = other.toValue;
  std::vector<agentdata__CustomObject> infoCopy;
  infoCopy.reserve(other.customInfo.size());
  for (const agentdata__CustomObject& info : other.customInfo) infoCopy.emplace_back(soap, info);
  from = other.from;
  to = other.to;
  type = other.type;
  typeCode = other.typeCode;
  customInfo = std::move(infoCopy);
  fromValue = std::move(fromCopy);
  toValue = std::move(toCopy);
  return *this;
}

agentdata__DateFilter::~agentdata__DateFilter() = default;

int agentdata__DateFilter::set(struct soap* context) {
  if (!fromValue) {
    recordOutputFault(context, "DateFilter.from cannot be empty");
    return 0;
  }
  from = ovccl::dateTimeToString(fromValue->Value());
  if (toValue) to = ovccl::dateTimeToString(toValue->Value());
  if (!toValue || to == job_source_support::kZeroDateText) to.clear();
  type = vorm::DateFilterType::to_str(typeCode);
  return 0;
}

int agentdata__DateFilter::get(struct soap*) {
  if (!from.empty()) fromValue = job_source_support::DateFromText(from);
  if (!to.empty()) toValue = job_source_support::DateFromText(to);
  typeCode = vorm::DateFilterType::from_str(type);
  return 0;
}

// ---- agentdata__JobSource ---------------------------------------------------

agentdata__JobSource::agentdata__JobSource()
    : dataSource(),
      topLevelContainer(),
      include(),
      exclude(),
      parameters(),
      credentials(),
      customInfo(),
      soap(nullptr),
      dataSourceCode(job_source_support::kUnknownDataSource) {}

agentdata__JobSource::~agentdata__JobSource() = default;

// The code is the master on output: a code never set writes "UNKNOWN".
int agentdata__JobSource::dataSourceToText() {
  dataSource = job_source_support::DataSourceName(dataSourceCode);
  return 0;
}

int agentdata__JobSource::dataSourceFromText() {
  dataSourceCode = vorm::DataSourceType::from_str(dataSource);
  return 0;
}

namespace job_source_support {

void AppendSelectors(agentdata__JobSource& source, const hw_string_list& paths,
                     std::vector<agentdata__ObjectSelector>& target) {
  for (const std::string& path : paths) {
    agentdata__ObjectSelector selector;
    selector.soap = source.soap;
    selector.init(path, source.dataSourceCode);
    target.push_back(selector);
  }
}

}  // namespace job_source_support

// Both builders keep what the sequence already holds.
void agentdata__JobSource::addIncludes(const hw_string_list& paths) {
  job_source_support::AppendSelectors(*this, paths, include);
}

void agentdata__JobSource::addExcludes(const hw_string_list& paths) {
  job_source_support::AppendSelectors(*this, paths, exclude);
}

void agentdata__JobSource::addParameter(const std::string& name, const std::string& value) {
  parameters.push_back(agentdata__Pair(name, value));
}

int agentdata__JobSource::set(struct soap*) { return dataSourceToText(); }

int agentdata__JobSource::get(struct soap*) { return dataSourceFromText(); }

int agentdata__DataSource::set(struct soap*) {
  name = job_source_support::DataSourceName(nameCode);
  return 0;
}
