#pragma once

#include <initializer_list>
#include <string>

#include "csl/v_error.h"
#include "patterns/plib_error.h"

namespace tavro {

inline constexpr int kTvoFacility = 118;

// Severities of I18N messages.
inline constexpr int kSeverityInformation = 1;
inline constexpr int kSeverityWarning = 2;
inline constexpr int kSeverityError = 3;
inline constexpr int kSeverityFatal = 4;

// A messaging-library error 118/<number> with the given severity.
VI18NError MakeTvoError(int number, int severity = kSeverityError,
                        std::initializer_list<patterns::ErrorArg> args = {});
// 118/8383 carrying the whole text.
VI18NError MakeTvoText(const std::string& text, int severity = kSeverityError);
[[noreturn]] void ThrowTvoText(const std::string& text);

}  // namespace tavro
