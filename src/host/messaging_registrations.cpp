#include "host/messaging_registrations.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <filesystem>

#include "host/registrations.h"
#include "messaging/tls_identity.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"
#include "patterns/win/new_guid_string.h"
#include "platform/atomic_file.h"

namespace agent {

tavro::BrokerServiceConfiguration BrokerConfiguration(const NetworkSection& network) {
  tavro::BrokerServiceConfiguration configuration;
  configuration.port = network.port;
  configuration.clientTimeout = network.heartbeatMonitorIntervalInSeconds * 3000 / 2;
  configuration.minimumVersion = network.minimumClientVersion;
  configuration.maximumVersion = network.maximumClientVersion;
  configuration.handshakeTimeout = network.handshakeTimeoutInSeconds * 1000;
  configuration.clientBacklogLimit = std::int64_t{network.clientBacklogLimitInMB} << 20;
  return configuration;
}

bool AllowLegacyTlsVersions(patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet network;
  configuration.ReadSection("Network", network);
  bool allow = false;
  if (const patterns::PropertyValue* value = network.Find("AllowLegacyTlsVersions")) {
    patterns::ConvertToBool("AllowLegacyTlsVersions", allow, *value);
  }
  return allow;
}

tavro::TlsIdentity BrokerTlsIdentity() {
  const std::filesystem::path folder =
      std::filesystem::path(ExecutableFolder()) / "Data" / "Configuration";
  if (const int rc = platform::MakeFolders(folder.string(), 0777); rc != 0)
    throw std::filesystem::filesystem_error("cannot make the broker identity's folder", folder,
                                            std::error_code(rc, std::generic_category()));
  return tavro::LoadOrCreateTlsIdentity(folder.string());
}

}  // namespace agent

namespace patterns {

Fixture<tavro::OpenSSLContext, agent::key::kOrdinary>::Fixture() {
  OPENSSL_cleanse(identity.privateKeyPem.data(), identity.privateKeyPem.size());
  identity = tavro::TlsIdentity();
  if (agent::AllowLegacyTlsVersions(
          *agent::BuildingContainer()
               .Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>())) {
    context.SetMinimumProtocolVersion(TLS1_VERSION);
  }
}

Fixture<tavro::ZMQMessagePumpInterface, agent::key::kOrdinary>::Fixture()
    : pump(*context, *threadpool, lifetime, strategy, &win::NewGuidString, &*trace) {
  tavro::ZMQMessagePump* p = &pump;
  agent::BuildingContainer().AddFinalizer([p] { p->Stop(); });
}

Fixture<tavro::BrokerInterface, agent::key::kBrokerClient>::Fixture(const std::string& endpoint)
    : network(agent::ReadNetworkSection(
          *agent::BuildingContainer()
               .Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>())),
      client(
          *context, *pump, lifetime, *threadpool, serializer, *writer, *trace,
          [factory =
               FactoryMethod<tavro::MessageProtocolInterface, agent::key::kPassthroughProtocol>(
                   agent::BuildingContainer())] { return factory(); },
          &win::NewGuidString, "__COORDINATOR", "", endpoint, network.minimumClientVersion,
          network.maximumClientVersion) {}

namespace {

tavro::BrokerServiceConfiguration ReadBrokerConfiguration() {
  return agent::BrokerConfiguration(agent::ReadNetworkSection(
      *agent::BuildingContainer()
           .Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>()));
}

}  // namespace

Fixture<tavro::BrokerServiceInterface, agent::key::kOrdinary>::Fixture()
    : service(
          *context, *pump, lifetime, *threadpool, serializer, *writer, *trace, *sockets,
          [factory = FactoryMethod<tavro::BrokerInterface, agent::key::kBrokerClient>(
               agent::BuildingContainer())](const std::string& endpoint) {
            return factory(endpoint);
          },
          // Captured now: the pump thread makes a protocol for each TCP hello
          // while it holds the service's client lock, and resolving through
          // the container there would order that lock before the container's.
          [context = tls.Get(), writer = writer.Get(),
           trace = trace.Get()]() -> std::shared_ptr<tavro::MessageProtocolInterface> {
            return std::make_shared<tavro::TLSProtocol>(*context, *writer, *trace);
          },
          &win::NewGuidString, ReadBrokerConfiguration()) {
  InjectionContainer& container = agent::BuildingContainer();
  service.Attach(
      container
          .Resolve<tavro::BrokerServiceObserverInterface, agent::key::kNetworkLoggerObserver>());
  service.Attach(container.Resolve<tavro::BrokerServiceObserverInterface,
                                   agent::key::kEnvironmentUpdaterObserver>());
  lifetime.OnCreated([this] { service.Start(); });
}

}  // namespace patterns
