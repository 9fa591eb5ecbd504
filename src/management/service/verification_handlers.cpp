// The console's try-outs before it stores settings: one test mail with
// notification settings not saved yet, and the Exchange MAPI profile check.

#include <memory>
#include <mutex>
#include <string>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/process/mail_server_test.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "plugins/host/exchange_libraries.h"
#include "soappelmar_managementService.h"

namespace vorm {
namespace {

constexpr int32_t kLocalSystemConsumer = 0;
constexpr int32_t kVerifyProfile = 0;
constexpr int32_t kVerifyQuick = 1;
constexpr int32_t kVerifyFull = 2;

// The handler's own library loader, made once per process: serving threads
// may ask for it at the same time.
class ExchangeLibraryLoader {
 public:
  // Whether both Exchange libraries bind; an outcome is kept once found.
  bool Load(const AgentInfo&) const {
    return checkExchangeLibrary(kExchangeLibrary, nullptr, true, "") &&
           checkExchangeLibrary(kExchangeMapiLibrary, nullptr, true, "");
  }
};

const ExchangeLibraryLoader& OwnLibraryLoader() {
  static std::once_flag once;
  static std::unique_ptr<ExchangeLibraryLoader> loader;
  std::call_once(once, [] { loader = std::make_unique<ExchangeLibraryLoader>(); });
  return *loader;
}

// The stored password goes only with the profile it was stored for; the
// Exchange server is the one this agent works against either way.
std::string StoredMapiPassword(const AgentInfo& info, const std::string& profile) {
  ExchangeMapiSlot slot;
  if (!readExchangeMapiSlot(info.getGlobalConfigPath(), slot) || !slot.found ||
      slot.profile != profile) {
    throw PelmarException(-Status::INVALID_CREDENTIALS);
  }
  return slot.password;
}

}  // namespace
}  // namespace vorm

int pelmar_managementService::MailServerTest(const agentdata__NotificationSettings& server,
                                             vorm__MailServerTestResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("MailServerTest");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    vorm::sendTestMail(agent.Info(), server, agent.MailTrust());
    response.result.status = 0;
  });
}

int pelmar_managementService::MAPIVerify(const agentdata__MAPIVerifyOptions& options,
                                         vorm__MAPIVerifyResponse& response) {
  using vorm::PelmarException;
  namespace Status = vorm::Status;
  static const vorm::OperationFrame& frame = vorm::FrameOf("MAPIVerify");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    vorm::AgentInfo& info = agent.Info();
    if (!vorm::OwnLibraryLoader().Load(info)) {
      throw PelmarException(-Status::DATA_SOURCE_NOT_INSTALLED);
    }
    agentdata__Credentials credentials(options.credentials);
    if (credentials.consumerCode != vorm::kLocalSystemConsumer) {
      throw PelmarException(-Status::CREDENTIAL_CONSUMER_UNSUPPORTED, credentials.consumer);
    }
    if (!credentials.passwordChanged) {
      credentials.password = vorm::StoredMapiPassword(info, credentials.profile);
    }
    response.result.status = -Status::MAPI_PROFILE_VERIFY_FAILED;
    vorm::BrowsingServices& browsing = agent.Browsing();
    switch (options.verifyTypeCode) {
      case vorm::kVerifyProfile:
        response.result.status =
            browsing.TestMapiPermissions(info, credentials, response.permissions);
        break;
      case vorm::kVerifyQuick:
      case vorm::kVerifyFull: {
        int32_t processId = 0;
        response.result.status =
            browsing.StartMapiVerification(info, options.verifyTypeCode, credentials, processId);
        response.processId = processId;
        break;
      }
      default:
        throw PelmarException(-Status::START_JOB_UNKNOWN_OPERATION);
    }
  });
}
