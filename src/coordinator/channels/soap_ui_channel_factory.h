#pragma once
// Makes the coordinator's management channel for one console connection.
// Free of gSOAP: the composition root includes it.

#include <memory>

#include "legacy/agent.h"

namespace patterns {
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// A new channel on the older agent; the writers outlive it.
std::shared_ptr<ZAD::VormSoapObjectWrapper> MakeSoapUIChannel(
    Agent& agent, ZAD::ConnectionType type, DirectConsoleMode::values mode,
    patterns::XLogWriterInterface& log, patterns::TraceWriterInterface& trace);

}  // namespace agent::coordinator
