#include "platform/socket_library.h"

#include <netdb.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace socket_library_linux {

// errno names in the order of the socket codes 10001 to 10071 (10000 plus
// the BSD number); 0 where this system has no such name.
const int kErrnoByBsdNumber[71] = {
    EPERM,
    ENOENT,
    ESRCH,
    EINTR,
    EIO,
    ENXIO,
    E2BIG,
    ENOEXEC,
    EBADF,
    ECHILD,
    EAGAIN,
    ENOMEM,
    EACCES,
    EFAULT,
    ENOTBLK,
    EBUSY,
    EEXIST,
    EXDEV,
    ENODEV,
    ENOTDIR,
    EISDIR,
    EINVAL,
    ENFILE,
    EMFILE,
    ENOTTY,
    ETXTBSY,
    EFBIG,
    ENOSPC,
    ESPIPE,
    EROFS,
    EMLINK,
    EPIPE,
    EDOM,
    ERANGE,
    EWOULDBLOCK,
    EINPROGRESS,
    EALREADY,
    ENOTSOCK,
    EDESTADDRREQ,
    EMSGSIZE,
    EPROTOTYPE,
    ENOPROTOOPT,
    EPROTONOSUPPORT,
    ESOCKTNOSUPPORT,
    EOPNOTSUPP,
    EPFNOSUPPORT,
    EAFNOSUPPORT,
    EADDRINUSE,
    EADDRNOTAVAIL,
    ENETDOWN,
    ENETUNREACH,
    ENETRESET,
    ECONNABORTED,
    ECONNRESET,
    ENOBUFS,
    EISCONN,
    ENOTCONN,
    ESHUTDOWN,
    ETOOMANYREFS,
    ETIMEDOUT,
    ECONNREFUSED,
    ELOOP,
    ENAMETOOLONG,
    EHOSTDOWN,
    EHOSTUNREACH,
    ENOTEMPTY,
    0 /* EPROCLIM */,
    EUSERS,
    EDQUOT,
    ESTALE,
    EREMOTE,
};

thread_local int32_t t_lastSocketError = 0;

class LinuxSocketLibraryLoader : public SocketLibraryLoader {
 public:
  bool load(const std::string&, int& systemError) override {
    systemError = 0;
    return true;
  }
  int32_t startup(uint16_t, SocketLibraryStartup& data) override {
    data.version = 0x0101;
    data.maxDatagram = 65507;  // the largest UDP payload over IPv4
    data.description = "BSD sockets";
    return 0;
  }
  int32_t cleanup() override { return 0; }
  void unload() override {}
};

std::mutex g_loaderMutex;
std::shared_ptr<SocketLibraryLoader> g_loader;

}  // namespace socket_library_linux

int32_t socketErrorFromErrno(int error) {
  if (error == 0) return 0;
  // Windows reports a pending non-blocking connect and any call that would
  // block as "would block", and a write to a closed connection as a reset.
  if (error == EINPROGRESS || error == EAGAIN || error == EWOULDBLOCK) return kWsaEWouldBlock;
  if (error == EPIPE) return kWsaEConnReset;
  for (int i = 0; i < 71; ++i) {
    if (socket_library_linux::kErrnoByBsdNumber[i] == error) return 10001 + i;
  }
  return kWsaSysCallFailure;
}

int32_t socketErrorFromLookup(int lookupError) {
  switch (lookupError) {
    case 0:
      return 0;
    case EAI_NONAME:
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return kWsaNoData;
    case EAI_MEMORY:
      return kWsaENoBufs;
    case EAI_SYSTEM:
      return socketErrorFromErrno(errno);
    default:
      return kWsaNoRecovery;
  }
}

int32_t lastSocketError() { return socket_library_linux::t_lastSocketError; }
void setLastSocketError(int32_t code) { socket_library_linux::t_lastSocketError = code; }

int32_t recordSocketErrno() {
  const int32_t code = socketErrorFromErrno(errno);
  setLastSocketError(code);
  return code;
}

std::shared_ptr<SocketLibraryLoader> socketLibraryLoader() {
  std::lock_guard<std::mutex> lock(socket_library_linux::g_loaderMutex);
  if (!socket_library_linux::g_loader)
    socket_library_linux::g_loader =
        std::make_shared<socket_library_linux::LinuxSocketLibraryLoader>();
  return socket_library_linux::g_loader;
}

void installSocketLibraryLoader(std::shared_ptr<SocketLibraryLoader> loader) {
  std::lock_guard<std::mutex> lock(socket_library_linux::g_loaderMutex);
  socket_library_linux::g_loader = std::move(loader);
}

}  // namespace platform
