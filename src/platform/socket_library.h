#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The Windows socket library as the older client code sees it: a library
// loaded by file name and started with a requested version, and a last
// socket error per thread in the library's own numbering. On this platform
// BSD sockets are always present, so the Linux loader always succeeds; the
// loader stays an interface so the library-name fallback and the version
// check of the callers can run against another form.
namespace platform {

// Socket error codes the callers test by name.
inline constexpr int32_t kWsaEIntr = 10004;
inline constexpr int32_t kWsaEWouldBlock = 10035;
inline constexpr int32_t kWsaEMsgSize = 10040;
inline constexpr int32_t kWsaENoBufs = 10055;
inline constexpr int32_t kWsaEConnReset = 10054;
inline constexpr int32_t kWsaETimedOut = 10060;
inline constexpr int32_t kWsaEConnRefused = 10061;
inline constexpr int32_t kWsaVerNotSupported = 10092;
inline constexpr int32_t kWsaNotInitialised = 10093;
// A failed system call that has no socket code of its own.
inline constexpr int32_t kWsaSysCallFailure = 10107;
inline constexpr int32_t kWsaHostNotFound = 11001;
inline constexpr int32_t kWsaTryAgain = 11002;
inline constexpr int32_t kWsaNoRecovery = 11003;
inline constexpr int32_t kWsaNoData = 11004;

// The socket code of an errno value, matched by error name (10000 plus the
// BSD number of that name); 0 for 0. A connect in progress and a call that
// would block are 10035, a broken pipe is a reset connection (10054).
int32_t socketErrorFromErrno(int error);
// The socket code of a getaddrinfo result (11001 to 11004); 0 for 0.
int32_t socketErrorFromLookup(int lookupError);

// The calling thread's last socket error (0 at first).
int32_t lastSocketError();
void setLastSocketError(int32_t code);
// Records the current errno as the last socket error and returns the code.
int32_t recordSocketErrno();

struct SocketLibraryStartup {
  uint16_t version = 0;  // major in the low byte, minor in the high byte
  uint32_t maxDatagram = 0;
  std::string description;
};

// Loads and starts a socket library. Used by the one thread that binds it.
class SocketLibraryLoader {
 public:
  virtual ~SocketLibraryLoader() = default;
  // True when the library of that file name is loaded; else false with the
  // system's error number.
  virtual bool load(const std::string& fileName, int& systemError) = 0;
  // Starts the loaded library asking for a version: 0, or a socket error.
  virtual int32_t startup(uint16_t requestedVersion, SocketLibraryStartup& data) = 0;
  // Stops it: 0, or -1 with the last socket error set.
  virtual int32_t cleanup() = 0;
  virtual void unload() = 0;
};

// The installed loader; the Linux form ("BSD sockets", version 1.1) unless
// another was installed. Thread-safe.
std::shared_ptr<SocketLibraryLoader> socketLibraryLoader();
// Installs a loader; null restores the Linux form.
void installSocketLibraryLoader(std::shared_ptr<SocketLibraryLoader> loader);

}  // namespace platform
