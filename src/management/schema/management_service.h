#pragma once

// Set-up and guarded serving of management service contexts. Includes the
// generated service header: for the management folders only.

#include <cstddef>

#include "soappelmar_managementService.h"

namespace vorm {

// Largest request the management service reads; the runtime's depth and item
// limits stay as they are.
inline constexpr std::size_t kManagementRecvMaxLength = 64u * 1024u * 1024u;

// Requests one connection carries before the service closes it.
inline constexpr int kManagementRequestsPerConnection = 100;

// Seconds one receive or send on a management connection may stall before
// the connection is dropped: the default of the "Network" key
// "ManagementTimeoutInSeconds". Without it a peer that says nothing holds the
// serving thread for ever.
inline constexpr int kManagementIoTimeoutInSeconds = 60;

// Prepares a context that serves or calls management operations: UTF-8
// strings both ways, keep-alive (without it the runtime keeps no connection
// open) for kManagementRequestsPerConnection requests, the six-entry
// management namespace table, the input limit and the receive and send
// time-outs (also bounding a TLS handshake). Call it after construction: the
// generated init installs every namespace the unit knows.
void SetupManagementContext(struct soap* soap,
                            int ioTimeoutInSeconds = kManagementIoTimeoutInSeconds);

// Serves the requests of the current connection (both the tunnel and the
// direct listener end here). An exception that escapes a handler or hook is
// caught: a Server fault is sent when nothing was sent yet, the connection is
// closed and the error traced. Returns the runtime's result of serve, or
// SOAP_FAULT after an exception. One thread per service object.
int ServeGuarded(pelmar_managementService& service);

}  // namespace vorm
