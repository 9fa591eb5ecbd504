// Configuration records: named lists, credentials copied for browsing and
// device code, copies of console settings made in another context, the
// update-check frequency, field keys, and the computer record taken from a
// vault.

#include <cctype>
#include <climits>
#include <istream>
#include <string>
#include <utility>

#include "agent/config/agent_info.h"
#include "agent/config/xml_document.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/schema/linked_copies.h"
#include "soapH.h"

namespace configuration_records {

constexpr hw_int32 kUpdateCheckFrequencyProperty = 1;
constexpr unsigned int kDefaultUpdateCheckSeconds = 86400;

enum FieldPurpose { kJobField = 0, kBackupField = 1, kRestoreField = 2 };

// Leading white space skipped, digits up to the first other character; no
// digits give 0. A sign is no digit, so a negative text gives 0 too, and a
// number beyond the range stays at the largest one.
unsigned int LeadingDecimal(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  unsigned long long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + static_cast<unsigned>(text[at] - '0');
    if (value > UINT_MAX) return UINT_MAX;
  }
  return static_cast<unsigned int>(value);
}

}  // namespace configuration_records

// ---- agentdata__NamedList ---------------------------------------------------

agentdata__NamedList::agentdata__NamedList()
    : field(), localizeField(false), values(), localizeValues(false), soap(nullptr) {}

agentdata__NamedList::agentdata__NamedList(struct soap* context, hw_int32 systemProperty)
    : field(vorm::SystemPropertyName::to_str(systemProperty)),
      localizeField(true),
      values(),
      localizeValues(true),
      soap(context) {}

agentdata__NamedList::agentdata__NamedList(struct soap* context, const agentdata__NamedList& other)
    : agentdata__NamedList() {
  soap = context;
  assign(other);
}

void agentdata__NamedList::assign(const agentdata__NamedList& other) {
  // Clearing first would empty a list assigned to itself.
  if (this == &other) return;
  field = other.field;
  localizeField = other.localizeField;
  localizeValues = other.localizeValues;
  values.clear();
  values.insert(values.end(), other.values.begin(), other.values.end());
}

hw_istream& agentdata__NamedList::readXml(hw_istream& stream) {
  vorm::ReadXmlDocument(*this, stream, vorm::kXmlDocumentMbMode);
  return stream;
}

// ---- agentdata__Credentials -------------------------------------------------

// The method and consumer texts follow the codes at the next write; a copy
// never claims a changed password.
void agentdata__Credentials::assign(const agentdata__Credentials& other) {
  if (this == &other) return;
  auto info = vorm::CopiesLinkedTo(soap, other.customInfo);
  soap_default(soap);
  methodCode = other.methodCode;
  consumerCode = other.consumerCode;
  username = other.username;
  password = other.password;
  domain = other.domain;
  profile = other.profile;
  customInfo = std::move(info);
}

// ---- Console settings copied into another context -----------------------------

agentdata__ZADReconnection::agentdata__ZADReconnection(struct soap* context,
                                                       const agentdata__ZADReconnection& other)
    : retryAttempts(other.retryAttempts),
      retryWait(other.retryWait),
      customInfo(vorm::CopiesLinkedTo(context, other.customInfo)),
      soap(context) {}

// The mode texts are rendered from the codes on output.
agentdata__DirectConsoleConnection::agentdata__DirectConsoleConnection(
    struct soap* context, const agentdata__DirectConsoleConnection& other)
    : agentdata__DirectConsoleConnection() {
  soap = context;
  port = other.port;
  listenerModeCode = other.listenerModeCode;
  notifyEndpoint = other.notifyEndpoint;
  notifyModeCode = other.notifyModeCode;
}

// ---- agentdata__ManagementConfiguration ---------------------------------------

// The last property naming the frequency with a value wins; 0 means a day.
unsigned int agentdata__ManagementConfiguration::getUpdateCheckFrequency() const {
  unsigned int seconds = 0;
  for (const agentdata__NamedList& property : properties) {
    if (property.values.empty()) continue;
    if (vorm::ManagementPropertyName::from_str(property.field) !=
        configuration_records::kUpdateCheckFrequencyProperty)
      continue;
    seconds = configuration_records::LeadingDecimal(property.values.front());
  }
  return seconds != 0 ? seconds : configuration_records::kDefaultUpdateCheckSeconds;
}

// ---- agentdata__Field ---------------------------------------------------------

int agentdata__Field::keyFor(int purpose) const {
  switch (purpose) {
    case configuration_records::kJobField:
      return m_jobKey;
    case configuration_records::kBackupField:
      return m_backupKey;
    case configuration_records::kRestoreField:
      return m_restoreKey;
    default:
      return 0;
  }
}

// ---- ComputerInfo -------------------------------------------------------------

void ComputerInfo::assignFromVaultComputer(ComputerInfo& record,
                                           const agentdata__VaultComputer& computer) {
  record.m_compIdString = computer.computerId;
  record.m_customerLocationId = computer.customerLocationId;
  record.m_hostName = computer.hostName;
  record.m_domain = computer.domain;
  record.m_networkAddress = computer.ipAddress;
  record.m_os = computer.os;
  record.m_osVersion = computer.osVersion;
}
