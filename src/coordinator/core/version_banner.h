#pragma once

namespace patterns {
class XLogWriterInterface;
}

namespace agent {

// The start-up banner: messages 4384, 4314 (version and build stamp) and
// 10369 (the local zone offset as "+hh:mm"), facility "NONE", severity I.
void logStartupBanner(patterns::XLogWriterInterface& xlog);

}  // namespace agent
