#include "host/registrations.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "host/service_host.h"

namespace agent {

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
    throw std::system_error(n < 0 ? errno : ENAMETOOLONG, std::generic_category(),
                            "Cannot read the executable's path");
  }
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

void HostEventExceptionStrategy::HandleException(std::int32_t) {
  try {
    throw;
  } catch (const std::exception& e) {
    ReportHostEvent(std::string("E(AgentService) ") + e.what());
  } catch (...) {
    ReportHostEvent("E(AgentService) unknown exception");
  }
}

bool UnavailableCommandLineHandler::Run(int, char**, int& exitCode) {
  exitCode = -2;
  std::fprintf(stderr, "%s: command-line options are not available in this build.\n", kServiceName);
  return false;
}

}  // namespace agent
