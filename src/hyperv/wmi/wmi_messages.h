#pragma once
// Facility numbers the WMI client raises under; its messages are named in
// "csl/message_ids.h".

namespace wmi {

inline constexpr int kHypvFacility = 115;
inline constexpr int kPlibFacility = 117;

}  // namespace wmi
