#pragma once
// Registrations of the messaging components: the ZeroMQ context, the one
// message pump, the broker's TLS context, the two protocol factories, broker
// clients, the broker service and the coordinator's own connection.

#include <memory>
#include <string>

#include "coordinator/channels/environment_updater.h"
#include "coordinator/core/network_logger.h"
#include "host/configuration_sections.h"
#include "host/framework_registrations.h"
#include "messaging/broker_service_interface.h"
#include "messaging/openssl_context.h"
#include "messaging/passthrough_protocol.h"
#include "messaging/tls_identity.h"
#include "messaging/tls_protocol.h"
#include "messaging/zmq_broker_client.h"
#include "messaging/zmq_broker_service.h"
#include "messaging/zmq_context.h"
#include "messaging/zmq_message_pump.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/injection_container.h"
#include "patterns/lifetime_manager.h"

namespace agent {

// The broker service's settings from the "Network" section.
tavro::BrokerServiceConfiguration BrokerConfiguration(const NetworkSection& network);

// Whether "Network"/"AllowLegacyTlsVersions" (default false) lets workers
// that cannot speak TLS 1.2 connect with an older TLS version.
bool AllowLegacyTlsVersions(patterns::ConfigurationInterface& configuration);

// The broker's certificate and key, kept owner-only under
// "Data/Configuration" and generated there on first use.
tavro::TlsIdentity BrokerTlsIdentity();

}  // namespace agent

namespace agent {

// What a broker client and the broker service are built from; each fixture
// holds its own copy (a lifetime manager belongs to one component).
struct BrokerParts {
  patterns::Dependency<tavro::ZMQContextInterface> context;
  patterns::Dependency<tavro::ZMQMessagePumpInterface> pump;
  patterns::LifetimeManager lifetime;
  patterns::Dependency<patterns::ThreadpoolInterface> threadpool;
  patterns::JSONI18NMessageSerializer serializer;
  patterns::Dependency<patterns::XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  patterns::Dependency<patterns::TraceWriterInterface> trace;
};

}  // namespace agent

namespace patterns {

template <>
struct Fixture<tavro::ZMQContextInterface, agent::key::kOrdinary> : SingleInstance,
                                                                    tavro::ZMQContext {};

template <>
struct Fixture<tavro::ZMQMessagePumpInterface, agent::key::kOrdinary> : SingleInstance {
  Dependency<tavro::ZMQContextInterface> context;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  Dependency<TraceWriterInterface> trace;
  LifetimeManager lifetime;
  tavro::ZMQMessagePump pump;
  Fixture();
  tavro::ZMQMessagePumpInterface& Instance() { return pump; }
};

template <>
struct Fixture<tavro::OpenSSLContext, agent::key::kOrdinary> : SingleInstance {
  tavro::TlsIdentity identity = agent::BrokerTlsIdentity();
  tavro::OpenSSLContext context{identity.certificatePem.data(), identity.certificatePem.size(),
                                identity.privateKeyPem.data(), identity.privateKeyPem.size()};
  // The context holds what it needs; the key's text is wiped.
  Fixture();
  tavro::OpenSSLContext& Instance() { return context; }
};

// The passthrough protocol (in-process connections).
template <>
struct Fixture<tavro::MessageProtocolInterface, agent::key::kPassthroughProtocol>
    : FactoryMethodInstance {
  tavro::PassthroughProtocol protocol;
  tavro::MessageProtocolInterface& Instance() { return protocol; }
};

// The TLS protocol over the broker's context (TCP connections). The broker
// service does not build its protocols here: its factory holds the context,
// writer and trace writer it resolved, so that it never enters the container.
template <>
struct Fixture<tavro::MessageProtocolInterface, agent::key::kTlsProtocol> : FactoryMethodInstance {
  Dependency<tavro::OpenSSLContext> context;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<TraceWriterInterface> trace;
  tavro::TLSProtocol protocol{*context, *writer, *trace};
  tavro::MessageProtocolInterface& Instance() { return protocol; }
};

// A broker client with the coordinator's identity for an endpoint.
template <>
struct Fixture<tavro::BrokerInterface, agent::key::kBrokerClient> : FactoryMethodInstance,
                                                                    agent::BrokerParts {
  agent::NetworkSection network;
  tavro::ZMQBrokerClient client;
  explicit Fixture(const std::string& endpoint);
  tavro::BrokerInterface& Instance() { return client; }
};

template <>
struct Fixture<tavro::BrokerServiceObserverInterface, agent::key::kNetworkLoggerObserver>
    : SingleInstance {
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::NetworkLogger logger{*writer};
  tavro::BrokerServiceObserverInterface& Instance() { return logger; }
};

// environment updater (its uploads go through the notification channel,
// registered with the workers)
template <>
struct Fixture<agent::coordinator::EnvironmentUpdater, agent::key::kOrdinary> : SingleInstance {
  Dependency<agent::coordinator::SystemInfoUploadInterface> upload;
  Dependency<SystemClockInterface> clock;
  Dependency<TraceWriterInterface> trace;
  agent::coordinator::EnvironmentUpdater updater{*upload, *clock, *trace};
  agent::coordinator::EnvironmentUpdater& Instance() { return updater; }
};

template <>
struct Fixture<tavro::BrokerServiceObserverInterface, agent::key::kEnvironmentUpdaterObserver>
    : AliasOf<Fixture<agent::coordinator::EnvironmentUpdater, agent::key::kOrdinary>> {};

template <>
struct Fixture<tavro::BrokerServiceInterface, agent::key::kOrdinary> : SingleInstance,
                                                                       agent::BrokerParts {
  Dependency<SocketsInterface> sockets;
  // The broker's TLS identity is made or loaded before it listens.
  Dependency<tavro::OpenSSLContext> tls;
  tavro::ZMQBrokerService service;
  Fixture();
  tavro::BrokerServiceInterface& Instance() { return service; }
};

// The coordinator's own connection: the broker service's local one.
template <>
struct Fixture<tavro::BrokerInterface, agent::key::kCoordinatorConnection> : SingleInstance {
  Dependency<tavro::BrokerServiceInterface> service;
  std::shared_ptr<tavro::BrokerInterface> connection = service->CreateLocalConnection();
  tavro::BrokerInterface& Instance() { return *connection; }
};

}  // namespace patterns
