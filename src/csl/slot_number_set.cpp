#include "csl/slot_number_set.h"

#include <algorithm>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace csl {

namespace {}

void SlotNumberSet::Reserve(int32_t number) {
  if (static_cast<int64_t>(m_used.size()) >= m_capacity) {
    throw static_cast<VError*>(
        new VI18NError(facility::kUtil, msg::kTooManyEntries, VI18NError::Parameter(m_capacity)));
  }
  if (Contains(number)) {
    throw static_cast<VError*>(
        new VI18NError(facility::kUtil, msg::kNumberInUse, VI18NError::Parameter(number)));
  }
  m_used.insert(number);
  m_highest = std::max(m_highest, number);
}

}  // namespace csl
