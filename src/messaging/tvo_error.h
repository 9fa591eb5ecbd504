#pragma once

#include <initializer_list>
#include <string>

#include "csl/facility.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/plib_error.h"

namespace tavro {

inline constexpr int kTvoFacility = facility::kTvo;

using csl::kSeverityError;
using csl::kSeverityFatal;
using csl::kSeverityInformation;
using csl::kSeverityWarning;

// A messaging-library error 118/<number> with the given severity.
VI18NError MakeTvoError(int number, int severity = kSeverityError,
                        std::initializer_list<patterns::ErrorArg> args = {});
// 118/8383 carrying the whole text.
VI18NError MakeTvoText(const std::string& text, int severity = kSeverityError);
[[noreturn]] void ThrowTvoText(const std::string& text);

}  // namespace tavro
