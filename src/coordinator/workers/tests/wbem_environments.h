#pragma once
// The Hyper-V environments of the WMI stand-in's fixture for the tests of
// the backup operations.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "hyperv/cluster_environment.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"

namespace agent::coordinator::hyperv_testing {

// The stand-alone host "hv1" and the cluster "hvc" of the WMI stand-in,
// both over one copy of the fixture repository (the stand-in is process
// wide). Edits must come before the first environment.
class WbemEnvironments {
 public:
  explicit WbemEnvironments(patterns::ThreadpoolInterface& pool) : pool_(pool) {}
  ~WbemEnvironments() {
    cluster_.reset();
    standalone_.reset();
  }
  void Edit(const std::string& relative, const std::string& from, const std::string& to) {
    hyperv::testing::EditFixture(fixture_, relative, from, to);
  }
  std::shared_ptr<hyperv::EnvironmentInterface> Get(const std::string& address) {
    if (!standIn_) {
      standIn_ = std::make_shared<platform::WbemStandIn>(fixture_.Path());
      installed_.emplace(standIn_);
      // Each host of the fixture knows its own accounts.
      hostNamespaces_ = ::wmi::MakeNamespaceFactory(
          "hv1\\admin", platform::testing::kFixturePassword, sleeper_.AsSleeper());
      namespaces_ = ::wmi::MakeNamespaceFactory("LAB\\admin", platform::testing::kFixturePassword,
                                                sleeper_.AsSleeper());
    }
    ++created;
    if (address == "hv1") {
      standalone_ = std::make_shared<hyperv::wmi::StandaloneEnvironment>(
          strategy_, trace_, xlog_, hostNamespaces_, address, sleeper_.AsSleeper());
      return standalone_;
    }
    if (address == "hvc") {
      auto nodes = hyperv::wmi::MakeHostEnvironmentFactory(strategy_, trace_, xlog_, namespaces_,
                                                           sleeper_.AsSleeper());
      cluster_ = patterns::testing::MakeOwned<hyperv::wmi::ClusterEnvironment>([&](auto& lifetime) {
        return std::make_unique<hyperv::wmi::ClusterEnvironment>(
            pool_, lifetime, strategy_, trace_, xlog_, namespaces_, nodes, address, resolver_);
      });
      return cluster_;
    }
    throw VI18NError(
        facility::kOstv, msg::kFreeText, csl::kSeverityError,
        VI18NError::Parameter("The requested protected host '" + address + "' does not exist."));
  }

  std::atomic<int> created{0};

 private:
  patterns::ThreadpoolInterface& pool_;
  platform::testing::WbemFixtureFolder fixture_;
  std::shared_ptr<platform::WbemStandIn> standIn_;
  ::wmi::testing::RecordingSleeper sleeper_;
  patterns::testing::RecordingStrategy strategy_;
  patterns::testing::RecordingTrace trace_;
  patterns::testing::RecordingXLog xlog_;
  // The nodes' documentation addresses resolve back to their names here.
  hyperv::testing::ResolverTable resolver_;
  ::wmi::NamespaceFactory hostNamespaces_;
  ::wmi::NamespaceFactory namespaces_;
  std::shared_ptr<hyperv::wmi::StandaloneEnvironment> standalone_;
  std::shared_ptr<hyperv::wmi::ClusterEnvironment> cluster_;
  std::optional<platform::testing::ScopedWbemStandIn> installed_;
};

}  // namespace agent::coordinator::hyperv_testing
