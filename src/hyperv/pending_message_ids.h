#pragma once
// Message numbers of the Hyper-V environment, by name. The lead moves them
// into the catalogue's generated header at merge.

namespace msg {
inline constexpr int kUnexpectedError = 4495;
inline constexpr int kFreeText = 8383;
inline constexpr int kMethodTakesNoInput = 9604;
inline constexpr int kNamespaceUnreachable = 9615;
inline constexpr int kHostInformationMissing = 9895;
inline constexpr int kDiskSettingMissing = 9902;
}  // namespace msg
