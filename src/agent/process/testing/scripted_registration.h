#pragma once
// The vault front end's scripted double: a registration client that answers
// from a script and records the calls, on a vault layer whose sessions are
// the real ones (the Python vault peer's). Shared by the front end's tests
// and the job registration's.
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/process/vault_subsystem.h"
#include "vault/conninfo.h"
#include "vault/lvr/registration_client.h"
#include "vault/session/ss_client.h"
#include "vault/ss_session.h"
#include "vault/testing/vault_test_support.h"
#include "vault/vault_info.h"

namespace vorm::process_testing {

struct Script {
  int featuresResult = 0;
  std::map<std::string, std::string> features;
  std::vector<RegComputerInfo> computers;
  std::map<std::string, std::vector<RegTaskInfo>> tasks;
  // "<computer>|<task>|<file>" -> content.
  std::map<std::string, std::string> files;
  int chunk = 4;
  // The call (1 = first) of a file's download that fails as a lost RPC.
  int failAtCall = 0;
  bool callNotSent = false;
  int registerResult = 1;
  std::string newComputerId = "COMP-NEW";
  RegComputerInfo registered;
  bool computerValid = true;
  int updateResult = 1;
  bool taskValid = true;
  std::string newTaskId = "TASK-9";
  // What getTaskBoundAddress answers.
  std::string boundAddress;
  std::vector<std::string> calls;
};

class ScriptedClient : public RegistrationInterface {
 public:
  explicit ScriptedClient(Script& script) : s_(script) {}
  int registerComputer(const std::string& vault, const RegComputerInfo& computer,
                       std::string& id) override {
    s_.calls.push_back("registerComputer " + vault);
    s_.registered = computer;
    if (s_.registerResult == 1) id = s_.newComputerId;
    return s_.registerResult;
  }
  int updateComputerRegistration(const std::string&, const RegComputerInfo&,
                                 const RegComputerInfo&) override {
    s_.calls.push_back("updateComputerRegistration");
    return s_.updateResult;
  }
  bool validateComputer(const std::string&, const RegComputerInfo& computer) override {
    s_.calls.push_back("validateComputer " + computer.m_compIdString);
    return s_.computerValid;
  }
  bool setAgentType(const std::string&, const std::string& id, uint8_t) override {
    s_.calls.push_back("setAgentType " + id);
    return true;
  }
  int getComputerList(int, const std::string&, RegComputerPage& page, unsigned& more) override {
    page.count = 0;
    for (const RegComputerInfo& c : s_.computers) page.entries[page.count++] = c;
    more = 0;
    return 1;
  }
  int createTask(const std::string&, const std::string& computer, const RegTaskInfo& task,
                 std::string& id) override {
    s_.calls.push_back("createTask " + computer + " " + task.m_taskName);
    id = s_.newTaskId;
    return 1;
  }
  bool validateTask(const std::string&, const std::string&, const RegTaskInfo& task) override {
    s_.calls.push_back("validateTask " + task.m_taskName);
    return s_.taskValid;
  }
  std::string getTaskBoundAddress(const std::string& computer, const std::string& task) override {
    s_.calls.push_back("getTaskBoundAddress " + computer + " " + task);
    return s_.boundAddress;
  }
  int getTaskList(int newSearch, const std::string&, const std::string& computer, RegTaskPage& page,
                  unsigned& more) override {
    if (newSearch) position_ = 0;
    const std::vector<RegTaskInfo>& all = s_.tasks[computer];
    page.count = 0;
    while (page.count < 5 && position_ < all.size()) page.entries[page.count++] = all[position_++];
    more = position_ < all.size() ? 1 : 0;
    return 1;
  }
  int downloadConfigFile(const std::string&, const std::string& computer, const std::string& task,
                         const std::string& name, unsigned char* buffer, int& length, int& more,
                         int& rpcStatus, int& result) override {
    const std::string key = computer + "|" + task + "|" + name;
    s_.calls.push_back("download " + key);
    int& call = callsOf_[key];
    ++call;
    if (s_.callNotSent || call == s_.failAtCall) {
      rpcStatus = s_.callNotSent ? 3 : 5;
      result = 0;
      return -1;
    }
    rpcStatus = 0;
    const auto found = s_.files.find(key);
    if (found == s_.files.end()) {
      result = 0;
      return 0;
    }
    size_t& offset = offsets_[key];
    const std::string piece = found->second.substr(offset, s_.chunk);
    offset += piece.size();
    std::memcpy(buffer, piece.data(), piece.size());
    length = static_cast<int>(piece.size());
    more = offset < found->second.size() ? 2 : 0;
    result = 1;
    return 1;
  }
  int getSupportedFeatures(int, VaultInfo& info) override {
    info.features = s_.features;
    return s_.featuresResult;
  }
  int getAlternatrIvavuList(AltVaultSet&) override { return 1; }
  int getComputerByName(const std::string&, const std::string&, RegComputerInfo&) override {
    return -1;
  }
  int updateTask(const std::string&, const std::string&, const RegTaskInfo&,
                 const RegTaskInfo&) override {
    return -1;
  }
  int deleteTask(const std::string&, const std::string&, const std::string&) override { return -1; }
  std::vector<std::string> getFallbackIPList() override { return {}; }
  int uploadConfigFile(const std::string&, const std::string&, const std::string&,
                       const std::string&, const unsigned char*, uint32_t, int) override {
    return -1;
  }
  int getUploadFileList(UploadFilePage&) override { return -1; }
  int getLVRBackupStatus(std::string&, int&) override { return 0; }

 private:
  Script& s_;
  size_t position_ = 0;
  std::map<std::string, int> callsOf_;
  std::map<std::string, size_t> offsets_;
};

class ScriptedSubsystem : public RedirectingVaultSubsystem {
 public:
  explicit ScriptedSubsystem(Script& script)
      : RedirectingVaultSubsystem(vault_test::shortTimings()), script_(script) {}
  bool processConnect(req& request, bool bypass, bool& redirected) override {
    askedTls = request.coninf.forceTls;
    if (!RedirectingVaultSubsystem::processConnect(request, bypass, redirected)) return false;
    if (tlsOutcome) request.coninf.forceTls = *tlsOutcome;
    return true;
  }
  bool processJob(synchreq&, const std::string&) override { return jobResult; }
  std::unique_ptr<RegistrationInterface> newRegistrationClient(SsSession* session) override {
    if (!scripted) return RedirectingVaultSubsystem::newRegistrationClient(session);
    return std::make_unique<ScriptedClient>(script_);
  }
  std::optional<bool> tlsOutcome;
  bool askedTls = false;
  bool jobResult = true;
  bool scripted = true;

 private:
  Script& script_;
};

}  // namespace vorm::process_testing
