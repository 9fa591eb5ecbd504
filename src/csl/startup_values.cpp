#include "csl/startup_values.h"

namespace csl {
namespace {

const JobType* firstOfProcessType(int32_t processType) {
  for (const JobType& row : kJobTypes) {
    if (row.code == -1) break;
    if (row.processType == processType) return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view jobTypeProgram(int32_t processType) {
  const JobType* row = firstOfProcessType(processType);
  return row != nullptr ? row->program : std::string_view();
}

std::string_view jobTypeName(int32_t processType) {
  const JobType* row = firstOfProcessType(processType);
  return row != nullptr ? row->name : std::string_view();
}

}  // namespace csl
