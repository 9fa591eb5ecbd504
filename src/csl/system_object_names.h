#pragma once
// Recognition of the pseudo-volume names under which special backup
// objects appear: "$SYSST$" (system state), "$RSM$", "$EVTL$", "$TS$",
// "$CAT$" (catalogue entries) and whatever a loaded plug-in claims.
#include <string>

#include "csl/v_shared_string.h"

class VFileName;

namespace csl {

// True for a special object name; its root ("$SYSST$"...) goes to `root`
// and, when the name has a path component, the first one to
// `firstComponent` (either may be null). A plug-in's claim comes first.
bool isSpecialObjectName(VFileName& name, VSharedString* root, VSharedString* firstComponent);
bool isSpecialObjectName(const std::string& name, std::string* root, std::string* firstComponent);

// True when the root (found first when `root` is empty) is "$SYSST$" and
// the second directory component is ".". Both texts are emptied.
bool isSystemStateRootName(VFileName& name, VSharedString& root, VSharedString& scratch);

}  // namespace csl
