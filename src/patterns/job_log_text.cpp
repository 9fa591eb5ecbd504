#include "patterns/job_log_text.h"

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "patterns/xlog_writer_interface.h"

namespace patterns {

I18NMessage::Message JobLogText(int severity, const std::string& text) {
  return I18NMessage::Message(msg::kFreeText, GetFacilityName(facility::kOstv), severity,
                              I18NMessage::Parameter(text));
}

void WriteJobLogText(XLogWriterInterface& log, int severity, const std::string& text) {
  log.Write(JobLogText(severity, text));
}

}  // namespace patterns
