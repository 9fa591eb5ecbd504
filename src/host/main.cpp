#include "host/service_host.h"
#include "platform/process_signals.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  platform::PrepareProcessSignals();
  return RunOstravel(argc, argv);
}
