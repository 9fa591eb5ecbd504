#pragma once
// Fixtures of the older agent's tests: a logger that other threads write
// to while a test waits, the agent's "pelmar.cfg" written with the console
// tunnel tests' certificates, and settings whose waits cost nothing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "legacy/agent.h"

namespace legacy_test {

// Keeps every message and the numbers of those that carry one.
class WatchingLogger : public I18NMessage::Logger {
 public:
  int Log(const std::string& text, int severity, int flags) override;
  // Waits until `number` was logged `count` times (at most 20 s).
  bool WaitFor(int number, int count = 1);
  int Count(int number);
  std::string Texts();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> numbers_;
  std::string texts_;
};

// "pelmar.cfg" under `folder`/Data/Configuration: the tunnel tests' agent
// key and certificate (by their test CA), an auth key, the console server
// (none when `address` is empty), the agent id and a reconnection
// schedule that retries without end.
void WritePelmarConfig(const std::string& folder, const std::string& address, int port,
                       const std::string& agentId);

// Trust in the tunnel tests' CA, and waits a test does not notice.
AgentNetworkSettings TestNetwork();

// Waits (at most 20 s) until the condition holds; whether it does.
bool Eventually(const std::function<bool()>& condition);

// The ports the agent listens on once it listens on `count` addresses.
std::map<std::string, int> WaitForListeners(Agent& agent, std::size_t count = 1);

}  // namespace legacy_test
