#pragma once

#include <cstdint>

#include "csl/v_error.h"

namespace agent::win {

// A failed Windows call: the I18N error and the call's HRESULT, which callers
// read to tell failures apart (retries, access denied).
class WindowsApiException : public VI18NError {
 public:
  WindowsApiException(const VI18NError& error, std::int32_t hresult)
      : VI18NError(error), hresult_(hresult) {}
  std::int32_t GetHResult() const { return hresult_; }
  VError* Clone() const override { return new WindowsApiException(*this); }

 private:
  std::int32_t hresult_;
};

}  // namespace agent::win
