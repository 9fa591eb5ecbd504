#pragma once
// Test doubles of the console side: a call lock that tells whether it is
// held, and console calls that accept everything.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
  bool configured() override { return isConfigured; }
  ConsoleAnswer uploadPrivateAgentData(agentdata__CustomObject&) override { return {}; }
  ConsoleAnswer uploadJobEvent(const std::string&) override { return {}; }
  ConsoleAnswer updateJobStatus(agentdata__JobStatus&) override { return {}; }
  ConsoleAnswer setOnlineStatus(bool) override { return {}; }
  ConsoleAnswer resolveAPIVersion(const std::string&, unsigned int, unsigned int&) override {
    return {};
  }
  ConsoleAnswer uploadSystemInfo(agentdata__SystemInfo&) override { return {}; }
  ConsoleAnswer uploadFeatureOptions(agentdata__NamedListArray&) override { return {}; }

  bool isConfigured = true;
};

// The names in a queue's folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace agent::coordinator::testing
