// The service exactly as Ostravel composes it, with one difference: its vault
// connections are the scripted double, whose script and journal lie beside the
// executable. Only the end-to-end tests run it.

#include <memory>
#include <string>

#include "host/scripted_vault/scripted_vault.h"
#include "host/service_host.h"
#include "host/worker_registrations.h"
#include "patterns/win/file_storage.h"
#include "platform/process_signals.h"

int main(int argc, char** argv) {
  platform::PrepareProcessSignals();
  const std::string folder = patterns::win::ProgramFolder();
  agent::ReplaceVaultConnections([folder](const agent::VaultProfile&) {
    return std::make_shared<agent::testing::ScriptedVault>(folder + "ScriptedVault.txt",
                                                           folder + "ScriptedVault.journal");
  });
  return RunOstravel(argc, argv);
}
