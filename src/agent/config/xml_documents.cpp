// Schema objects written and read as stand-alone XML documents through their
// own context: the job status of the durable notification queue and the
// status files, the log-file information of the listings, restore options.

#include <istream>
#include <ostream>

#include "agent/config/pelmar_exception.h"
#include "agent/config/xml_document.h"
#include "csl/v_date_time.h"
#include "soapH.h"

namespace xml_documents {

constexpr hw_int32 kUnknownOperationType = 3;
constexpr hw_int32 kUnknownJobResult = 0;

}  // namespace xml_documents

hw_ostream& agentdata__JobStatus::writeXml(hw_ostream& stream) {
  vorm::WriteXmlDocument(*this, stream, "JobStatus");
  return stream;
}

// Only a status of a known operation and result, taken at a valid moment, is
// accepted; a document that does not read is refused the same way.
hw_istream& agentdata__JobStatus::readXml(hw_istream& stream) {
  if (!vorm::ReadXmlDocument(*this, stream)) throw vorm::PelmarException(-1);
  if (typeCode == xml_documents::kUnknownOperationType ||
      resultCode == xml_documents::kUnknownJobResult || !dateTimeValue ||
      !isValidDateTime(dateTimeValue->Value()))
    throw vorm::PelmarException(-1);
  return stream;
}

hw_ostream& agentdata__ExtendedLogFileInfo::writeXml(hw_ostream& stream) {
  vorm::WriteXmlDocument(*this, stream, "ExtendedLogFileInfo");
  return stream;
}

hw_ostream& agentdata__RestoreOptions::writeXml(hw_ostream& stream) {
  vorm::WriteXmlDocument(*this, stream, "RestoreOptions");
  return stream;
}
