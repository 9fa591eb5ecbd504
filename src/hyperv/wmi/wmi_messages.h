#pragma once
// Facility and message numbers the WMI client raises.

namespace wmi {

inline constexpr int kHypvFacility = 115;
inline constexpr int kPlibFacility = 117;

inline constexpr int kUnexpectedErrorMessage = 4495;
inline constexpr int kFreeTextMessage = 8383;
inline constexpr int kMethodNoOutputMessage = 9599;
inline constexpr int kJobFailedMessage = 9600;
inline constexpr int kMethodFailedMessage = 9601;
inline constexpr int kPropertyReadMessage = 9605;
inline constexpr int kMethodSignatureMessage = 9606;
inline constexpr int kPropertyTypeMessage = 9607;
inline constexpr int kEmbeddedObjectMessage = 9608;
inline constexpr int kTextConversionMessage = 9609;
inline constexpr int kPropertyWriteMessage = 9610;
inline constexpr int kObjectTextMessage = 9611;
inline constexpr int kEnumerationMessage = 9612;
inline constexpr int kQueryMessage = 9613;
inline constexpr int kLocatorMessage = 9614;
inline constexpr int kConnectMessage = 9615;
inline constexpr int kProxySecurityMessage = 9616;
inline constexpr int kExecMethodMessage = 9617;
inline constexpr int kGetObjectMessage = 9618;
inline constexpr int kQueryBlanketMessage = 9619;

}  // namespace wmi
