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

// The facilities the code raises and logs under, named after their tags.
namespace facility {
inline constexpr int kVadi = 3;
inline constexpr int kBkup = 11;
inline constexpr int kDevc = 15;
inline constexpr int kDelt = 18;
inline constexpr int kClnt = 21;
inline constexpr int kCrck = 27;
inline constexpr int kDisk = 32;
inline constexpr int kFnam = 40;
inline constexpr int kSset = 42;  // the storage-server session client
inline constexpr int kSyst = 43;
inline constexpr int kLibr = 44;  // the older agent's console registration
inline constexpr int kPars = 45;  // task-data parameters
inline constexpr int kRsyn = 49;  // resynchronisation and redirection
inline constexpr int kBstr = 55;
inline constexpr int kUtil = 60;
inline constexpr int kFlm = 78;   // the open-file managers
inline constexpr int kBrtp = 79;  // the vault packet layer and handshake
inline constexpr int kSs = 82;    // the system state
inline constexpr int kVsmp = 84;  // the operator-request channel
inline constexpr int kPlgn = 86;  // the plug-in host
inline constexpr int kExma = 88;  // the Exchange helper library
inline constexpr int kRsm = 92;
inline constexpr int kEvtl = 93;
inline constexpr int kTs = 94;
inline constexpr int kVss = 95;
inline constexpr int kClus = 97;
inline constexpr int kOstv = 116;  // the coordinator
inline constexpr int kTvo = 118;   // the messaging library
}  // namespace facility
