#pragma once
// Name validation (job names and names with the same rules), C-string
// comparison without regard to letter case, and decimal rounding.
#include <cstddef>
#include <string>

#include "csl/v_shared_string.h"

namespace csl {

inline constexpr size_t kMaxValidNameLength = 512;

// After trimming white space: 1..512 characters, each a letter, a digit or
// one of `extraAllowed`, the first not one of `forbiddenFirst`.
bool isValidName(const VSharedString& name, const VSharedString& extraAllowed,
                 const VSharedString& forbiddenFirst);
// isValidName with "_", "-" and "$" allowed.
bool isValidJobName(const VSharedString& name);
// A name that becomes one file or directory name of a path must be one plain
// name: not empty, no path separator, no "..", no ':' and no control
// character.
bool isPlainName(const std::string& name);
// The one rule for a job name that becomes a file or folder name in the
// configuration folder ("<job>.wyvc", "<job>/"), applied to what is left after
// the job id's path and identifier are cut off. Wider than isValidJobName,
// which new jobs must also pass: stored jobs may carry any other character.
// Like isPlainName (which coordinator::checkPlainName applies to ids) plus:
// no '*' or '?' (the name must not become a wildcard pattern), at most 512
// characters, and not "global" in any case (it would name "Global.wyvc").
bool checkJobName(const std::string& name);

// -1, 0 or 1; characters lowered with the C runtime's tolower (current locale).
int compareNoCase(const char* a, const char* b);
int compareNoCaseN(const char* a, const char* b, size_t n);

// Rounds half up to `decimals` (0..9; values outside are clamped) and stores
// the result back. Negative values are cut toward zero.
double roundToDecimals(double* value, int decimals);

}  // namespace csl
