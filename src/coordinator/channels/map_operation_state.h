#pragma once
// The console's job result of an operation state; the management channel and
// the operation converter must agree on it, so both call this one.

#include <cstdint>

#include "messaging/operation_status.h"

namespace agent::coordinator {

// Job result codes of the management schema.
inline constexpr std::int32_t kJobResultUnknown = 0;
inline constexpr std::int32_t kJobResultCompleted = 1;
inline constexpr std::int32_t kJobResultCancelled = 2;
inline constexpr std::int32_t kJobResultFailed = 3;
inline constexpr std::int32_t kJobResultInProgress = 7;
inline constexpr std::int32_t kJobResultDeferred = 8;
inline constexpr std::int32_t kJobResultCompletedWithErrors = 11;
inline constexpr std::int32_t kJobResultCompletedWithWarnings = 12;

constexpr std::int32_t mapOperationState(std::int32_t state, std::int64_t errors,
                                         std::int64_t warnings) {
  if (agent::isFailureState(state)) return kJobResultFailed;
  switch (state) {
    case agent::RUNNING:
      return kJobResultInProgress;
    case agent::COMPLETE:
      if (errors >= 1) return kJobResultCompletedWithErrors;
      return warnings >= 1 ? kJobResultCompletedWithWarnings : kJobResultCompleted;
    case agent::CANCELLED:
      return kJobResultCancelled;
    case agent::DEFERRED:
      return kJobResultDeferred;
    default:
      return kJobResultUnknown;
  }
}

}  // namespace agent::coordinator
