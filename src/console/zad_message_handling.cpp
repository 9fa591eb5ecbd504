// What the agent does with the messages the console's proxy sends.
#include <stdexcept>

#include "console/zad_message.h"
#include "console/zad_send_queue.h"
#include "console/zad_soap_transport.h"
#include "console/zad_trace.h"

namespace ZAD {

namespace message_handling {

// The strings of a payload in order: each ends at its zero byte or at the
// payload's end; one that starts beyond the end is empty.
class StringReader {
 public:
  explicit StringReader(const std::vector<std::uint8_t>& payload) : payload_(payload) {}
  std::string next() {
    std::string text = payloadText(payload_, offset_);
    offset_ += text.size() + 1;
    return text;
  }

 private:
  const std::vector<std::uint8_t>& payload_;
  std::size_t offset_ = 0;
};

}  // namespace message_handling

void Message::sendampfailure(SoapObjectWrapper& wrapper, const std::string& token,
                             std::int32_t reason, const std::string& errorstring) {
  if (wrapper.sendQueue == nullptr) return;
  wrapper.sendQueue->addmessage(FailureMessage::build(token, reason, errorstring));
}

Message::Status KeepAliveReqMessage::handle(SoapObjectWrapper& wrapper) {
  zadTrace(__FILE__, "ZAD::KeepAliveReqMessage::handle", __LINE__,
           "DEBUG> Received a keep alive request");
  if (wrapper.sendQueue != nullptr)
    wrapper.sendQueue->addmessage(std::make_unique<KeepAliveRespMessage>(msgPayload));
  return Ok;
}

Message::Status SoapRequestMessage::handle(SoapObjectWrapper& wrapper) {
  message_handling::StringReader strings(msgPayload);
  wrapper.consoleUser.clear();
  wrapper.token = strings.next();
  if (wrapper.token.empty()) {
    sendampfailure(wrapper, "", 1, "Our internal callstate cache's token was empty");
    return Failed;
  }
  wrapper.callerText = strings.next();
  const std::size_t open = wrapper.callerText.find('(');
  if (open != std::string::npos && open > 0)
    wrapper.consoleUser = wrapper.callerText.substr(0, open);
  const std::string action = strings.next();
  if (action.empty()) {
    sendampfailure(wrapper, wrapper.token, 3, "Soap Action in message was empty");
    return Failed;
  }
  zadTrace(__FILE__, "ZAD::SoapRequestMessage::handle", __LINE__,
           "SOAPREQUEST> Received contenttype " + strings.next());
  wrapper.soapText = strings.next();
  if (wrapper.soapText.empty()) {
    sendampfailure(wrapper, wrapper.token, 4, "Soap Message in ZAD message was empty");
    return Failed;
  }
  if (wrapper.callState != Idle) {
    throw std::runtime_error(
        "We are currently in the process of handling a call and received a new Soap Request - we "
        "can't handle this");
  }
  wrapper.callState = ServingRequest;
  wrapper.readPosition = 0;
  try {
    wrapper.serveRequest();
  } catch (...) {
    wrapper.callState = Idle;
    wrapper.outputBuffer.clear();
    throw;
  }
  // A serve that ended without a whole answer leaves nothing behind: the
  // tunnel goes on with the next request.
  wrapper.callState = Idle;
  wrapper.outputBuffer.clear();
  return Ok;
}

Message::Status SoapResponseMessage::handle(SoapObjectWrapper& wrapper) {
  message_handling::StringReader strings(msgPayload);
  const std::string token = strings.next();
  if (token.empty()) {
    sendampfailure(wrapper, "", 1, "Token received in ZAD Message was empty");
    return Failed;
  }
  zadTrace(__FILE__, "ZAD::SoapResponseMessage::handle", __LINE__,
           "soapresponse> contententtype =" + strings.next());
  std::string envelope = strings.next();
  if (envelope.empty()) {
    sendampfailure(wrapper, token, 2, "Soap response received in ZAD message was empty");
    return Failed;
  }
  if (!wrapper.timedOutToken.empty() && token == wrapper.timedOutToken) {
    zadTrace(__FILE__, "ZAD::SoapResponseMessage::handle", __LINE__,
             "Dropped the late response of a call that gave up, token " + token);
    return Failed;
  }
  if (token != wrapper.token) {
    zadTrace(__FILE__, "ZAD::SoapResponseMessage::handle", __LINE__,
             "Received SOAP message with token of " + token + ", was expecting " + wrapper.token +
                 ", not handling. Still waiting for the correct token.");
    return Failed;
  }
  if (wrapper.callState != AwaitingResponse) {
    zadTrace(__FILE__, "ZAD::SoapResponseMessage::handle", __LINE__,
             "Ignored a response no call waits for, token " + token);
    return Failed;
  }
  wrapper.soapText = std::move(envelope);
  return Ok;
}

Message::Status GzipMessage::handle(SoapObjectWrapper& wrapper) {
  const std::vector<std::uint8_t> inner = uncompressMsg();
  std::unique_ptr<Message> message =
      createmessage(inner[4], std::vector<std::uint8_t>(inner.begin() + 5, inner.end()));
  if (message == nullptr) return Failed;
  return message->handle(wrapper);
}

}  // namespace ZAD
