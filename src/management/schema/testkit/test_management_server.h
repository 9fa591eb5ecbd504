#pragma once

// Test kit: a management service on 127.0.0.1, port 0, served on its own
// thread by the guarded serve entry. Its handlers record each call and answer
// with a status the test chooses. Includes the generated service header.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "management/schema/management_service.h"

namespace vorm::testkit {

struct RecordedCall {
  std::string operation;
  std::vector<std::string> arguments;  // in request order, as text
};

class TestManagementServer : public pelmar_managementService {
 public:
  // With a PEM file holding key and certificate the server speaks TLS.
  explicit TestManagementServer(const std::string& tlsKeyAndCertificateFile = "");
  ~TestManagementServer() override;
  TestManagementServer(const TestManagementServer&) = delete;
  TestManagementServer& operator=(const TestManagementServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const;

  // Blocks until at least `count` calls were recorded or `seconds` passed.
  bool WaitForCalls(size_t count, int seconds = 20);
  std::vector<RecordedCall> Calls();
  int TlsHandshakeFailures() const { return handshakeFailures_.load(); }

  // Status every handler puts into its result from now on.
  std::atomic<int> answerStatus{0};
  // When set, the next handler throws std::runtime_error once.
  std::atomic<bool> throwOnce{false};

  int flushCache(vorm__flushCacheResponse& response) override;
  int deleteJob(const std::string& jobId, vorm__deleteJobResponse& response) override;
  int stopProcess(int processId, bool terminate, vorm__stopProcessResponse& response) override;
  int getCatalogSystemStateInfo(const std::string& jobId, unsigned int safesetId,
                                vorm__getCatalogSystemStateInfoResponse& response) override;
  int APIVersion(const std::string& api, unsigned int requested, vorm__APIVersionResponse& response) override;
  int deleteDataset(const std::string& id, bool force, vorm__deleteDatasetResponse& response) override;
  int QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) override;

 private:
  void Record(std::string operation, std::vector<std::string> arguments, agentdata__Result& result);
  void Loop();

  bool tls_ = false;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakeFailures_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedCall> calls_;
  std::thread thread_;
};

}  // namespace vorm::testkit
