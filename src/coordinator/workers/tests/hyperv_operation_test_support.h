#pragma once
// Shared by the tests of the Hyper-V backup and restore operations: a
// scripted vault, an observer that records events as lines, and the remote
// workers of the fake worker agents as the container would make them.

#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/core/caching_operation.h"
#include "coordinator/core/vault_interface.h"
#include "coordinator/workers/remote_operation.h"
#include "coordinator/workers/remote_worker.h"
#include "coordinator/workers/tests/fake_worker_process.h"
#include "coordinator/workers/tests/worker_test_support.h"
#include "patterns/sockets_dns.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/waiter.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/win/sockets.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator::hyperv_testing {

// A vault that answers from its script and counts what it was asked.
class ScriptedVault : public agent::VaultInterface {
 public:
  std::vector<agent::AlternatrIvavu> getAlternatrIvavus() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++alternateCalls;
    return alternates;
  }
  std::vector<agent::VaultJob> listJobs(const std::string& computerId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++jobCalls;
    auto found = jobs.find(computerId);
    return found == jobs.end() ? std::vector<agent::VaultJob>() : found->second;
  }
  std::string getVaultId() override {
    // Lets several callers reach the vault at the same time.
    if (together != nullptr) together->arrive_and_wait();
    std::lock_guard<std::mutex> lock(mutex_);
    return reachedId;
  }
  std::string registerJob(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }
  std::vector<agent::ComputerRegistration> getComputers() override {
    throw std::logic_error("not scripted");
  }
  std::string registerComputer(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&) override {
    throw std::logic_error("not scripted");
  }
  std::vector<VSynchEntry> getSafesets(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }
  bool validateJob(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }

  std::vector<agent::AlternatrIvavu> alternates;
  std::string reachedId;
  std::map<std::string, std::vector<agent::VaultJob>> jobs;
  std::latch* together = nullptr;
  int alternateCalls = 0;
  int jobCalls = 0;

 private:
  std::mutex mutex_;
};

// Every event as "<kind> <operation id> <detail>".
class EventLines : public agent::OperationObserverInterface, public agent::testing::RecordedLines {
 public:
  void started(agent::OperationInterface& o) override { Add("started " + o.getId()); }
  void notify(agent::OperationInterface& o, const std::string& object,
              agent::OperationError error) override {
    Add("notify " + o.getId() + " " + object + " " + std::to_string(error));
  }
  void completed(agent::OperationInterface& o, const agent::OperationStatus& status,
                 const std::string& payload) override {
    Add("completed " + o.getId() + " " + agent::operationStateToString(status.operationState) +
        " " + payload);
  }
  void checkpoint(agent::OperationInterface& o, const agent::OperationStatus& status) override {
    Add("checkpoint " + o.getId() + " " + status.objectName);
  }
};

// A remote operation inside the caching operation that keeps its status
// once the worker service has forgotten it, as the container hands it out.
class CachedRemoteOperation : public agent::CachingOperation {
 public:
  CachedRemoteOperation(patterns::LifetimeManagerInterface& lifetime,
                        std::shared_ptr<RemoteOperation> remote)
      : CachingOperation(lifetime, *remote, remote->getId()), remote_(std::move(remote)) {}

 private:
  std::shared_ptr<RemoteOperation> remote_;
};

// The remote worker of one host over the worker service, as the container
// builds it (without the configuration decorator).
class RemoteWorkers {
 public:
  RemoteWorkers(patterns::XLogWriterInterface& log, WorkerServiceInterface& service)
      : log_(log), service_(service) {}

  std::shared_ptr<agent::OperationFactoryInterface> operator()(const std::string& host) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked.push_back(host);
    }
    return std::make_shared<RemoteWorker>(
        &patterns::win::NewGuidString,
        [this](const std::string& h, const std::string& id, agent::OperationType type,
               const patterns::PropertyReaderInterface& task)
            -> std::shared_ptr<agent::OperationInterface> {
          auto remote = patterns::testing::MakeOwned<RemoteOperation>([&](auto& lifetime) {
            return std::make_unique<RemoteOperation>(dns_, lifetime, log_, service_, h, id, type,
                                                     task);
          });
          return patterns::testing::MakeOwned<CachedRemoteOperation>([&](auto& lifetime) {
            return std::make_unique<CachedRemoteOperation>(lifetime, remote);
          });
        },
        host);
  }

  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked;
  }

  std::vector<std::string> asked;

 private:
  patterns::XLogWriterInterface& log_;
  WorkerServiceInterface& service_;
  patterns::win::Sockets sockets_;
  patterns::SocketsDNS dns_{sockets_};
  std::mutex mutex_;
};

// How many of the worker's journal lines are of the kind.
inline std::size_t CountKind(agent::testing::FakeWorkerProcess& worker, const std::string& kind) {
  std::size_t n = 0;
  for (const auto& line : worker.Lines())
    n += line.find("\"kind\": \"" + kind + "\"") != std::string::npos;
  return n;
}

// The raw bytes of the worker's n-th request of the kind (the worker runs
// with capture on).
inline std::string CapturedRequest(agent::testing::FakeWorkerProcess& worker, std::size_t n,
                                   const std::string& kind = "BackupRequest") {
  const std::string line = worker.WaitForNth({"\"kind\": \"" + kind + "\""}, n);
  const std::size_t at = line.find("\"capture\": \"") + 12;
  return platform::testing::Slurp(line.substr(at, line.find('"', at) - at));
}

}  // namespace agent::coordinator::hyperv_testing
