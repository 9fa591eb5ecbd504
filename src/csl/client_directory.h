#pragma once

#include <string>

namespace csl {

// The host's directory resolver (name, value out, default) -> 1. It exists
// only while the host runs; before that, callers use their own fallback.
using ClientDirectoryResolver = int (*)(const std::string& name, std::string& value,
                                        const std::string& defaultText);

// Installs (or, with null, removes) the resolver. Thread-safe.
void SetClientDirectoryResolver(ClientDirectoryResolver resolver);
// Asks the installed resolver; false (value untouched) when none is set.
bool ResolveClientDirectoryIfSet(const std::string& name, std::string& value,
                                 const std::string& defaultText);

}  // namespace csl
