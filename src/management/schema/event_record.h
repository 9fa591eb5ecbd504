#pragma once

// The one-line text of an event in the agent's event record.

#include <string>
#include <string_view>

namespace vorm {

// Takes an event written without indentation, where every line feed inside
// the root element comes from a text, and writes each such line feed as the
// reference "&#xA;" so that the text survives the one-line record. Line feeds
// before the root element (after the declaration) become blanks. A record
// in the older form, all line feeds blanked, still reads, with blanks in
// place of the texts' line feeds.
std::string eventRecordLine(std::string_view xml);

}  // namespace vorm
