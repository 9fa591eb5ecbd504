#pragma once
// Merges the console's list of retention policies into the "RetentionPolicies"
// section: known policies keep their vault number, new ones get a free
// number 0-9, policies no longer sent are dropped. A policy id the list
// repeats (letter case ignored) is one policy: the later entry's name and
// day counts replace the earlier's.

#include <vector>

#include "coordinator/core/vault_profile.h"

namespace patterns {
class ConfigurationInterface;
}

namespace agent::coordinator {

class RetentionBuilderInterface {
 public:
  virtual ~RetentionBuilderInterface() = default;
  virtual void build(const std::vector<RetentionPolicy>& policies) = 0;
  // The section `build` would store over `current`; nothing is written.
  // Raises what `build` raises.
  virtual RetentionPolicyList merge(const std::vector<RetentionPolicy>& policies,
                                    const RetentionPolicyList& current) = 0;
};

class VaultRetentionBuilder : public RetentionBuilderInterface {
 public:
  static constexpr int kVaultPolicyNumbers = 10;

  // The configuration is the protected one; not owned.
  explicit VaultRetentionBuilder(patterns::ConfigurationInterface& configuration);

  // Raises VI18NError "OSTV" 4619 ("10") when no vault number is free and
  // the plain-name error for a policy id that cannot be one; in both cases
  // nothing is written.
  void build(const std::vector<RetentionPolicy>& policies) override;
  RetentionPolicyList merge(const std::vector<RetentionPolicy>& policies,
                            const RetentionPolicyList& current) override;

 private:
  patterns::ConfigurationInterface& configuration_;
};

}  // namespace agent::coordinator
