#pragma once

#include <string>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/testing/date_time.h"
#include "csl/v_error.h"
#include "patterns/testing/manual_threadpool.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/waiter.h"

namespace tavro::test {

using csl::testing::MakeTime;
using patterns::testing::MakeOwned;
using patterns::testing::ManualThreadpool;
using patterns::testing::Owned;
using patterns::testing::RecordingStrategy;
using patterns::testing::RecordingTrace;
using patterns::testing::RecordingXLog;
using patterns::testing::TestLifetime;
using patterns::testing::Waiter;

// The text parameter of a free-text error, or its number.
std::string ErrorText(const VI18NError& error);

}  // namespace tavro::test
