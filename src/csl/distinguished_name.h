#pragma once
// Short display form of X.500-style distinguished names:
// "CN=John Smith,OU=Sales,DC=corp,DC=com" shows as "John Smith (Sales.corp.com)".
#include <string>
#include <string_view>

namespace csl {

// The component separators, in the order they are tried; each 4 characters.
inline constexpr std::string_view kDnSeparators[] = {",CN=", ",OU=", ",DC="};

// The smallest position at which any separator starts (letter case ignored),
// or std::string_view::npos when there is none.
size_t findNextDnSeparator(std::string_view text);

// The display form; the name's own letter case is kept. A name without
// "CN=" is returned unchanged.
std::string formatDistinguishedName(std::string_view name);

}  // namespace csl
