#pragma once
// Test doubles of the console side: a call lock that tells whether it is
// held, and console calls that accept everything.

#include "coordinator/channels/console_calls.h"
#include "patterns/synchronization_interface.h"

namespace agent::coordinator::testing {

class HeldLock : public patterns::SynchronizationInterface {
 public:
  void Lock() override { ++depth; }
  void Unlock() override { --depth; }
  bool held() const { return depth > 0; }
  int depth = 0;
};

class AcceptingConsole : public ConsoleCallsInterface {
 public:
  ConsoleAnswer uploadPrivateAgentData(agentdata__CustomObject&) override { return {}; }
  ConsoleAnswer uploadJobEvent(const std::string&) override { return {}; }
  ConsoleAnswer updateJobStatus(agentdata__JobStatus&) override { return {}; }
  ConsoleAnswer setOnlineStatus(bool) override { return {}; }
  ConsoleAnswer resolveAPIVersion(const std::string&, unsigned int, unsigned int&) override {
    return {};
  }
};

}  // namespace agent::coordinator::testing
