#pragma once
// Object names of catalogues and selections turned into Windows paths, and
// special objects (system state, plug-in objects) mapped to the file-system
// paths they are searched at. The plug-in host's claims come first.
#include <string>

class VFileName;

// true: the control characters 0x1A..0x1E become ".", "*", "?", "\", ":".
// false: the name rebuilt as a Windows path with "%XX" escapes decoded.
std::string decodeObjectPath(const std::string& name, bool decodeControlCharacters);
// The path a special object's files are searched at; empty for none.
std::string searchPathForObjectName(const std::string& name, const char* unused = nullptr);
// The object name of a file found by a search under `base`.
std::string objectNameForFoundFile(const std::string& base, const std::string& found);
// Empties a last element that is exactly "."; true when it did.
bool removeDotLastElement(VFileName& name);
// The kind of plug-in special object the name denotes; 0 when none claims it.
int pluginObjectKind(const VFileName& name);
