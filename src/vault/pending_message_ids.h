#pragma once
// Message numbers of this folder by name, until the catalogue compiler
// generates them; the lead moves them into the catalogue.

namespace msg {
inline constexpr int kHandshakeFailed = 5734;
inline constexpr int kHandshakeTransportError = 4828;
inline constexpr int kHandshakePasswordInClear = 4827;
}  // namespace msg
