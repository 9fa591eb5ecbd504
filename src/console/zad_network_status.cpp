#include "console/zad_network_status.h"

namespace ZAD {

const char* toString(std::int32_t status) {
  switch (status) {
    case Ok:
      return "OK";
    case WouldHaveBlocked:
      return "Would Have Blocked";
    case NoMessageAvailable:
      return "No Message Available";
    case Failed:
      return "Failed";
    case VersionMismatchFailure:
      return "Version Mismatch Failure";
    case NotAuthorized:
      return "Not Authorized";
    case AlreadyConnected:
      return "Already Connected";
    default:
      return "UNKNOWN STATUS";
  }
}

}  // namespace ZAD
