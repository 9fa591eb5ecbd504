#include <csignal>

#include "host/service_host.h"
#include "platform/process_memory.h"
#include "platform/process_signals.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  platform::PrepareProcessSignals();
  // A peer that closes first must cost only its own connection: writes then
  // fail with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  platform::PrepareProcessMemory();
  return RunOstravel(argc, argv);
}
