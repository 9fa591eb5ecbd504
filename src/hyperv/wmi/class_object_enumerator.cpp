#include "hyperv/wmi/class_object_enumerator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "csl/message_ids.h"
#include "hyperv/wmi/error_text.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/plib_error.h"

namespace wmi {

namespace class_object_enumerator {
// Room reserved up front is bounded; larger batches grow as they arrive.
constexpr std::uint64_t kMaximumReserve = 65536;
}  // namespace class_object_enumerator

ClassObjectEnumerator::ClassObjectEnumerator(
    std::shared_ptr<platform::WbemEnumeratorInterface> enumerator, AuthIdentityPtr identity,
    std::uint64_t batchSize)
    : Object(std::move(enumerator), std::move(identity)), batchSize_(batchSize) {
  buffer_.reserve(
      static_cast<std::size_t>(std::min(batchSize_, class_object_enumerator::kMaximumReserve)));
}

bool ClassObjectEnumerator::MoveNext() {
  if (!buffer_.empty()) {
    ++position_;
    if (position_ >= buffer_.size()) {
      // A short batch was the last: WMI is not asked again.
      const bool shortBatch = buffer_.size() < batchSize_;
      buffer_.clear();
      position_ = 0;
      if (shortBatch) return false;
    }
  }
  if (!buffer_.empty()) return true;
  const auto count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(batchSize_, std::numeric_limits<std::uint32_t>::max()));
  std::vector<std::shared_ptr<platform::WbemClassObjectInterface>> objects;
  const platform::HRESULT hr = instance()->Next(platform::WBEM_NO_WAIT, count, objects);
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiEnumerationFailed, {GetErrorText(hr)});
  if (objects.empty()) return false;
  for (auto& object : objects) {
    ClassObject item(std::move(object));
    CopySecurityTo(item);
    buffer_.push_back(std::move(item));
  }
  position_ = 0;
  return true;
}

ClassObject& ClassObjectEnumerator::Current() {
  if (buffer_.empty()) throw std::logic_error("There are no results to return.");
  return buffer_[position_];
}

}  // namespace wmi
