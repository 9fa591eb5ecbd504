// Hand-written members of the agent's status classes: online status,
// activity events and their dates, versions, the update summary and live
// data-source objects.

#include <utility>
#include <vector>

#include "csl/v_date_time.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/base_support.h"
#include "management/schema/linked_copies.h"
#include "ovccl/escaping.h"
#include "soapH.h"

namespace agent_status_support {

constexpr hw_int32 kUnknownOnlineStatus = 3;
constexpr hw_int32 kUnknownActivityEvent = 104;
constexpr hw_int32 kUnknownUpdateAction = 4;
constexpr const char* kZeroDateText = "0000-00-00T00:00:00.00+00:00";
constexpr const char* kEmptyTimestamp = "AgentActivityEvent.timestamp cannot be empty";

}  // namespace agent_status_support

// ---- agentdata__AgentOnlineStatus -------------------------------------------

// Nothing sets the status before reading or the program does: until then it
// reads as unknown.
agentdata__AgentOnlineStatus::agentdata__AgentOnlineStatus()
    : status(),
      reasons(),
      customInfo(),
      soap(nullptr),
      statusCode(agent_status_support::kUnknownOnlineStatus) {}

int agentdata__AgentOnlineStatus::set(struct soap*) {
  status = vorm::OnlineStatus::to_str(statusCode);
  return 0;
}

int agentdata__AgentOnlineStatus::get(struct soap*) {
  statusCode = vorm::OnlineStatus::from_str(status);
  return 0;
}

// ---- agentdata__AgentActivityEvent ------------------------------------------

agentdata__AgentActivityEvent::agentdata__AgentActivityEvent()
    : event(),
      instance(),
      name(),
      timestamp(),
      parameters(),
      customInfo(),
      soap(nullptr),
      eventCode(agent_status_support::kUnknownActivityEvent),
      timestampValue() {}

// The texts event and timestamp are not copied: the next write renders them
// from the code and the date. Parameters and custom information are kept, so
// an event pushed into a response still carries them.
agentdata__AgentActivityEvent::agentdata__AgentActivityEvent(
    const agentdata__AgentActivityEvent& other)
    : agentdata__AgentActivityEvent() {
  soap_default(other.soap);
  timestampValue = other.timestampValue;
  if (!other.name.empty()) name = other.name;
  if (!other.instance.empty()) instance = other.instance;
  parameters = vorm::CopiesLinkedTo(soap, other.parameters);
  customInfo = vorm::CopiesLinkedTo(soap, other.customInfo);
  eventCode = other.eventCode;
}

agentdata__AgentActivityEvent& agentdata__AgentActivityEvent::operator=(
    const agentdata__AgentActivityEvent& other) {
  if (this == &other) return *this;
  auto parameterCopies = vorm::CopiesLinkedTo(other.soap, other.parameters);
  auto infoCopies = vorm::CopiesLinkedTo(other.soap, other.customInfo);
  hw_date_value value = other.timestampValue;
  event = other.event;
  instance = other.instance;
  name = other.name;
  timestamp = other.timestamp;
  parameters = std::move(parameterCopies);
  customInfo = std::move(infoCopies);
  soap = other.soap;
  eventCode = other.eventCode;
  timestampValue = std::move(value);
  return *this;
}

agentdata__AgentActivityEvent::~agentdata__AgentActivityEvent() = default;

// Faults stay recorded and the writer goes on. An event without a date is
// written with the zero date: an empty text would make the reader fail.
int agentdata__AgentActivityEvent::set(struct soap* context) {
  if (!timestampValue) {
    recordOutputFault(context, agent_status_support::kEmptyTimestamp);
    timestamp = agent_status_support::kZeroDateText;
    return 0;
  }
  timestamp = ovccl::dateTimeToString(timestampValue->Value());
  if (timestamp == agent_status_support::kZeroDateText) {
    recordOutputFault(context, "AgentActivityEvent.timestamp is invalid.");
    return 0;
  }
  event = vorm::ActivityEventType::to_str(eventCode);
  return 0;
}

int agentdata__AgentActivityEvent::get(struct soap* context) {
  if (timestamp.empty())
    return soap_sender_fault(context, agent_status_support::kEmptyTimestamp, nullptr);
  timestampValue = VDateTime(ovccl::dateTimeFromString(timestamp));
  eventCode = vorm::ActivityEventType::from_str(event);
  return 0;
}

// ---- agentdata__Version -----------------------------------------------------

agentdata__Version::agentdata__Version()
    : Major(0), Minor(0), Patch(0), Build(0), customFields(), soap(nullptr) {}

agentdata__Version::agentdata__Version(const agentdata__Version& other)
    : Major(other.Major),
      Minor(other.Minor),
      Patch(other.Patch),
      Build(other.Build),
      customFields(other.customFields),
      soap(other.soap) {}

// Only the four numbers: the target keeps its custom fields and context.
agentdata__Version& agentdata__Version::operator=(const agentdata__Version& other) {
  Major = other.Major;
  Minor = other.Minor;
  Patch = other.Patch;
  Build = other.Build;
  return *this;
}

// ---- agentdata__UpdateSummary -----------------------------------------------

agentdata__UpdateSummary::agentdata__UpdateSummary()
    : action(),
      identifier(),
      url(),
      version(),
      size(0),
      customFields(),
      customListFields(),
      customObjects(),
      soap(nullptr),
      actionCode(agent_status_support::kUnknownUpdateAction) {
  version.Major = 8;
  version.Minor = 6;
  version.Patch = 0;
  version.Build = 8791;
}

agentdata__UpdateSummary::agentdata__UpdateSummary(const agentdata__UpdateSummary& other)
    : agentdata__UpdateSummary(other.soap, other) {}

agentdata__UpdateSummary::agentdata__UpdateSummary(struct soap* context,
                                                   const agentdata__UpdateSummary& other)
    : agentdata__UpdateSummary() {
  soap_default(context);
  *this = other;
}

agentdata__UpdateSummary& agentdata__UpdateSummary::operator=(
    const agentdata__UpdateSummary& other) {
  if (this == &other) return *this;
  using vorm::CopiesLinkedTo;
  auto fieldCopies = CopiesLinkedTo(soap, other.customFields);
  auto listCopies = CopiesLinkedTo(soap, other.customListFields);
  auto objectCopies = CopiesLinkedTo(soap, other.customObjects);
  action = other.action;
  identifier = other.identifier;
  url = other.url;
  version = other.version;
  size = other.size;
  customFields = std::move(fieldCopies);
  customListFields = std::move(listCopies);
  customObjects = std::move(objectCopies);
  actionCode = other.actionCode;
  return *this;
}

int agentdata__UpdateSummary::set(struct soap*) {
  action = vorm::UpdateAction::to_str(actionCode);
  return 0;
}

int agentdata__UpdateSummary::get(struct soap*) {
  actionCode = vorm::UpdateAction::from_str(action);
  return 0;
}

// ---- agentdata__DataSourceLiveObject ----------------------------------------

agentdata__DataSourceLiveObject::agentdata__DataSourceLiveObject()
    : name(),
      localizeName(false),
      id(),
      type(),
      attributes(),
      customFields(),
      customListFields(),
      customObjects(),
      soap(nullptr) {}

agentdata__DataSourceLiveObject::agentdata__DataSourceLiveObject(
    const agentdata__DataSourceLiveObject& other)
    : agentdata__DataSourceLiveObject() {
  soap_default(other.soap);
  *this = other;
}

agentdata__DataSourceLiveObject& agentdata__DataSourceLiveObject::operator=(
    const agentdata__DataSourceLiveObject& other) {
  if (this == &other) return *this;
  using vorm::CopiesLinkedTo;
  auto attributeCopies = CopiesLinkedTo(soap, other.attributes);
  auto fieldCopies = CopiesLinkedTo(soap, other.customFields);
  auto listCopies = CopiesLinkedTo(soap, other.customListFields);
  auto objectCopies = CopiesLinkedTo(soap, other.customObjects);
  name = other.name;
  localizeName = other.localizeName;
  id = other.id;
  type = other.type;
  attributes = std::move(attributeCopies);
  customFields = std::move(fieldCopies);
  customListFields = std::move(listCopies);
  customObjects = std::move(objectCopies);
  return *this;
}
