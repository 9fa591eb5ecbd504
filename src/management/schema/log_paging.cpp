// Hand-written members of the log paging requests and the filtered page: the
// constructor values, and hooks that keep codes and texts in step.

#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "soapH.h"

namespace log_paging_codes {

constexpr hw_int32 kUnknownLoadType = 4;
constexpr hw_int32 kNoFilter = 0;
constexpr hw_int32 kTextFormat = 0;
constexpr unsigned int kDefaultPageSize = 50;

}  // namespace log_paging_codes

// ---- agentdata__LogBrowseInfo ------------------------------------------------

agentdata__LogBrowseInfo::agentdata__LogBrowseInfo()
    : loadType(),
      pageSize(log_paging_codes::kDefaultPageSize),
      page(0),
      filterLevel(),
      searchText(),
      customInfo(),
      soap(nullptr),
      loadTypeCode(log_paging_codes::kUnknownLoadType) {}

int agentdata__LogBrowseInfo::set(struct soap*) {
  loadType = vorm::BrowseLoadType::to_str(loadTypeCode);
  return 0;
}

int agentdata__LogBrowseInfo::get(struct soap*) {
  loadTypeCode = vorm::BrowseLoadType::from_str(loadType);
  return 0;
}

// ---- agentdata__FilteredLogBrowseInfo ----------------------------------------

agentdata__FilteredLogBrowseInfo::agentdata__FilteredLogBrowseInfo()
    : loadType(),
      pageSize(log_paging_codes::kDefaultPageSize),
      page(0),
      type(),
      before(0),
      after(0),
      customInfo(),
      soap(nullptr),
      loadTypeCode(log_paging_codes::kUnknownLoadType),
      typeCode(log_paging_codes::kNoFilter) {}

int agentdata__FilteredLogBrowseInfo::set(struct soap*) {
  loadType = vorm::BrowseLoadType::to_str(loadTypeCode);
  type = vorm::LogFilter::to_str(typeCode);
  return 0;
}

int agentdata__FilteredLogBrowseInfo::get(struct soap*) {
  loadTypeCode = vorm::BrowseLoadType::from_str(loadType);
  typeCode = vorm::LogFilter::from_str(type);
  return 0;
}

// ---- agentdata__FilteredLogPage ----------------------------------------------

agentdata__FilteredLogPage::agentdata__FilteredLogPage()
    : format(),
      filter(),
      lines(),
      estimate(0),
      current(0),
      more(false),
      customInfo(),
      soap(nullptr),
      formatCode(log_paging_codes::kTextFormat),
      filterCode(log_paging_codes::kNoFilter) {}

int agentdata__FilteredLogPage::set(struct soap*) {
  format = vorm::LogFormat::to_str(formatCode);
  filter = vorm::LogFilter::to_str(filterCode);
  return 0;
}

int agentdata__FilteredLogPage::get(struct soap*) {
  formatCode = vorm::LogFormat::from_str(format);
  filterCode = vorm::LogFilter::from_str(filter);
  return 0;
}
