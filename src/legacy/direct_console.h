#pragma once
// The direct-console listeners: how a listener mode and a binding address
// become a listening socket, and the listener's own certificate.

#include <string>
#include <vector>

#include "legacy/agent.h"

namespace legacy {

// One listener as it is started: where it binds ("" every interface), with
// TLS or not, with client certificates required or not.
struct ListenerPlan {
  std::string host;
  bool tls = true;
  bool clientCertificate = false;
};

// The listeners of one direct console for the binding addresses of
// vorm::GetBindingAddresses. LOCAL modes, unrecognised modes and
// unauthenticated modes without the opt-in bind loopback only; AUTH modes
// need the client CA file; PLAIN_*_AUTH modes start nothing. Duplicates go,
// and with every interface bound the loopback listener goes too (the second
// bind would fail). Each refusal or narrowing is logged once.
std::vector<ListenerPlan> PlanListeners(const std::vector<std::string>& addresses, int port,
                                        int mode, const AgentNetworkSettings& network);

// "server.pem" in the agent's folder: key and self-signed certificate in
// one PEM, owner-only; made when missing. Its path; VI18NError when it can
// be neither read nor made.
std::string EnsureServerPem(const std::string& agentFolder);

}  // namespace legacy
