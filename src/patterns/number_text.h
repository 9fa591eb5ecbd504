#pragma once
// std::stoi with the exception texts the configuration readers report, the
// same with every standard library.

#include <cstddef>
#include <string>

namespace patterns {

// Throws std::invalid_argument "invalid stoi argument" for a text that does
// not start with a decimal number, std::out_of_range "stoi argument out of
// range" for one outside int. `used` as std::stoi's.
int StoiText(const std::string& text, std::size_t* used = nullptr);

}  // namespace patterns
