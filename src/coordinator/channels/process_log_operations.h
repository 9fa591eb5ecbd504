#pragma once
// What the management channel's process, progress and log operations work
// with, and how the composition root hands it to a channel. Free of gSOAP.

#include <memory>
#include <string>

namespace ZAD {
class VormSoapObjectWrapper;
}  // namespace ZAD

namespace agent::coordinator {

class LogRepositoryInterface;
class OperationConverterInterface;
class OperationManagerInterface;
class ProcessManagerInterface;

class CoordinatorLogPages;

// The process's one keeper of the coordinator's log pages.
std::shared_ptr<CoordinatorLogPages> MakeCoordinatorLogPages();

// None of the references is owned: whoever holds the services keeps them.
struct ProcessLogServices {
  OperationManagerInterface& operations;
  OperationConverterInterface& converter;
  ProcessManagerInterface& processes;
  LogRepositoryInterface& logs;
  // Shared by every channel: the page marks of a log outlive the request
  // and the connection that read them, until the log cache is flushed.
  std::shared_ptr<CoordinatorLogPages> pages = MakeCoordinatorLogPages();
};

// Hands the services to a channel made by MakeSoapUIChannel; the channel
// keeps them as long as it lives. Until then these operations fail with a
// mapped error.
void BindProcessLogOperations(ZAD::VormSoapObjectWrapper& channel,
                              std::shared_ptr<ProcessLogServices> services);

// The log repository's tag of one log filter pair: "SERVICE" for the log
// type "agent", "BACKUP_PLAN:<id>" for a job id, "OBJECT:<name>" for an
// object name, empty for the log type "all". Field names and log types are
// read case-insensitively; any other throws the error of status -400.
std::string logFilterTag(const std::string& field, const std::string& value);

// The console's form of a log name: "\" separators.
std::string consoleLogName(const std::string& repositoryName);

}  // namespace agent::coordinator
