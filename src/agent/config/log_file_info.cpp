#include "agent/config/log_file_info.h"

#include <sstream>

#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "platform/ascii_case.h"
#include "soapH.h"

namespace vorm {

bool isXmlLogName(const std::string& name) { return platform::EndsWithIgnoringCase(name, "XLOG"); }

agentdata__CustomObject extendedLogFileInfo(struct soap* context, bool xmlLog) {
  constexpr int32_t kFormatXml = 1;
  agentdata__ExtendedLogFileInfo info;
  info.soap_default(context);
  if (xmlLog) {
    info.formatCode = kFormatXml;
    info.filterable = true;
  }
  info.format = LogFormat::to_str(info.formatCode);
  std::ostringstream text;
  info.writeXml(text);
  agentdata__CustomObject extended;
  extended.soap_default(context);
  extended.objectIdCode = CustomObjectId::from_str("ExtendedLogFileInfo");
  extended.objectId = CustomObjectId::to_str(extended.objectIdCode);
  extended.xmlObject = text.str();
  return extended;
}

}  // namespace vorm
