#pragma once
// The tunnel's view of the console connection settings: the reconnection
// schedule and the proxy's trust from the configured server entry.

#include <string>
#include <vector>

#include "console/zad_connection_manager.h"

class agentdata__ZADServer;
class agentdata__ZADReconnection;

namespace ZAD {

std::vector<ZadReconnection> reconnectionSchedule(
    const std::vector<agentdata__ZADReconnection>& profile);

// The entry's certificate (when it holds bytes) is accepted as the proxy's
// whatever its chain. The tunnel is TLS for every connection mode, an
// unrecognised one included.
ZadTlsTrust tlsTrust(const agentdata__ZADServer& server, std::string caFile, bool allowUnverified);

}  // namespace ZAD
