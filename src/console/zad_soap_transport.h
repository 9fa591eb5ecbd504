#pragma once
// SOAP over the console tunnel. A wrapper binds one SOAP context (the
// management service, or a notification proxy) to the tunnel's client and
// holds the state of the one call it carries; the plug-in
// "AGENT-SOAP-NETWORK-OVERRIDE" replaces the context's send and receive, so
// its output leaves as one compressed tunnel message and its input comes
// from the call state.
//
// The call state is not locked: only the thread running the call touches
// it (the tunnel thread for a served request, the caller for the agent's
// own call). One call at a time per wrapper.

#include <cstddef>
#include <cstdint>
#include <string>

struct soap;
struct soap_plugin;

namespace ZAD {

class SendQueue;
class ZadClient;

enum CallState : std::int32_t {
  Idle = 0,
  AwaitingResponse = 1,
  ServingRequest = 2,
  ClientTransfer = 3,
  ServerTransfer = 4,
};

inline constexpr const char* kSoapPluginId = "AGENT-SOAP-NETWORK-OVERRIDE";
inline constexpr const char* kSoapContentType = "text/xml; charset=utf-8";
inline constexpr const char* kEnvelopeEndTag = "</SOAP-ENV:Envelope>";
// The output mode of a context in the tunnel: UTF-8 strings, plain XML
// without HTTP, length counting, the whole output stored before it leaves.
inline constexpr int kZadOutputMode = 0x0200004A;

class SoapObjectWrapper {
 public:
  SoapObjectWrapper();
  virtual ~SoapObjectWrapper();
  SoapObjectWrapper(const SoapObjectWrapper&) = delete;
  SoapObjectWrapper& operator=(const SoapObjectWrapper&) = delete;

  // The wrapper's context (the service or proxy part of the derived object).
  virtual struct soap* getSoap() = 0;
  // Serves the one request held in soapText; nothing for a client wrapper.
  virtual void serveRequest() {}
  // Sets the context's output mode for the tunnel; call before addClient.
  struct soap* prepareForZad();

  // Called by ZadClient::addClient: Idle, bound to the client and its
  // outgoing queue, the plug-in registered once on the context.
  void bind(ZadClient& client, SendQueue& queue);

  // A call of the agent's own that gave up waiting (time-out or failure):
  // back to Idle with nothing kept, its token remembered so that its late
  // response is dropped.
  void abandonCall();

  std::string token;
  std::string callerText;
  std::string consoleUser;
  std::string soapText;
  std::int32_t callState = Idle;
  std::size_t readPosition = 0;
  std::string outputBuffer;
  SendQueue* sendQueue = nullptr;
  ZadClient* zadClient = nullptr;
  // The token of the last call that gave up.
  std::string timedOutToken;
  // Receives that found no call (Idle): a serve loop asking for a second
  // request.
  int idleReceives = 0;
};

// The plug-in's callbacks (registration, copy, delete, send, receive).
int agentsoap_plugin(struct soap* soap, struct soap_plugin* plugin, void* wrapper);
int agentsoap_plugin_copy(struct soap* soap, struct soap_plugin* destination,
                          struct soap_plugin* source);
void agentsoap_plugin_delete(struct soap* soap, struct soap_plugin* plugin);
int agentsoap_plugin_send(struct soap* soap, const char* bytes, std::size_t count);
std::size_t agentsoap_plugin_recv(struct soap* soap, char* buffer, std::size_t capacity);

// A token for the agent's own request: the local time as asctime writes it
// (24 characters and a newline), never equal to `avoid` (it then waits for
// the next second).
std::string makeRequestToken(const std::string& avoid);

}  // namespace ZAD
