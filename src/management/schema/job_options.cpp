// Hand-written members of the job encryption and restore options.

#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "soapH.h"

agentdata__JobEncryption::agentdata__JobEncryption()
    : method(), password(), passwordChanged(false), customInfo(), soap(nullptr), methodCode(10) {}

int agentdata__JobEncryption::set(struct soap*) {
  method = vorm::EncryptionMethod::to_str(methodCode);
  return 0;
}

int agentdata__JobEncryption::get(struct soap*) {
  methodCode = vorm::EncryptionMethod::from_str(method);
  return 0;
}

agentdata__RestoreOptions::agentdata__RestoreOptions()
    : safesetId(0),
      source(),
      destination(),
      dataSources(),
      disablePrescan(false),
      logSettings(nullptr),
      password(),
      existingFileAction(),
      customInfo(),
      soap(nullptr),
      existingFileActionCode(6) {}

int agentdata__RestoreOptions::set(struct soap*) {
  existingFileAction = vorm::ExistingFileAction::to_str(existingFileActionCode);
  return 0;
}

int agentdata__RestoreOptions::get(struct soap*) {
  existingFileActionCode = vorm::ExistingFileAction::from_str(existingFileAction);
  return 0;
}
