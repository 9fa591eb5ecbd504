#pragma once

// Message ids of the host waiting for the generated header of named ids; the
// lead moves them into the catalogue's names.

namespace msg {
inline constexpr int kServiceReady = 9589;
}  // namespace msg
