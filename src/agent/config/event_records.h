#pragma once
// Job and upgrade events as XML text, as records of the unsent-events file,
// and the event model through which that file reads, checks and uploads
// them. The record members are declared with the classes.
#include <iosfwd>
#include <memory>

class agentdata__JobEvent;
class agentdata__AutoUpgradeEvent;

namespace csl {
class EventModel;
}  // namespace csl

// The event as one stand-alone element ("JobEvent", "UpgradeEvent") through
// its own context in its streaming mode; the context's stream and mode are
// put back. Throw vorm::PelmarException -1 when the event has no context or
// the runtime fails.
std::ostream& operator<<(std::ostream& stream, agentdata__JobEvent& event);
std::istream& operator>>(std::istream& stream, agentdata__JobEvent& event);
std::ostream& operator<<(std::ostream& stream, agentdata__AutoUpgradeEvent& event);
std::istream& operator>>(std::istream& stream, agentdata__AutoUpgradeEvent& event);

namespace vorm {

// The management side's events for csl::SetEventModel: every call builds
// its own event afresh from the record, so any thread may call.
std::shared_ptr<csl::EventModel> makeEventModel();

}  // namespace vorm
