#include <functional>
#include <stdexcept>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "formats/task_data.h"
#include "soapH.h"

namespace agent::coordinator {

namespace {

// A vault operation's failure names its cause (the agent's settings file,
// the CA setting, the vault's address) in the answer and the log.
std::function<void()> NamingCause(SoapUIChannel& channel, agentdata__Result& result,
                                  std::function<void()> work) {
  return [&channel, &result, work = std::move(work)] {
    try {
      work();
    } catch (const vorm::PelmarException&) {
      channel.exceptionStrategy().handleNamingCause(&result);
    }
  };
}

}  // namespace

void AttachVaultServices(ZAD::VormSoapObjectWrapper& channel,
                         std::shared_ptr<VaultChannelServices> services) {
  dynamic_cast<SoapUIChannel&>(channel).setVaultServices(std::move(services));
}

VaultChannelServices& SoapUIChannel::vaultServices() {
  if (!vaultServices_) throw std::logic_error("The channel has no vault services.");
  return *vaultServices_;
}

int SoapUIChannel::loadVaults(vorm__loadVaultsResponse& response) {
  response.soap_default(this);
  return runOverride("loadVaults", response.result, Logging::CallLog,
                     [&] { loadVaultProfiles(vaultServices(), response); });
}

int SoapUIChannel::savrIvavu(const agentdata__VaultSettings& vault,
                             vorm__savrIvavuResponse& response) {
  response.soap_default(this);
  return runOverride("savrIvavu", response.result, Logging::CallLog,
                     NamingCause(*this, response.result,
                                 [&] { saveVaultProfile(vaultServices(), vault, response); }));
}

int SoapUIChannel::deletrIvavu(const std::string& vaultComputerId,
                               vorm__deletrIvavuResponse& response) {
  response.soap_default(this);
  return runOverride("deletrIvavu", response.result, Logging::CallLog,
                     [&] { deleteVaultProfile(vaultServices(), vaultComputerId, response); });
}

int SoapUIChannel::creatrIvavu(const agentdata__VaultSettings& vault,
                               vorm__creatrIvavuResponse& response) {
  response.soap_default(this);
  return runOverride("creatrIvavu", response.result, Logging::CallLog,
                     NamingCause(*this, response.result, [&] {
                       // The registration is kept in the agent's settings:
                       // settings that cannot be loaded (-15) are found
                       // before any vault is asked.
                       Info().loadGlobalConfiguration();
                       createVaultProfile(vaultServices(), log(), vault, response);
                     }));
}

int SoapUIChannel::restorrIvavu(const agentdata__VaultSettings& vault,
                                const agentdata__VaultComputer&,
                                vorm__restorrIvavuResponse& response) {
  response.soap_default(this);
  return runOverride("restorrIvavu", response.result, Logging::CallLog,
                     NamingCause(*this, response.result,
                                 [&] { restoreVaultProfile(vaultServices(), vault, response); }));
}

int SoapUIChannel::loadComputersForVault(const agentdata__VaultSettings&,
                                         vorm__loadComputersForVaultResponse& response) {
  response.soap_default(this);
  return runOverride("loadComputersForVault", response.result, Logging::CallLog,
                     [&] { answerNotImplemented(response.result, "loadComputersForVault"); });
}

int SoapUIChannel::testVaultRegistration(const agentdata__VaultSettings&,
                                         vorm__testVaultRegistrationResponse& response) {
  response.soap_default(this);
  return runOverride("testVaultRegistration", response.result, Logging::CallLog,
                     [&] { answerNotImplemented(response.result, "testVaultRegistration"); });
}

}  // namespace agent::coordinator
