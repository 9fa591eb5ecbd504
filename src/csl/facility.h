#pragma once

// Facility numbers name the component a message or an error belongs to.
// 0..122 are the library's own facilities, 200..223 the plug-ins'.
inline constexpr int kFacilityTableSize = 123;
inline constexpr int kPluginFacilityBase = 200;
inline constexpr int kPluginFacilityTableSize = 25;  // 200..224, 224 being the empty end tag

// Tag answered for a number that neither table holds.
inline constexpr const char kUnknownFacilityTag[] = "????";

// The facility's tag of up to four characters (some end in blanks, 121 "ZID"
// has three). Never null; thread-safe.
const char* GetFacilityName(int facility);
