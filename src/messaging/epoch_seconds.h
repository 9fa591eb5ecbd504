#pragma once
// Times between processes travel as whole seconds since 1970-01-01 00:00:00.

#include <cstdint>

#include "csl/v_date_time.h"

namespace tavro {

// 0 for a time before 1970; zones are brought together first.
std::uint32_t SecondsSinceEpoch(const isotime& time);
// 1970-01-01 00:00:00 (no zone) plus the low 32 bits of `seconds`.
isotime TimeFromEpochSeconds(std::uint64_t seconds);

}  // namespace tavro
