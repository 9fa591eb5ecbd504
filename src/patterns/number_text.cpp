#include "patterns/number_text.h"

#include <stdexcept>

namespace patterns {

int StoiText(const std::string& text, std::size_t* used) {
  try {
    return std::stoi(text, used);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  }
}

}  // namespace patterns
