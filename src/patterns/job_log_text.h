#pragma once
// One line of plain text in a job log, as every coordinator operation and
// environment writes it: the free-text message of the coordinator's
// facility, the text its only parameter.

#include <string>

namespace I18NMessage {
class Message;
}

namespace patterns {

class XLogWriterInterface;

I18NMessage::Message JobLogText(int severity, const std::string& text);
void WriteJobLogText(XLogWriterInterface& log, int severity, const std::string& text);

}  // namespace patterns
