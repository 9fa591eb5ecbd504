#include "vault/handshake.h"

#include <exception>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "vault/ss_session.h"

ClientInfo::~ClientInfo() { wipeText(password); }

ClientHSContext::ClientHSContext(std::shared_ptr<VSocket> socket, ClientInfo* clientInfo,
                                 SsSession* session)
    : HSContext(std::move(socket)),
      transport(session != nullptr ? session->encryptedTransport.get() : nullptr),
      clientInfo(clientInfo),
      session(session) {}

HandShake::~HandShake() {
  if (context != nullptr && context->handshake == this) context->handshake = nullptr;
}

int32_t HandShake::run() {
  if (steps.empty()) return -1;
  size_t index = 0;
  try {
    for (; index < steps.size(); ++index) {
      if (context != nullptr) context->handshake = this;
      const int32_t stepResult = steps[index]->run();
      if (stepResult != 1) {
        if (csl::TraceCategory::NET) {
          csl::OVTrace trace;
          trace.Begin(__FILE__, "HandShake::run", __LINE__)
              << "step[" << static_cast<int>(index + 1) << "] result[" << stepResult << "]";
        }
        return stepResult;
      }
    }
    return 1;
  } catch (VError* error) {
    auto* wrapped = new VI18NError(facility::kBrtp, msg::kHandshakeFailed, csl::kSeverityError);
    wrapped->SetInnerError(error);
    throw static_cast<VError*>(wrapped);
  } catch (const VError& error) {
    auto* wrapped = new VI18NError(facility::kBrtp, msg::kHandshakeFailed, csl::kSeverityError);
    wrapped->SetInnerError(error.Clone());
    throw static_cast<VError*>(wrapped);
  } catch (const TransportError& error) {
    I18NMessage::LogMessage(
        msg::kHandshakeTransportError, GetFacilityName(facility::kBrtp), csl::kSeverityInformation,
        I18NMessage::Parameter(error.getSystemError()), I18NMessage::Parameter(error.getCount()),
        I18NMessage::Parameter(error.getErrorCode()));
    return -1;
  } catch (...) {
    return -1;
  }
}

ClientHandShake::ClientHandShake(ClientHSContext* context)
    : HandShake(context),
      message1(context),
      message2(context),
      message3(context),
      message4(context),
      message5(context),
      message6(context) {
  steps.push_back(std::make_unique<ClientHandShakeStep1>(context, &message1,
                                                         std::make_unique<SenderScenario>()));
  steps.push_back(std::make_unique<ClientHandShakeStep2>(context, &message2,
                                                         std::make_unique<ReceiverScenario>()));
  steps.push_back(std::make_unique<ClientHandShakeStep3>(context, &message3,
                                                         std::make_unique<SenderScenario>()));
  steps.push_back(std::make_unique<ClientHandShakeStep4>(context, &message4,
                                                         std::make_unique<ReceiverScenario>()));
  steps.push_back(std::make_unique<ClientHandShakeStep5>(context, &message5,
                                                         std::make_unique<SenderScenario>()));
  steps.push_back(std::make_unique<ClientHandShakeStep6>(context, &message6,
                                                         std::make_unique<ReceiverScenario>()));
}

ClientHandShake::~ClientHandShake() {
  steps.clear();
  wipeText(sessionKey);
  // The messages wipe their key texts, the greeting, the challenges and the
  // session key they carried as they go.
}
