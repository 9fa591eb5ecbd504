#include "hyperv/wmi/object_base.h"

#include "csl/message_ids.h"
#include "hyperv/wmi/error_text.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/plib_error.h"

namespace wmi {

void ObjectBase::CopySecurityTo(ObjectBase& target) const {
  platform::ClientSecurityInterface* source = pointer_ ? pointer_->QueryClientSecurity() : nullptr;
  if (source == nullptr) return;
  platform::ClientSecurityInterface* destination =
      target.pointer_ ? target.pointer_->QueryClientSecurity() : nullptr;
  if (destination == nullptr) return;
  platform::SecurityBlanket blanket;
  platform::HRESULT hr = source->QueryBlanket(blanket);
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiQueryBlanketFailed, {GetErrorText(hr)});
  hr = destination->SetBlanket(blanket, identity_.get());
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiProxySecurityFailed, {GetErrorText(hr)});
  target.identity_ = identity_;
}

}  // namespace wmi
