#include "system/helpers/removable_components.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "ovccl/escaping.h"
#include "system/helpers/file_services.h"
#include "system/helpers/reg_manager.h"

namespace {

using Parameter = VI18NError::Parameter;

constexpr const char* kEventLogKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\";
constexpr const char* kLicensingPath =
    "HKEY_LOCAL_"
    "MACHINE\\System\\CurrentControlSet\\Services\\TermServLicensing\\Parameters\\DBPath";

// Gives a raised error to the component's list; anything else becomes the
// facility's 4495 with the function text. False when something was raised.
template <class Body>
bool reported(VObj& component, int facility, const char* functionText, Body body) {
  try {
    body();
    return true;
  } catch (const VI18NError& error) {
    component.AddError(component.GetErrorList(), new VI18NError(error));
  } catch (VError* error) {
    component.AddError(component.GetErrorList(), error);
  } catch (...) {
    component.AddError(component.GetErrorList(),
                       new VI18NError(facility, msg::kUnexpectedError, Parameter(functionText)));
  }
  return false;
}

}  // namespace

RSM::RSM() : VObj("$RSM$") {}

RSM::~RSM() {
  unInitialize();
  DeleteTemporaryFiles();
}

int RSM::getRSMStatus() {
  status = 0;
  reported(*this, facility::kRsm, "RSM::getRSMStatus() ", [&] {
    VI18NError serviceError;
    switch (startService("NtmsSvc", false, nullptr, &serviceError)) {
      case kServiceAbsent:
        status = 1;
        break;
      case kServiceUnreadable:
      case kServiceIsRunning:
      case kServiceNotRunning:
        status = 3;
        break;
      case kServiceIsDisabled:
        status = 2;
        break;
      default:
        status = 0;
    }
    if (serviceError.HasMessage()) AddError(errors_, new VI18NError(serviceError));
  });
  return status;
}

void RSM::closeSession() {
  reported(*this, facility::kRsm, "RSM::closeSession() ", [&] {
    if (session_ == nullptr) return;
    if (ntmsapi_.isLoaded()) ntmsapi_.CloseNtmsSession(session_);
    session_ = nullptr;
  });
}

bool RSM::unInitialize() {
  const size_t before = errors_.size();
  const bool ok = reported(*this, facility::kRsm, "RSM::unInitialize() ", [&] {
    closeSession();
    status = 0;
  });
  return ok && errors_.size() == before;
}

eventLog::eventLog() : VObj("$EVTL$") {}

eventLog::~eventLog() {
  unInitialize();
  DeleteTemporaryFiles();
}

bool eventLog::initialize(int mode) {
  return reported(*this, facility::kEvtl, "eventLog::initialize", [&] {
    if (mode != kSystemStateBrowse) {
      if (!DeleteTemporaryFiles()) {
        AddError(errors_, new VI18NError(facility::kEvtl, msg::kSystemStateTemporaryFilesNotDeleted,
                                         Parameter(temporaryDirectory_)));
        throw VI18NError(facility::kEvtl, msg::kSystemStatePreparationFailed,
                         csl::kSeverityWarning);
      }
      if (CreateDir(temporaryDirectory_) < 0)
        throw VI18NError(facility::kEvtl, msg::kSystemStateDirectoryNotCreated,
                         Parameter(temporaryDirectory_));
    }
    status = 0;
    items.clear();
    VRegManager registry;
    VARIANT names;
    if (registry.GetEventLogNames(&names) && names.vt == (VT_ARRAY | VT_VARIANT)) {
      if (!names.parray)
        throw VI18NError(facility::kEvtl, msg::kEventLogListEmpty, Parameter(kEventLogKey));
      static const ovccl::CharacterSet kUnsafe("\\/:*?<>|%\"");
      for (const VARIANT& name : names.parray->elements) {
        auto item = std::make_unique<EventLogItem>();
        item->logName = variantToText(name);
        item->safeName = ovccl::escapeCharacters(kUnsafe, item->logName);
        items.push_back(std::move(item));
      }
    }
    for (size_t k = 0; k < items.size();) {
      if (mode == kSystemStateRestore) {
        status = 2;
        break;
      }
      const std::string file = getLogFile(items[k]->logName);
      if (file.empty()) {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      if (mode == kSystemStateBackup) {
        const std::string folder = temporaryDirectory_ + items[k]->safeName + "\\";
        if (CreateDir(folder) < 0)
          throw VI18NError(facility::kEvtl, msg::kSystemStateDirectoryNotCreated,
                           Parameter(temporaryDirectory_ + items[k]->safeName));
      }
      items[k]->logFile = file;
      status = 2;
      if (mode == kSystemStateBrowse) break;
      ++k;
    }
    if (status != 2) status = 1;
  });
}

std::string eventLog::getLogFile(const std::string& logName) {
  VRegManager registry;
  VARIANT value;
  if (!registry.GetValue(kEventLogKey + logName + "\\File", &value)) return {};
  const std::string file = variantToText(value);
  std::string expanded = file;
  std::string error;
  if (!expandVariable(expanded, error)) {
    AddError(errors_, new VI18NError(facility::kEvtl, msg::kEventLogFileNotExpanded,
                                     Parameter(logName), Parameter(file)));
    return {};
  }
  return expanded;
}

bool eventLog::unInitialize() {
  status = 0;
  return true;
}

terminalService::terminalService() : VObj("$TS$") {}

terminalService::~terminalService() {
  unInitialize();
  DeleteTemporaryFiles();
}

bool terminalService::initialize() {
  status = 0;
  return reported(*this, facility::kTs, "terminalService::initialize() ", [&] {
    VRegManager registry;
    VARIANT value;
    if (registry.GetValue(kLicensingPath, &value)) {
      std::string path = variantToText(value);
      std::string error;
      if (!expandVariable(path, error))
        throw VI18NError(facility::kTs, msg::kLicensingPathNotExpanded,
                         Parameter(variantToText(value)), Parameter(path));
      exportPath = path + "\\Export";
    }
    if (exportPath.empty()) {
      status = 1;
      return;
    }
    if (!tls236_.isLoaded())
      throw VI18NError(facility::kTs, msg::kLicensingLibraryNotLoaded,
                       Parameter(tls236_.libraryFileName()), Parameter(tls236_.failureText()));
    status = 2;
  });
}

bool terminalService::unInitialize() {
  status = 0;
  return true;
}
