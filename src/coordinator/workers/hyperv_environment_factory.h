#pragma once
// Builds the Hyper-V environment behind a protected host's name or an
// address: a failover cluster when the address answers as one, else a
// stand-alone Hyper-V host. Each environment gets its own namespace factory,
// a connection cache over retried connections bound to the host's
// credentials; a cluster hands the same factory, and so the same cache and
// credentials, to the environments of its nodes, built from each node's
// address.

#include <memory>
#include <string>

#include "coordinator/core/protected_hosts.h"
#include "hyperv/wmi/connections.h"

namespace hyperv {
class EnvironmentInterface;
}
namespace patterns {
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class SecureString;
class SocketsInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// What an environment is built with. None of the services is owned: the
// caller (the container's fixture) keeps them as long as the environment.
// `lifetime` must be the manager of the fixture that holds the environment.
struct HyperVEnvironmentServices {
  patterns::ThreadpoolInterface& threadpool;
  patterns::LifetimeManagerInterface& lifetime;
  patterns::ExceptionStrategyInterface& exceptionStrategy;
  patterns::TraceWriterInterface& trace;
  patterns::XLogWriterInterface& log;
  // Answers the reverse look-ups that choose a cluster's network.
  patterns::SocketsInterface& sockets;
  // Waits between connection attempts and between polls of WMI jobs.
  ::wmi::Sleeper sleep;
};

// Address form: probes the address, with the given credentials, first as a
// failover cluster, then as a Hyper-V host. An address that is neither
// raises VI18NError OSTV 8383 "The address '<address>' does not appear to
// point to a Hyper-V environment."; connection errors of the probes pass
// through. The password is copied into a buffer wiped when the environment
// goes.
std::shared_ptr<hyperv::EnvironmentInterface> CreateHyperVEnvironment(
    const HyperVEnvironmentServices& services, const std::string& address,
    const std::string& userName, const patterns::SecureString& password);

// Host-name form: the entry of that name among the protected hosts, the case
// of the name ignored, continued as the address form with the entry's
// address, user name and password. No such entry raises VI18NError OSTV 8383
// "The requested protected host '<name>' does not exist.".
std::shared_ptr<hyperv::EnvironmentInterface> CreateHyperVEnvironment(
    const HyperVEnvironmentServices& services, const ProtectedHosts& protectedHosts,
    const std::string& hostName);

}  // namespace agent::coordinator
