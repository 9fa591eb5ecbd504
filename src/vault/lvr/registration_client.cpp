#include "vault/lvr/registration_client.h"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "vault/rpc_msg.h"
#include "vault/ss_session.h"
#include "vault/vault_info.h"

namespace registration_client {

constexpr const char* kClass = "RegistrationClientImpl::";

template <class T>
void traceValue(std::ostream& out, const T& value) {
  out << value;
}
void traceValue(std::ostream& out, bool value) { out << (value ? "true" : "false"); }
void traceValue(std::ostream& out, const std::vector<std::string>& value) {
  out << value.size() << " address(es)";
}

// The 1 / 0 / -1 rule: 1 for a result of 1 or more.
int judged(int32_t result) { return result >= 1 ? 1 : 0; }
// After an exception: -1 when a call was failing, else 0.
int judgedFallback(int32_t status) { return status != kRpcSuccess ? -1 : 0; }

// After an exception, for the calls that return the vault's result: 0 when a
// call was failing, else the result decoded so far.
auto vaultResultFallback(const int32_t& result) {
  return [&result](int32_t status) { return status != kRpcSuccess ? 0 : static_cast<int>(result); };
}

// The redirection status calls: token and status taken only for exactly 1.
int takeBackupStatus(RegLVRBackupStatusReply& reply, std::string& lvrToken, int& backupStatus) {
  if (reply.result == 1) {
    lvrToken = std::move(reply.lvrToken);
    backupStatus = reply.backupStatus;
  }
  return reply.result;
}

// One operation: its scope trace, its RPC call, the 4104 report of a failed
// call, and the rule that nothing thrown inside leaves it.
class Operation {
 public:
  Operation(SsSession* session, const char* name) : session_(session), name_(kClass) {
    name_ += name;
    if (csl::TraceCategory::ENTER) enter_ = std::make_unique<std::ostringstream>();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  template <class V>
  Operation& arg(const char* name, const V& value) {
    if (enter_) {
      *enter_ << ' ' << name << '[';
      traceValue(*enter_, value);
      *enter_ << ']';
    }
    return *this;
  }

  // Logs 4104 at severity W instead of E when the reply could not be decoded.
  void warnOnUndecodableReply() { warnOnUndecodable_ = true; }
  // A trace line with the status, written before a failure is logged.
  void traceBeforeReport(const char* text) { failureTrace_ = text; }

  // One call: the status word is 3 until the call returns, then its RPC
  // status. True when the call went through.
  template <class A, class R>
  bool call(uint32_t procedure, bool (*encode)(XdrStream*, A*), A* args,
            bool (*decode)(XdrStream*, R*), R* reply) {
    if (session_ == nullptr) {
      report(kRpcFailed);
      return false;
    }
    session_->lastStatus = kRpcCantSend;
    session_->lastStatus = session_->mgr.clnt_call(
        session_->client, procedure, reinterpret_cast<xdrproc_t>(encode), args,
        reinterpret_cast<xdrproc_t>(decode), reply, session_->mgr.timings.ReplyTimeoutMs(), false);
    if (session_->lastStatus == kRpcSuccess) return true;
    report(session_->lastStatus);
    return false;
  }

  // A call whose reply is only the result: 1, 0 or -1.
  template <class A>
  int judgedCall(uint32_t procedure, bool (*encode)(XdrStream*, A*), A* args) {
    RegResultReply reply;
    if (!call(procedure, encode, args, xdr_RegResultReply, &reply)) return -1;
    return judged(reply.result);
  }
  // A validation: false only for a result of 0 or a failed call.
  template <class A>
  bool validationCall(uint32_t procedure, bool (*encode)(XdrStream*, A*), A* args) {
    RegResultReply reply;
    return call(procedure, encode, args, xdr_RegResultReply, &reply) && reply.result != 0;
  }

  // The body's value; when it throws, the fallback's value for the status
  // word at that moment (reported like a failed call when not 0).
  template <class Body, class Fallback>
  auto run(Body body, Fallback fallback) -> decltype(body()) {
    using T = decltype(body());
    if (enter_) {
      csl::OVTrace trace;
      trace.Begin(__FILE__, name_.c_str(), __LINE__) << "Entering" << enter_->str();
    }
    T value{};
    try {
      value = body();
    } catch (...) {
      csl::deleteThrownErrorPointer();
      value = recover<T>(fallback);
    }
    if (csl::TraceCategory::EXIT) {
      try {
        std::ostringstream text;
        traceValue(text, value);
        csl::OVTrace trace;
        trace.Begin(__FILE__, name_.c_str(), __LINE__) << "Returning " << text.str();
      } catch (...) {
        // A trace that cannot be written changes no result.
        csl::deleteThrownErrorPointer();
      }
    }
    return value;
  }

  int32_t status() const { return session_ != nullptr ? session_->lastStatus : kRpcFailed; }

 private:
  template <class T, class Fallback>
  T recover(Fallback& fallback) noexcept {
    try {
      const int32_t now = status();
      if (now != kRpcSuccess) report(now);
      return fallback(now);
    } catch (...) {
      csl::deleteThrownErrorPointer();
      return T{};
    }
  }

  void report(int32_t status) {
    if (failureTrace_ != nullptr && csl::TraceCategory::RPC) {
      csl::OVTrace trace;
      trace.Begin(__FILE__, name_.c_str(), __LINE__) << failureTrace_ << " m_ss->rpcsts " << status;
    }
    const int severity = warnOnUndecodable_ && status == kRpcCantDecodeRes ? csl::kSeverityWarning
                                                                           : csl::kSeverityError;
    I18NMessage::LogMessage(msg::kStorageCallFailed, GetFacilityName(facility::kSset), severity,
                            makeRpcStatusParameter(status));
  }

  SsSession* session_;
  std::string name_;
  std::unique_ptr<std::ostringstream> enter_;
  bool warnOnUndecodable_ = false;
  const char* failureTrace_ = nullptr;
};

void traceLine(const char* function, const char* text, int32_t value) {
  if (!csl::TraceCategory::RPC) return;
  csl::OVTrace trace;
  trace.Begin(__FILE__, function, __LINE__) << text << ' ' << value;
}

// Whether a vault of this version word still wants the agent type: every
// vault before 5.2.7, 5.3 to 5.5.1.
bool wantsAgentType(int32_t versionWord) {
  const auto word = static_cast<uint32_t>(versionWord);
  const uint32_t major = word >> 16;
  const uint32_t minor = (word >> 8) & 0xFFu;
  const uint32_t patch = word & 0xFFu;
  if (major >= 6) return false;
  if (major == 5 && minor >= 6) return false;
  if (major == 5 && minor == 5 && patch >= 2) return false;
  if (major == 5 && minor == 2 && patch >= 7) return false;
  return true;
}

}  // namespace registration_client

using namespace registration_client;

int RegistrationClientImpl::registerComputer(const std::string& vaultIDString,
                                             const RegComputerInfo& computer,
                                             std::string& compIDString) {
  Operation op(m_ss, "registerComputer");
  op.arg("vaultIDString", vaultIDString).arg("hostName", computer.m_hostName);
  return op.run(
      [&] {
        RegComputerArgs args{vaultIDString, &computer};
        RegIdReply reply;
        if (!op.call(kProcRegisterComputer, xdr_RegComputerArgs, &args, xdr_RegIdReply, &reply) ||
            reply.result < 1)
          return REGISTER_COMPUTER_GENERAL_FAILURE;
        compIDString = std::move(reply.id);
        return REGISTER_COMPUTER_SUCCESS;
      },
      [](int32_t) { return REGISTER_COMPUTER_GENERAL_FAILURE; });
}

int RegistrationClientImpl::updateComputerRegistration(const std::string& vaultIDString,
                                                       const RegComputerInfo& oldComputer,
                                                       const RegComputerInfo& newComputer) {
  Operation op(m_ss, "updateComputerRegistration");
  op.arg("vaultIDString", vaultIDString).arg("hostName", newComputer.m_hostName);
  return op.run(
      [&] {
        RegUpdateComputerArgs args{vaultIDString, &oldComputer, &newComputer};
        return op.judgedCall(kProcUpdateComputerRegistration, xdr_RegUpdateComputerArgs, &args);
      },
      judgedFallback);
}

bool RegistrationClientImpl::validateComputer(const std::string& vaultIDString,
                                              const RegComputerInfo& computer) {
  Operation op(m_ss, "validateComputer");
  op.arg("vaultIDString", vaultIDString).arg("compIdString", computer.m_compIdString);
  return op.run(
      [&] {
        RegComputerArgs args{vaultIDString, &computer};
        return op.validationCall(kProcValidateComputer, xdr_RegComputerArgs, &args);
      },
      [](int32_t) { return false; });
}

bool RegistrationClientImpl::setAgentType(const std::string& vaultIDString,
                                          const std::string& computerIDString, uint8_t agentType) {
  Operation op(m_ss, "setAgentType");
  op.arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString)
      .arg("agentType", static_cast<int>(agentType));
  return op.run(
      [&] {
        if (m_ss != nullptr && !wantsAgentType(m_ss->statusReply.versionWord)) return true;
        RegAgentTypeArgs args{vaultIDString, computerIDString, agentType};
        RegResultReply reply;
        return op.call(kProcSetAgentType, xdr_RegAgentTypeArgs, &args, xdr_RegResultReply,
                       &reply) &&
               reply.result >= 1;
      },
      [](int32_t) { return false; });
}

int RegistrationClientImpl::getComputerByName(const std::string& vaultIDString,
                                              const std::string& compName,
                                              RegComputerInfo& computer) {
  Operation op(m_ss, "getComputerByName");
  op.arg("vaultIDString", vaultIDString).arg("compName", compName);
  return op.run(
      [&] {
        RegComputerByNameArgs args{vaultIDString, compName};
        RegComputerByNameReply reply{&computer};
        if (!op.call(kProcGetComputerByName, xdr_RegComputerByNameArgs, &args,
                     xdr_RegComputerByNameReply, &reply))
          return -1;
        return judged(reply.result);
      },
      judgedFallback);
}

int RegistrationClientImpl::getComputerList(int newSearch, const std::string& vaultIDString,
                                            RegComputerPage& page, unsigned& more) {
  Operation op(m_ss, "getComputerList");
  op.arg("newSearch", newSearch).arg("vaultIDString", vaultIDString);
  return op.run(
      [&] {
        RegComputerListArgs args{newSearch, vaultIDString};
        RegComputerListReply reply{&page};
        if (!op.call(kProcGetComputerList, xdr_RegComputerListArgs, &args, xdr_RegComputerListReply,
                     &reply))
          return -1;
        if (judged(reply.result) != 1) return 0;
        more = static_cast<unsigned>(reply.more);
        return 1;
      },
      judgedFallback);
}

int RegistrationClientImpl::createTask(const std::string& vaultIDString,
                                       const std::string& computerIDString, const RegTaskInfo& task,
                                       std::string& taskIDString) {
  Operation op(m_ss, "createTask");
  op.arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString)
      .arg("taskName", task.m_taskName);
  return op.run(
      [&] {
        RegTaskArgs args{vaultIDString, computerIDString, &task};
        RegIdReply reply;
        if (!op.call(kProcCreateTask, xdr_RegTaskArgs, &args, xdr_RegIdReply, &reply)) return -1;
        if (judged(reply.result) != 1) return 0;
        taskIDString = std::move(reply.id);
        return 1;
      },
      judgedFallback);
}

int RegistrationClientImpl::updateTask(const std::string& vaultIDString,
                                       const std::string& computerIDString,
                                       const RegTaskInfo& firstTask,
                                       const RegTaskInfo& secondTask) {
  Operation op(m_ss, "updateTask");
  op.arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString)
      .arg("taskIdString", firstTask.m_taskIdString);
  return op.run(
      [&] {
        RegUpdateTaskArgs args{vaultIDString, computerIDString, &firstTask, &secondTask};
        return op.judgedCall(kProcUpdateTask, xdr_RegUpdateTaskArgs, &args);
      },
      judgedFallback);
}

int RegistrationClientImpl::deleteTask(const std::string& vaultIDString,
                                       const std::string& computerIDString,
                                       const std::string& taskIDString) {
  Operation op(m_ss, "deleteTask");
  op.arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString)
      .arg("taskIDString", taskIDString);
  return op.run(
      [&] {
        RegDeleteTaskArgs args{vaultIDString, computerIDString, taskIDString};
        return op.judgedCall(kProcDeleteTask, xdr_RegDeleteTaskArgs, &args);
      },
      judgedFallback);
}

bool RegistrationClientImpl::validateTask(const std::string& vaultIDString,
                                          const std::string& computerIDString,
                                          const RegTaskInfo& task) {
  Operation op(m_ss, "validateTask");
  op.arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString)
      .arg("taskIdString", task.m_taskIdString);
  return op.run(
      [&] {
        RegTaskArgs args{vaultIDString, computerIDString, &task};
        return op.validationCall(kProcValidateTask, xdr_RegTaskArgs, &args);
      },
      [](int32_t) { return false; });
}

std::string RegistrationClientImpl::getTaskBoundAddress(const std::string& computerIdString,
                                                        const std::string& taskIdString) {
  Operation op(m_ss, "getTaskBoundAddress");
  op.arg("computerIdString", computerIdString).arg("taskIdString", taskIdString);
  return op.run(
      [&] {
        RegTaskBoundAddressArgs args{computerIdString, taskIdString};
        RegAddressReply reply;
        if (!op.call(kProcGetTaskBoundAddress, xdr_RegTaskBoundAddressArgs, &args,
                     xdr_RegAddressReply, &reply))
          return std::string();
        return std::move(reply.address);
      },
      [](int32_t) { return std::string(); });
}

std::vector<std::string> RegistrationClientImpl::getFallbackIPList() {
  Operation op(m_ss, "getFallbackIPList");
  return op.run(
      [&] {
        RegAddressListReply reply;
        if (!op.call(kProcGetFallbackIPList, xdr_RegNoArgs, static_cast<void*>(nullptr),
                     xdr_RegAddressListReply, &reply))
          return std::vector<std::string>();
        return std::move(reply.addresses);
      },
      [](int32_t) { return std::vector<std::string>(); });
}

int RegistrationClientImpl::getTaskList(int newSearch, const std::string& vaultIDString,
                                        const std::string& computerIDString, RegTaskPage& page,
                                        unsigned& more) {
  Operation op(m_ss, "getTaskList");
  op.arg("newSearch", newSearch)
      .arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString);
  return op.run(
      [&] {
        RegTaskListArgs args{newSearch, vaultIDString, computerIDString};
        RegTaskListReply reply{&page};
        if (!op.call(kProcGetTaskList, xdr_RegTaskListArgs, &args, xdr_RegTaskListReply, &reply))
          return -1;
        if (judged(reply.result) != 1) return 0;
        more = static_cast<unsigned>(reply.more);
        return 1;
      },
      judgedFallback);
}

int RegistrationClientImpl::uploadConfigFile(const std::string& vaultIDString,
                                             const std::string& computerIDString,
                                             const std::string& taskIDString,
                                             const std::string& filename, const unsigned char* data,
                                             uint32_t length, int more) {
  Operation op(m_ss, "uploadConfigFile");
  // The data is configuration text with enciphered secrets: its length only.
  op.arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString)
      .arg("taskIDString", taskIDString)
      .arg("filename", filename)
      .arg("length", length)
      .arg("more", more);
  return op.run(
      [&] {
        RegUploadConfigArgs args{
            vaultIDString, computerIDString, taskIDString, filename, more, data, length};
        return op.judgedCall(kProcUploadConfigFile, xdr_RegUploadConfigArgs, &args);
      },
      judgedFallback);
}

int RegistrationClientImpl::downloadConfigFile(const std::string& vaultIDString,
                                               const std::string& computerIDString,
                                               const std::string& taskIDString,
                                               const std::string& filename, unsigned char* buffer,
                                               int& length, int& more, int& rpcStatus,
                                               int& result) {
  Operation op(m_ss, "downloadConfigFile");
  op.arg("vaultIDString", vaultIDString)
      .arg("computerIDString", computerIDString)
      .arg("taskIDString", taskIDString)
      .arg("filename", filename)
      .arg("length", length);
  return op.run(
      [&] {
        RegDownloadConfigArgs args{vaultIDString, computerIDString, taskIDString, filename, length};
        RegDownloadConfigReply reply;
        reply.buffer = buffer;
        reply.capacity = length > 0 ? static_cast<uint32_t>(length) : 0;
        const bool through = op.call(kProcDownloadConfigFile, xdr_RegDownloadConfigArgs, &args,
                                     xdr_RegDownloadConfigReply, &reply);
        rpcStatus = op.status();
        result = reply.result;
        if (!through) return -1;
        if (judged(reply.result) != 1) return 0;
        length = static_cast<int>(reply.length);
        more = reply.more;
        return 1;
      },
      judgedFallback);
}

int RegistrationClientImpl::getUploadFileList(UploadFilePage& page) {
  Operation op(m_ss, "getUploadFileList");
  return op.run(
      [&] {
        RegIntArgs args{0};
        RegUploadFileListReply reply{&page};
        if (!op.call(kProcGetUploadFileList, xdr_RegIntArgs, &args, xdr_RegUploadFileListReply,
                     &reply))
          return -1;
        return judged(reply.result);
      },
      judgedFallback);
}

int RegistrationClientImpl::getSupportedFeatures(int value, VaultInfo& info) {
  Operation op(m_ss, "getSupportedFeatures");
  op.arg("value", value);
  // The record names its filler only while it is being filled.
  struct Filling {
    VaultInfo& info;
    RegistrationClientImpl* previous;
    ~Filling() { info.registrationClient = previous; }
  } filling{info, std::exchange(info.registrationClient, this)};
  RegFeaturesReply reply{&info.features};
  return op.run(
      [&] {
        RegIntArgs args{value};
        if (!op.call(kProcGetSupportedFeatures, xdr_RegIntArgs, &args, xdr_RegFeaturesReply,
                     &reply))
          return 0;
        return static_cast<int>(reply.result);
      },
      vaultResultFallback(reply.result));
}

int RegistrationClientImpl::getAlternatrIvavuList(AltVaultSet& vaults) {
  Operation op(m_ss, "getAlternatrIvavuList");
  RegAltVaultReply reply{&vaults};
  return op.run(
      [&] {
        if (!op.call(kProcGetAlternatrIvavuList, xdr_RegNoArgs, static_cast<void*>(nullptr),
                     xdr_RegAltVaultReply, &reply))
          return 0;
        return static_cast<int>(reply.result);
      },
      vaultResultFallback(reply.result));
}

int RegistrationClientImpl::getLVRBackupStatus(std::string& lvrToken, int& backupStatus) {
  Operation op(m_ss, "getLVRBackupStatus");
  op.arg("lvrToken", lvrToken);
  op.warnOnUndecodableReply();
  RegLVRBackupStatusReply reply;
  return op.run(
      [&] {
        RegLVRBackupStatusArgs args{lvrToken};
        if (!op.call(kProcGetLVRBackupStatus, xdr_RegLVRBackupStatusArgs, &args,
                     xdr_RegLVRBackupStatusReply, &reply))
          return 0;
        return takeBackupStatus(reply, lvrToken, backupStatus);
      },
      vaultResultFallback(reply.result));
}

int RegistrationClientImpl::getGlobalId(int first, int second, const std::string& text) {
  Operation op(m_ss, "getGlobalId");
  op.arg("first", first).arg("second", second).arg("text", text);
  return op.run(
      [&] {
        RegGlobalIdArgs args{first, second};
        RegGlobalIdReply reply;
        if (!op.call(kProcGetGlobalId, xdr_RegGlobalIdArgs, &args, xdr_RegGlobalIdReply, &reply))
          return -1;
        return judged(reply.result);
      },
      judgedFallback);
}

int RegistrationClientImpl::getLVRTaskBackupStatus(const std::string& vaultId,
                                                   const std::string& taskGuid,
                                                   std::string& lvrToken, int& backupStatus) {
  Operation op(m_ss, "getLVRTaskBackupStatus");
  op.arg("vaultId", vaultId).arg("taskGuid", taskGuid).arg("lvrToken", lvrToken);
  RegLVRBackupStatusReply reply;
  const int value = op.run(
      [&] {
        RegLVRTaskBackupStatusArgs args{lvrToken, vaultId, taskGuid};
        if (!op.call(kProcGetLVRTaskBackupStatus, xdr_RegLVRTaskBackupStatusArgs, &args,
                     xdr_RegLVRBackupStatusReply, &reply))
          return 0;
        return takeBackupStatus(reply, lvrToken, backupStatus);
      },
      vaultResultFallback(reply.result));
  if (value != 1)
    traceLine("RegistrationClientImpl::getLVRTaskBackupStatus",
              "Get LVRTaskBackupStatus call returned error, returned value:", value);
  return value;
}

bool RegistrationClientImpl::setBypassSatellite(int bypassSatellite) {
  Operation op(m_ss, "setBypassSatellite");
  op.arg("bypassSatellite", bypassSatellite);
  op.traceBeforeReport("Could not set bypass satellite, returned value:");
  return op.run(
      [&] {
        RegIntArgs args{bypassSatellite};
        RegResultReply reply;
        return op.call(kProcSetBypassSatellite, xdr_RegIntArgs, &args, xdr_RegResultReply, &reply);
      },
      [](int32_t) { return false; });
}
