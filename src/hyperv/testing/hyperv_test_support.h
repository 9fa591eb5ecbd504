#pragma once
// A stand-alone environment over the WMI stand-in, which reads a copy of the
// fixture repository in the test's own folder. Variants edit that copy's
// files before the stand-in loads it.

#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "hyperv/standalone_environment.h"
#include "hyperv/wmi/connections.h"
#include "hyperv/wmi/testing/wmi_test_support.h"
#include "messaging/testing/test_support.h"
#include "patterns/sockets_interface.h"
#include "platform/testing/wbem_test_support.h"

namespace hyperv::testing {

inline constexpr const char* kWeb01 = "6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1";
inline constexpr const char* kDb01 = "A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F";
inline constexpr const char* kDyn01 = "C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F";
inline constexpr const char* kVirtualizationFolder = "hv1/root/virtualization/v2/";

// Replaces the first `from` in a file of the fixture copy; fails the test
// when it is not there.
void EditFixture(platform::testing::WbemFixtureFolder& fixture, const std::string& relative,
                 const std::string& from, const std::string& to);

// The log's messages as "<facility tag> <number> <severity> <first parameter>".
std::vector<std::string> LoggedLines(tavro::test::RecordingXLog& xlog);

// Numeric addresses resolve as the system does; reverse look-ups answer only
// the addresses in the table.
class ResolverTable : public patterns::SocketsInterface {
 public:
  int Bind(int, const sockaddr*, socklen_t) override { return -1; }
  int CloseSocket(int) override { return -1; }
  void FreeAddrInfo(addrinfo* list) override { ::freeaddrinfo(list); }
  int GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                  addrinfo** result) override {
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    return ::getaddrinfo(node, service, &numeric, result);
  }
  int GetNameInfo(const sockaddr* address, socklen_t length, char* host, socklen_t hostLength,
                  char*, socklen_t, int) override {
    char text[NI_MAXHOST];
    if (::getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
      return EAI_FAIL;
    }
    const auto name = names.find(text);
    if (name == names.end()) return EAI_NONAME;
    std::strncpy(host, name->second.c_str(), hostLength);
    return 0;
  }
  int Socket(int, int, int) override { return -1; }

  std::map<std::string, std::string> names = {{"192.0.2.21", "node1.lab.test"},
                                              {"192.0.2.22", "node2.lab.test"}};
};

class Hv1Harness {
 public:
  // Replaces the first `from` in a fixture file of the copy.
  void Edit(const std::string& relative, const std::string& from, const std::string& to) {
    EditFixture(fixture_, relative, from, to);
  }

  // Loads the (edited) copy and builds the environment for hv1.
  wmi::StandaloneEnvironment& Env() {
    if (!environment_) {
      standIn_ = std::make_shared<platform::WbemStandIn>(fixture_.Path());
      installed_.emplace(standIn_);
      factory_ = ::wmi::MakeNamespaceFactory("hv1\\admin", platform::testing::kFixturePassword,
                                             sleeper_.AsSleeper());
      ::wmi::NamespaceFactory factory = [this](const std::string& path, const std::string& server) {
        if (unreachable_ == path) return ::wmi::Namespace();
        return factory_(path, server);
      };
      environment_ = std::make_unique<wmi::StandaloneEnvironment>(strategy_, trace_, xlog_, factory,
                                                                  "hv1", sleeper_.AsSleeper());
    }
    return *environment_;
  }

  std::vector<VirtualMachineInformation> Machines(unsigned flags,
                                                  const std::vector<std::string>& ids = {}) {
    std::vector<VirtualMachineInformation> machines;
    auto found = Env().getVirtualMachines(flags, ids);
    while (found->MoveNext()) machines.push_back(found->Current());
    return machines;
  }

  std::vector<std::string> Logged() { return LoggedLines(xlog_); }

  // The stand-in's hv1 virtualization namespace (after Env()).
  platform::cim::Namespace& Virtualization() {
    Env();
    return *standIn_->Repository().FindHost("hv1")->FindNamespace("root\\virtualization\\v2");
  }

  platform::testing::WbemFixtureFolder fixture_;
  std::shared_ptr<platform::WbemStandIn> standIn_;
  ::wmi::testing::RecordingSleeper sleeper_;
  tavro::test::RecordingStrategy strategy_;
  tavro::test::RecordingTrace trace_;
  tavro::test::RecordingXLog xlog_;
  std::string unreachable_;  // a namespace path the factory cannot reach
  ::wmi::NamespaceFactory factory_;
  std::unique_ptr<wmi::StandaloneEnvironment> environment_;
  // Last: the stand-in goes before the environment, as it always has.
  std::optional<platform::testing::ScopedWbemStandIn> installed_;
};

class EnvironmentTest : public ::testing::Test, public Hv1Harness {};

}  // namespace hyperv::testing
