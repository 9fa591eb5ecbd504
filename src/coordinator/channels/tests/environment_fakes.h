#pragma once
// In-memory stand-ins for what the environment operations read: the
// coordinator's configuration sections and the machines' status records.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/core/job_status_provider_interface.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"

namespace environment_fakes {

// Sections in memory, one lock around each call; counts the writes.
struct Sections : patterns::ConfigurationInterface {
  void Attach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  void Detach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  patterns::EnumeratorPtr<const std::string> GetSectionNames() override { return nullptr; }
  bool ReadSection(const std::string& name, patterns::PropertySetInterface& section) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = sections.find(name);
    if (found == sections.end()) return false;
    patterns::CopyProperties(*found->second, section);
    return true;
  }
  void WriteSection(const std::string& name,
                    const patterns::PropertyReaderInterface& section) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto stored = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::CopyProperties(section, *stored);
    sections[name] = stored;
    ++writes[name];
  }
  int Writes(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return writes[name];
  }
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<patterns::InMemoryPropertySet>> sections;
  std::map<std::string, int> writes;
};

// Status records enumerated in the order they were put; read-only for the
// code under test.
struct Statuses : agent::JobStatusProviderInterface {
  patterns::EnumeratorPtr<const agent::JobLocator> EnumerateJobs() override {
    auto all = std::make_shared<std::vector<agent::JobLocator>>(order);
    return std::make_unique<patterns::Enumerator<const agent::JobLocator>::STLEnumerator<
        std::vector<agent::JobLocator>>>(all);
  }
  agent::VirtualMachineStatus GetStatus(const std::string& job, const std::string& vm) override {
    auto found = records.find({job, vm});
    return found == records.end() ? agent::VirtualMachineStatus() : found->second;
  }
  void SetState(const std::string&, const std::string&, agent::JobState) override {}
  void SetStateAndSize(const std::string&, const std::string&, agent::JobState,
                       std::int64_t) override {}
  void SetNameAndWorker(const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
  void SetTask(const std::string&, const std::string&, const std::string&,
               const std::string&) override {}

  void Put(const std::string& computer, const std::string& vm,
           const agent::VirtualMachineStatus& status) {
    if (records.count({computer, vm}) == 0) order.push_back({computer, vm});
    records[{computer, vm}] = status;
  }
  std::vector<agent::JobLocator> order;
  std::map<std::pair<std::string, std::string>, agent::VirtualMachineStatus> records;
};

}  // namespace environment_fakes
