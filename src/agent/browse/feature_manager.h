#pragma once

// Which backup features the agent supports and which values each allows,
// the live option values of this computer and the live features' status.
// One per agent, shared by all request threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class vorm__LiveFeaturesRequest;
class vorm__LiveFeaturesResponse;

namespace vorm {

class AgentInfo;

namespace browse {

class FeatureManager {
 public:
  explicit FeatureManager(const AgentInfo& info);
  virtual ~FeatureManager() = default;

  // 0 and the feature's options in `items`, or a negative status with
  // `items` untouched (-8 for an unknown or unsupported feature).
  int getFeatureOptions(int32_t feature, std::vector<std::string>& items);
  // Appends the values of a live option kind; -8 for an unknown kind.
  int getLiveOptions(int32_t kind, std::vector<std::string>& items);
  // One named list per distinct requested feature; 0.
  int getLiveFeatures(const vorm__LiveFeaturesRequest& request,
                      vorm__LiveFeaturesResponse& response);

 protected:
  // The operating system's version code and whether it is a 6.0 server.
  virtual int osVersionCode() const;
  virtual bool isServer2008() const;

 private:
  int compute(int32_t feature, std::vector<std::string>& items);
  int systemStateObjects(std::vector<std::string>& items);
  int customIdentifiers(std::vector<std::string>& items);

  const AgentInfo& info_;
  std::mutex lock_;
  std::map<int32_t, bool> cacheable_;
  std::map<int32_t, std::vector<std::string>> optionCache_;
};

}  // namespace browse
}  // namespace vorm
