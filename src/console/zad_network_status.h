#pragma once
// The status of every network operation of the console tunnel. Operations
// return it; the raw transfers and the connection lookup throw the bare
// value (always Failed).

#include <cstdint>

namespace ZAD {

enum NetworkStatus : std::int32_t {
  Ok = 0,
  WouldHaveBlocked = 1,
  NoMessageAvailable = 2,
  Failed = -1,
  VersionMismatchFailure = -2,
  NotAuthorized = -3,
  AlreadyConnected = -4,
};

// "OK", "Would Have Blocked", ... and "UNKNOWN STATUS" for any other value.
const char* toString(std::int32_t status);

}  // namespace ZAD
