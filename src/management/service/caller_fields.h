#pragma once

#include <string>

namespace vorm {

// Who made the request being served, as taken from a tunnelled request's
// SOAP action: the console user and the request's time text.
struct CallerFields {
  std::string user;
  std::string time;
};

}  // namespace vorm
