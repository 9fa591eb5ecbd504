#pragma once
// The files a console's settings are kept in ("pelmar.cfg", "update.xml",
// "Schedule.cfg", the job status files): reading them whole and reporting a
// failed write.
#include <string>

namespace vorm {

// The whole file with its line ends read the way XML reads them (CR LF and a
// lone CR become LF): the writers put a line feed inside a value as a raw
// one, which the Windows line ends turn into CR LF, and a carriage return in
// a value as a reference. False when the file cannot be opened or read.
bool ReadSettingsText(const std::string& path, std::string& text);

// A text ReadSettingsText gave, without its line feeds: what the earlier
// readers, which joined the lines, hashed. Keeps the signatures consoles
// hold unchanged.
std::string JoinedLinesOf(const std::string& text);

// Logs that the file could not be written and why (an errno value).
void LogSettingsWriteFailure(const std::string& path, int code);

}  // namespace vorm
