#pragma once
// The environment part of the system information the coordinator reports
// to the console: the protected Hyper-V host or cluster instead of the
// coordinator's own machine. Free of gSOAP.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class agentdata__SystemInfo;

namespace hyperv {
class EnvironmentInterface;
struct EnvironmentInformation;
}  // namespace hyperv

namespace patterns {
class ConfigurationInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

class SoapEnvironmentNotificationInterface {
 public:
  // Fills the environment fields of `info` (name, qualified name,
  // operating system); leaves it as it is when no host is protected.
  // Raises what reading the configuration or asking the environment raises.
  virtual void fillSystemInfo(agentdata__SystemInfo& info) = 0;
  virtual ~SoapEnvironmentNotificationInterface() = default;
};

class HyperVSoapEnvironmentNotification : public SoapEnvironmentNotificationInterface {
 public:
  using EnvironmentFactory =
      std::function<std::shared_ptr<hyperv::EnvironmentInterface>(const std::string& hostName)>;

  // None of the collaborators is owned.
  HyperVSoapEnvironmentNotification(patterns::ConfigurationInterface& configuration,
                                    patterns::XLogWriterInterface& log,
                                    EnvironmentFactory environmentFactory);

  // Also rewrites the "Identity" section when the host's name or system
  // changed since it was written; a write the configuration refuses while
  // its file is broken is logged as a warning and the info still filled.
  void fillSystemInfo(agentdata__SystemInfo& info) override;

 private:
  patterns::ConfigurationInterface& configuration_;
  patterns::XLogWriterInterface& log_;
  EnvironmentFactory environmentFactory_;
};

// The operating-system type code of a host: its version, whether it is a
// workstation, 64-bit and its suite mask, and whether the coordinator's
// own machine is a Server 2003 R2 (never here).
std::int32_t environmentOsType(std::int16_t major, std::int16_t minor, bool workstation,
                               bool is64Bit, std::int32_t suiteMask, bool localServer2003R2);

// The version, type code and display text ("Hyper-V (2012R2) Cluster") of
// an environment of the kind (0 none, 1 stand-alone, 2 cluster). A version
// text that is not numeric gives 0.0.
void describeEnvironment(std::int32_t kind, const hyperv::EnvironmentInformation& information,
                         std::int16_t& major, std::int16_t& minor, std::int32_t& osType,
                         std::string& displayName);

}  // namespace agent::coordinator
