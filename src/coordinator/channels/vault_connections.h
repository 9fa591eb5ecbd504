#pragma once
// The coordinator's connections to its vaults: one over the management
// side's vault connection per vault profile, and the cache that keeps one
// open connection per profile id while it is in use.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/vault_interface.h"
#include "coordinator/core/vault_profile.h"
#include "csl/v_date_time.h"

class agentdata__VaultSettings;

namespace patterns {
class LifetimeManagerInterface;
class SystemClockInterface;
class ThreadpoolInterface;
}  // namespace patterns

namespace vorm {
class VaultConnection;
}  // namespace vorm

namespace agent::coordinator {

// One vault profile's connection. Unconnected until its first operation,
// which connects; a failed connect is tried again by the next operation.
// Operations are serialised, vault round trips included. Failures of the
// vault side are raised as vorm::PelmarException.
class LegacyVaultConnection : public agent::VaultInterface {
 public:
  // The agent holder outlives the connection.
  LegacyVaultConnection(LegacyAgentInterface& legacyAgent, const VaultProfile& profile);
  ~LegacyVaultConnection() override;

  // Fetched once per connection; later calls give the same entries.
  std::vector<AlternatrIvavu> getAlternatrIvavus() override;
  // A failed task listing is not reported: the list is then empty or partial.
  std::vector<VaultJob> listJobs(const std::string& computerId) override;
  std::string getVaultId() override;
  std::string registerJob(const std::string& computerId, const std::string& jobName) override;
  std::vector<ComputerRegistration> getComputers() override;
  std::string registerComputer(const std::optional<std::string>& computerName,
                               const std::optional<std::string>& osType,
                               const std::optional<std::string>& osVersion,
                               const std::optional<std::string>& ipAddress,
                               const std::optional<std::string>& domain) override;
  std::vector<VSynchEntry> getSafesets(const std::string& jobId,
                                       const std::string& jobName) override;
  bool validateJob(const std::string& jobId, const std::string& jobName) override;

 private:
  void connectOnce();

  std::mutex lock_;
  bool connected_ = false;
  std::unique_ptr<agentdata__VaultSettings> settings_;
  std::optional<std::vector<AlternatrIvavu>> alternates_;
  std::unique_ptr<vorm::VaultConnection> connection_;
};

using VaultConnectionFactory =
    std::function<std::shared_ptr<agent::VaultInterface>(const VaultProfile&)>;

// One connection per vault profile id (the profile's computer id, matched
// exactly), dropped once unused for expirySeconds. One thread-pool timer,
// due when the least recently used entry reaches that age, runs only while
// entries exist. A caller still holding a dropped connection keeps a
// working one.
class VaultConnectionCache {
 public:
  static constexpr std::uint32_t kExpirySeconds = 30;

  // The lifetime manager is the cache's own (timer callbacks hold it weakly);
  // the pool and clock outlive the cache.
  VaultConnectionCache(patterns::LifetimeManagerInterface& lifetime,
                       patterns::ThreadpoolInterface& threadpool,
                       patterns::SystemClockInterface& clock, VaultConnectionFactory factory);
  virtual ~VaultConnectionCache() = default;

  // A profile without computer id gets a new connection that is not kept.
  // A factory failure propagates; the next request tries again.
  std::shared_ptr<agent::VaultInterface> getConnection(const VaultProfile& profile);

  // The timer's work: drops entries unused for expirySeconds and re-arms
  // for the oldest one left.
  void expire();

 private:
  struct Entry {
    std::shared_ptr<agent::VaultInterface> connection;
    isotime lastUse{};
  };

  void arm(std::uint32_t delaySeconds);

  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::SystemClockInterface& clock_;
  VaultConnectionFactory factory_;
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace agent::coordinator
