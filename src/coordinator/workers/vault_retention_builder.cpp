#include "coordinator/workers/vault_retention_builder.h"

#include <algorithm>
#include <string>

#include "coordinator/core/plain_name.h"
#include "coordinator/core/record_fields.h"
#include "coordinator/core/section_lock.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"

namespace agent::coordinator {

namespace retention_builder {

constexpr const char* kSection = "RetentionPolicies";

std::int32_t freeVaultNumber(const RetentionPolicyList& result) {
  constexpr int kCount = VaultRetentionBuilder::kVaultPolicyNumbers;
  if (result.policies.size() < static_cast<std::size_t>(kCount)) {
    // -1 (no section yet) gives 0 first; a stored value out of range still
    // lands on 0-9.
    std::int32_t candidate = result.lastRetentionId;
    for (int attempt = 0; attempt < kCount; ++attempt) {
      candidate = static_cast<std::int32_t>(
          ((static_cast<std::int64_t>(candidate) + 1) % kCount + kCount) % kCount);
      const bool used =
          std::any_of(result.policies.begin(), result.policies.end(),
                      [&](const RetentionPolicy& p) { return p.vaultPolicyId == candidate; });
      if (!used) return candidate;
    }
  }
  throw VI18NError(facility::kOstv, msg::kTooManyEntries, 3,
                   VI18NError::Parameter(std::to_string(kCount)));
}

}  // namespace retention_builder

VaultRetentionBuilder::VaultRetentionBuilder(patterns::ConfigurationInterface& configuration)
    : configuration_(configuration) {}

RetentionPolicyList VaultRetentionBuilder::merge(const std::vector<RetentionPolicy>& policies,
                                                 const RetentionPolicyList& current) {
  for (const RetentionPolicy& wanted : policies)
    checkPlainName(wanted.policyId, "retention policy");
  const auto withId = [](const std::string& id) {
    return [&id](const RetentionPolicy& p) { return equalsIgnoringCase(p.policyId, id); };
  };

  RetentionPolicyList result;
  result.lastRetentionId = current.lastRetentionId;
  std::vector<RetentionPolicy> added;
  for (const RetentionPolicy& wanted : policies) {
    // A repeated id updates the policy it repeats: two policies of one id
    // would make every look-up by id take the first.
    RetentionPolicy* repeated = nullptr;
    for (std::vector<RetentionPolicy>* list : {&result.policies, &added}) {
      const auto found = std::find_if(list->begin(), list->end(), withId(wanted.policyId));
      if (found != list->end()) repeated = &*found;
    }
    if (repeated != nullptr) {
      repeated->name = wanted.name;
      repeated->archiveDays = wanted.archiveDays;
      repeated->onlineCopies = wanted.onlineCopies;
      repeated->onlineDays = wanted.onlineDays;
      continue;
    }
    const auto known =
        std::find_if(current.policies.begin(), current.policies.end(), withId(wanted.policyId));
    if (known == current.policies.end()) {
      added.push_back(wanted);
      continue;
    }
    RetentionPolicy kept = wanted;
    kept.policyId = known->policyId;
    kept.vaultPolicyId = known->vaultPolicyId;
    result.policies.push_back(kept);
  }
  for (RetentionPolicy& policy : added) {
    policy.vaultPolicyId = retention_builder::freeVaultNumber(result);
    result.lastRetentionId = policy.vaultPolicyId;
    result.policies.push_back(policy);
  }
  return result;
}

void VaultRetentionBuilder::build(const std::vector<RetentionPolicy>& policies) {
  SectionLock lock(retention_builder::kSection);
  patterns::InMemoryPropertySet stored;
  configuration_.ReadSection(retention_builder::kSection, stored);
  const RetentionPolicyList result = merge(policies, readRetentionPolicies(stored));

  patterns::InMemoryPropertySet section;
  writeRetentionPolicies(result, section);
  configuration_.WriteSection(retention_builder::kSection, section);
}

}  // namespace agent::coordinator
