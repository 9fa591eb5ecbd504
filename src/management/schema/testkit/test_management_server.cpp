#include "management/schema/testkit/test_management_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace vorm::testkit {

TestManagementServer::TestManagementServer(const std::string& tlsKeyAndCertificateFile) {
  SetupManagementContext(this);
  if (!tlsKeyAndCertificateFile.empty()) {
    if (soap_ssl_server_context(this, SOAP_SSL_NO_AUTHENTICATION, tlsKeyAndCertificateFile.c_str(), nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr))
      throw std::runtime_error("test server: TLS context refused " + tlsKeyAndCertificateFile);
    tls_ = true;
  }
  bind_flags = SO_REUSEADDR;
  if (!soap_valid_socket(bind("127.0.0.1", 0, 100))) throw std::runtime_error("test server: bind failed");
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(master, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test server: getsockname failed");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

TestManagementServer::~TestManagementServer() {
  stopping_ = true;
  // Wakes the blocked accept.
  ::shutdown(master, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

std::string TestManagementServer::Url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void TestManagementServer::Loop() {
  while (!stopping_) {
    if (!soap_valid_socket(accept())) {
      if (stopping_) break;
      continue;
    }
    if (tls_ && ssl_accept()) {
      handshakeFailures_++;
      destroy();
      continue;
    }
    ServeGuarded(*this);
    destroy();
  }
}

bool TestManagementServer::WaitForCalls(size_t count, int seconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return calls_.size() >= count; });
}

std::vector<RecordedCall> TestManagementServer::Calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestManagementServer::Record(std::string operation, std::vector<std::string> arguments,
                                  agentdata__Result& result) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(operation), std::move(arguments)});
  }
  changed_.notify_all();
  if (throwOnce.exchange(false)) throw std::runtime_error("handler failure requested by the test");
  result.status = answerStatus.load();
}

int TestManagementServer::flushCache(vorm__flushCacheResponse& response) {
  Record("flushCache", {}, response.result);
  return SOAP_OK;
}

int TestManagementServer::deleteJob(const std::string& jobId, vorm__deleteJobResponse& response) {
  Record("deleteJob", {jobId}, response.result);
  return SOAP_OK;
}

int TestManagementServer::stopProcess(int processId, bool terminate, vorm__stopProcessResponse& response) {
  Record("stopProcess", {std::to_string(processId), terminate ? "true" : "false"}, response.result);
  return SOAP_OK;
}

int TestManagementServer::getCatalogSystemStateInfo(const std::string& jobId, unsigned int safesetId,
                                                    vorm__getCatalogSystemStateInfoResponse& response) {
  Record("getCatalogSystemStateInfo", {jobId, std::to_string(safesetId)}, response.result);
  return SOAP_OK;
}

int TestManagementServer::APIVersion(const std::string& api, unsigned int requested,
                                     vorm__APIVersionResponse& response) {
  Record("APIVersion", {api, std::to_string(requested)}, response.result);
  response.supported = requested;
  return SOAP_OK;
}

int TestManagementServer::deleteDataset(const std::string& id, bool force, vorm__deleteDatasetResponse& response) {
  Record("deleteDataset", {id, force ? "true" : "false"}, response.result);
  return SOAP_OK;
}

int TestManagementServer::QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) {
  Record("QuerySchedulerState", {}, response.result);
  return SOAP_OK;
}

}  // namespace vorm::testkit
