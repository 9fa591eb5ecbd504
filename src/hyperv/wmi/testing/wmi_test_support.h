#pragma once
// The WMI stand-in over a copy of the fixture repository, installed for the
// test, and a sleeper that records what it was asked to wait.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "hyperv/wmi/connections.h"
#include "patterns/testing/error_test_util.h"
#include "platform/testing/wbem_test_support.h"

namespace wmi::testing {

using patterns::testing::CatchError;
using patterns::testing::ErrorInfo;

class RecordingSleeper {
 public:
  Sleeper AsSleeper();
  std::vector<long long> Delays();

 private:
  std::mutex mutex_;
  std::vector<long long> delays_;
};

class WmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standIn_ = std::make_shared<platform::WbemStandIn>(fixture_.Path());
    installed_.emplace(standIn_);
  }

  Namespace Hv1(const std::string& nameSpace) {
    return Namespace::Connect(nameSpace, "hv1", "hv1\\admin", platform::testing::kFixturePassword);
  }

  platform::testing::WbemFixtureFolder fixture_;
  std::shared_ptr<platform::WbemStandIn> standIn_;
  RecordingSleeper sleeper_;
  std::optional<platform::testing::ScopedWbemStandIn> installed_;
};

}  // namespace wmi::testing
