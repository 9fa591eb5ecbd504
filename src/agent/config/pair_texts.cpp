#include "agent/config/pair_texts.h"

#include <sstream>

#include "agent/config/xml_document.h"
#include "management/schema/notification_context.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {

std::string PairListXmlText(const PairTexts& pairs, bool foolDotNet, bool localizeFields) {
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__PairList list;
  list.soap_default(&proxy);
  list.foolDotNet = foolDotNet;
  for (const auto& [field, value] : pairs) {
    list.entries.emplace_back(field, value);
    list.entries.back().localizeField = localizeFields;
  }
  std::ostringstream text;
  if (!WriteXmlDocument(list, text, "PairList", kXmlDocumentMbMode)) return std::string();
  return text.str();
}

bool PairListFromXmlText(const std::string& xml, PairTexts& pairs) {
  pairs.clear();
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__PairList list;
  list.soap_default(&proxy);
  std::istringstream stream(xml);
  if (!ReadXmlDocument(list, stream, kXmlDocumentMbMode)) return false;
  for (const agentdata__Pair& pair : list.entries) pairs.emplace_back(pair.field, pair.value);
  return true;
}

}  // namespace vorm
