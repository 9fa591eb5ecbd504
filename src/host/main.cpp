#include "host/service_host.h"
#include "platform/process_memory.h"
#include "platform/process_signals.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  platform::PrepareProcessSignals();
  platform::PrepareProcessMemory();
  return RunOstravel(argc, argv);
}
