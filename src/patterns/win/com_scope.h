#pragma once

namespace patterns::win {

// Holds the process's COM set-up for its lifetime. There is no COM here,
// so the scope has nothing to initialise and cannot fail.
class ComScope {
 public:
  ComScope() = default;
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};

}  // namespace patterns::win
