#pragma once

#include <string>

namespace agent::coordinator {

// An id that becomes a file name must be one plain name: not empty, no path
// separator, no "..", no ':' and no control character.
bool isPlainName(const std::string& id);
// Throws VI18NError "OSTV" 8383 naming the kind of id when it is not plain.
void checkPlainName(const std::string& id, const std::string& kind);

}  // namespace agent::coordinator
