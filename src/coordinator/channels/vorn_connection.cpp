#include "coordinator/channels/vorn_connection.h"

#include <string>

#include "console/zad_network_status.h"
#include "coordinator/channels/vorn_soap_object_wrapper.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/threadpool_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace {

constexpr const char* kIncorrectConfiguration =
    "Unable to start VORN notifications because the VORM configuration is incorrect.";

constexpr std::int32_t kHighestPort = 65535;

// An entry that is there but cannot name a console: a server without an
// address, or a port no socket can have. An absent server or agent id is
// no fault: the coordinator then runs without the console.
bool Malformed(const agentdata__PelmarConfiguration& stored,
               const ZAD::ZADConfiguration& resolved) {
  if (!stored.servers.empty() && resolved.address.find_first_not_of(" \t") == std::string::npos)
    return true;
  if (resolved.address.empty()) return false;
  return resolved.port < 1 || resolved.port > kHighestPort;
}

}  // namespace

VornConnection::VornConnection(LegacyAgentInterface& holder,
                               patterns::LifetimeManagerInterface& lifetimeManager,
                               patterns::ThreadpoolInterface& threadpool,
                               patterns::XLogWriterInterface& log)
    : holder_(holder), log_(log) {
  Agent& older = holder_.getAgent();
  wrapper_ = std::make_unique<ZAD::VornSoapObjectWrapper>(&older);
  ZAD::ZADConfiguration configuration("", -1, "");
  const bool resolved = older.resolveZADConfiguration(configuration);
  if (Malformed(older.configuration(), configuration))
    throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                     VI18NError::Parameter(kIncorrectConfiguration));
  // No console: the older agent has said once that reporting is off; the
  // senders keep their queues until one is configured.
  if (!resolved) return;
  configured_ = true;
  wrapper_->prepareForZad();
  older.zadClient().addClient(configuration, *wrapper_, older.reconnectionSchedule());
  patterns::ThreadpoolInterface* pool = &threadpool;
  patterns::LifetimeManagerInterface* lifetime = &lifetimeManager;
  lifetimeManager.OnCreated([this, pool, lifetime] {
    pool->Schedule(patterns::MakeAsync(agent::weakWithLifetime(*lifetime, this),
                                       &VornConnection::ConnectToServer));
  });
}

VornConnection::~VornConnection() = default;

ZAD::ZadClient& VornConnection::client() { return holder_.getAgent().zadClient(); }

bool VornConnection::connected() { return configured_ && client().connected(); }

void VornConnection::ConnectToServer() {
  Agent& older = holder_.getAgent();
  const int status = older.connectWithStoredCredentials();
  if (status == ZAD::Ok) return;
  if (status == ZAD::VersionMismatchFailure || status == ZAD::NotAuthorized ||
      status == ZAD::AlreadyConnected) {
    log_.Write(I18NMessage::Message(
        msg::kFreeText, GetFacilityName(facility::kOstv), csl::kSeverityError,
        I18NMessage::Parameter(std::string("Failed to connect to ZAD server [") +
                               ZAD::toString(status) + "].")));
    return;
  }
  log_.Write(I18NMessage::Message(
      msg::kAgentCallFailed, GetFacilityName(facility::kVadi), csl::kSeverityError,
      I18NMessage::Parameter("agent::coordinator::VornConnection::ConnectToServer"),
      I18NMessage::Parameter(older.applicationName())));
}

}  // namespace agent::coordinator
