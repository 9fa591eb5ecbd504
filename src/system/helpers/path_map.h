#pragma once
// The process-wide map between volume roots and the roots where their
// snapshots are exposed. Entries are never removed; a key registered twice
// keeps its first value. The map is applied only while the switch is on (off
// at start). Thread-safe.

#include <string>

// Normalises both roots ("D" -> "D:\", a missing final "\" added) and, when
// both then contain ":\", adds the pair.
void addPathMapping(const std::string& key, const std::string& value);
// result := path, rewritten through the first entry that applies (keys
// without "Volume{" first, each group in descending text order, so a longer
// key comes before a shorter one it begins with): forward from key to value,
// reverse from value to key, where a non-empty other path that is no special
// object name admits only keys it begins with. True when an entry applied.
bool applyPathMapping(std::string& result, const std::string& path, bool reverse,
                      const std::string& other);

// The switch; nothing in the system turns it on.
void setPathMappingEnabled(bool enabled);
bool pathMappingEnabled();
