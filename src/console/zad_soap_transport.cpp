#include "console/zad_soap_transport.h"

#include <stdsoap2.h>

#include <cstring>
#include <ctime>
#include <istream>
#include <new>
#include <ostream>
#include <thread>

#include "console/zad_client.h"
#include "console/zad_send_queue.h"
#include "console/zad_trace.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace ZAD {

namespace soap_transport {

constexpr int kFacilityVadi = 3;

struct PluginData {
  SoapObjectWrapper* wrapper;
};

SoapObjectWrapper& lookup(struct soap* soap, const char* failure) {
  auto* data = static_cast<PluginData*>(soap_lookup_plugin(soap, kSoapPluginId));
  if (data == nullptr || data->wrapper == nullptr)
    throw VI18NError(kFacilityVadi, msg::kZadSetupFailed, I18NMessage::Parameter(failure));
  return *data->wrapper;
}

void appendString(std::vector<std::uint8_t>& frame, const std::string& text) {
  frame.insert(frame.end(), text.begin(), text.end());
  frame.push_back(0);
}

// Whether the output collected so far is the whole message: the length the
// runtime counted while it still counts; without a count (the runtime drops
// length mode once it has counted), the envelope's end tag. The runtime's
// block size is never relied on.
bool outputComplete(const struct soap* soap, const std::string& output) {
  if ((soap->mode & SOAP_IO_LENGTH) != 0 && soap->count > 0) return output.size() >= soap->count;
  std::size_t end = output.size();
  while (end > 0 && (output[end - 1] == '\r' || output[end - 1] == '\n' || output[end - 1] == ' '))
    --end;
  const std::size_t tag = std::strlen(kEnvelopeEndTag);
  return end >= tag && output.compare(end - tag, tag, kEnvelopeEndTag) == 0;
}

void queueCompressed(SoapObjectWrapper& wrapper, std::vector<std::uint8_t> inner) {
  auto message = std::make_unique<GzipMessage>();
  message->compressMsg(inner);
  wrapper.sendQueue->addmessage(std::move(message));
}

std::vector<std::uint8_t> innerFrame(std::uint8_t type, std::vector<std::uint8_t> payload) {
  return frameBytes(type, payload);
}

}  // namespace soap_transport

SoapObjectWrapper::SoapObjectWrapper() = default;

SoapObjectWrapper::~SoapObjectWrapper() = default;

struct soap* SoapObjectWrapper::prepareForZad() {
  struct soap* soap = getSoap();
  soap_omode(soap, kZadOutputMode);
  return soap;
}

void SoapObjectWrapper::bind(ZadClient& client, SendQueue& queue) {
  callState = Idle;
  sendQueue = &queue;
  zadClient = &client;
  struct soap* soap = getSoap();
  if (soap_lookup_plugin(soap, kSoapPluginId) == nullptr)
    soap_register_plugin_arg(soap, agentsoap_plugin, this);
}

void SoapObjectWrapper::abandonCall() {
  timedOutToken = token;
  callState = Idle;
  readPosition = 0;
  outputBuffer.clear();
  outputBuffer.shrink_to_fit();
  soapText.clear();
}

int agentsoap_plugin(struct soap* soap, struct soap_plugin* plugin, void* wrapper) {
  auto* data =
      new (std::nothrow) soap_transport::PluginData{static_cast<SoapObjectWrapper*>(wrapper)};
  if (data == nullptr) return SOAP_EOM;
  plugin->id = kSoapPluginId;
  plugin->data = data;
  plugin->fcopy = agentsoap_plugin_copy;
  plugin->fdelete = agentsoap_plugin_delete;
  soap->fsend = agentsoap_plugin_send;
  soap->frecv = agentsoap_plugin_recv;
  return SOAP_OK;
}

int agentsoap_plugin_copy(struct soap*, struct soap_plugin* destination,
                          struct soap_plugin* source) {
  auto* from = static_cast<soap_transport::PluginData*>(source->data);
  auto* data = new (std::nothrow) soap_transport::PluginData{from->wrapper};
  if (data == nullptr) return SOAP_EOM;
  destination->data = data;
  return SOAP_OK;
}

void agentsoap_plugin_delete(struct soap*, struct soap_plugin* plugin) {
  delete static_cast<soap_transport::PluginData*>(plugin->data);
  plugin->data = nullptr;
}

int agentsoap_plugin_send(struct soap* soap, const char* bytes, std::size_t count) {
  if (soap->os != nullptr) {
    soap->os->write(bytes, static_cast<std::streamsize>(count));
    if (soap->os->good()) return SOAP_OK;
    soap->errnum = 0;
    return -1;
  }
  SoapObjectWrapper& wrapper =
      soap_transport::lookup(soap, "Failed to lookup local plug-in data for send");
  if (wrapper.callState == AwaitingResponse) {
    zadTrace(__FILE__, "ZAD::agentsoap_plugin_send", __LINE__,
             " returned NULL - SHOULD NEVER GET HERE");
    return SOAP_OK;
  }
  wrapper.outputBuffer.append(bytes, count);
  if (!soap_transport::outputComplete(soap, wrapper.outputBuffer)) {
    if (wrapper.callState == Idle) wrapper.callState = ClientTransfer;
    if (wrapper.callState == ServingRequest) wrapper.callState = ServerTransfer;
    return SOAP_OK;
  }
  if (wrapper.callState == ClientTransfer) wrapper.callState = Idle;
  if (wrapper.callState == ServerTransfer) wrapper.callState = ServingRequest;

  const std::size_t start = wrapper.outputBuffer.find('<');
  const std::string envelope =
      start == std::string::npos ? std::string() : wrapper.outputBuffer.substr(start);
  std::vector<std::uint8_t> payload;
  payload.reserve(envelope.size() + wrapper.token.size() + 64);
  std::int32_t next = Idle;
  std::uint8_t type = SOAP_RESPONSE;
  if (wrapper.callState == ServingRequest) {
    soap_transport::appendString(payload, wrapper.token);
    soap_transport::appendString(payload, kSoapContentType);
    soap_transport::appendString(payload, envelope);
  } else {
    if (soap->action == nullptr) {
      wrapper.outputBuffer.clear();
      throw VI18NError(soap_transport::kFacilityVadi, msg::kZadSetupFailed,
                       I18NMessage::Parameter("soap->action cannot be NULL"));
    }
    wrapper.token = makeRequestToken(wrapper.timedOutToken);
    type = SOAP_REQUEST;
    soap_transport::appendString(payload, wrapper.token);
    soap_transport::appendString(payload, "");
    soap_transport::appendString(payload, soap->action);
    soap_transport::appendString(payload, kSoapContentType);
    soap_transport::appendString(payload, envelope);
    next = AwaitingResponse;
  }
  wrapper.outputBuffer.clear();
  soap_transport::queueCompressed(wrapper, soap_transport::innerFrame(type, std::move(payload)));
  wrapper.callState = next;
  return SOAP_OK;
}

std::size_t agentsoap_plugin_recv(struct soap* soap, char* buffer, std::size_t capacity) {
  if (soap->is != nullptr) {
    if (!soap->is->good()) return 0;
    soap->is->read(buffer, static_cast<std::streamsize>(capacity));
    return static_cast<std::size_t>(soap->is->gcount());
  }
  SoapObjectWrapper& wrapper =
      soap_transport::lookup(soap, "Failed to lookup local plug-in data for receive");
  switch (wrapper.callState) {
    case AwaitingResponse:
    case ServingRequest: {
      wrapper.readPosition = 0;
      const bool awaiting = wrapper.callState == AwaitingResponse;
      if (awaiting) {
        int waited = Failed;
        try {
          waited = wrapper.zadClient->handleOutgoing(wrapper);
        } catch (...) {
          wrapper.abandonCall();
          throw;
        }
        if (waited != 0) {
          zadTrace(__FILE__, "ZAD::agentsoap_plugin_recv", __LINE__,
                   "Timed out ZAD Notification or Registration failed");
          wrapper.abandonCall();
          return 0;
        }
      }
      const std::string& text = wrapper.soapText;
      if (text.size() <= capacity) {
        std::memcpy(buffer, text.data(), text.size());
        if (awaiting) wrapper.callState = Idle;
        return text.size();
      }
      std::memcpy(buffer, text.data(), capacity);
      wrapper.readPosition = capacity;
      wrapper.callState = awaiting ? ClientTransfer : ServerTransfer;
      return capacity;
    }
    case ClientTransfer:
    case ServerTransfer: {
      const std::size_t remaining = wrapper.soapText.size() - wrapper.readPosition;
      if (remaining > capacity) {
        std::memcpy(buffer, wrapper.soapText.data() + wrapper.readPosition, capacity);
        wrapper.readPosition += capacity;
        return capacity;
      }
      std::memcpy(buffer, wrapper.soapText.data() + wrapper.readPosition, remaining);
      wrapper.readPosition = 0;
      wrapper.callState = wrapper.callState == ClientTransfer ? Idle : ServingRequest;
      return remaining;
    }
    default:
      ++wrapper.idleReceives;
      zadTrace(__FILE__, "ZAD::agentsoap_plugin_recv", __LINE__,
               " returned NULL - SHOULD NEVER GET HERE");
      return 0;
  }
}

std::string makeRequestToken(const std::string& avoid) {
  for (;;) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    if (asctime_r(&local, text) == nullptr) return {};
    std::string token(text);
    if (token != avoid) return token;
    // The same second as the call that gave up: its late answer must not
    // be taken for this call's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace ZAD
