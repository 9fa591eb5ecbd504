#include "vault/socket_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "csl/agent_hooks.h"
#include "csl/agent_registry.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "platform/os_error.h"
#include "platform/socket_library.h"
#include "vault/reconnect_hook.h"

namespace socket_helpers {

// Error texts of the codes 10001 to 10071 (name, comma, blank, description).
const char* const kBsdTexts[71] = {
    "EPERM, not owner",
    "ENOENT, no such file or directory",
    "ESRCH, no such process",
    "EINTR, interrupted system call",
    "EIO, I/O error",
    "ENXIO, no such device or address",
    "E2BIG, argument list too long",
    "ENOEXEC, exec format error",
    "EBADF, bad file number",
    "ECHILD, no children",
    "EAGAIN, no more processes",
    "ENOMEM, not enough core",
    "EACCES, permission denied",
    "EFAULT, bad address",
    "ENOTBLK, block device required",
    "EBUSY, mount device busy",
    "EEXIST, file exists",
    "EXDEV, cross-device link",
    "ENODEV, no such device",
    "ENOTDIR, not a directory",
    "EISDIR, is a directory",
    "EINVAL, invalid argument",
    "ENFILE, file table overflow",
    "EMFILE, too many open files",
    "ENOTTY, not a typewrite",
    "ETXTBSY, text file busy",
    "EFBIG, file too large",
    "ENOSPC, no space left on device",
    "ESPIPE, illegal seek",
    "EROFS, read-only file system",
    "EMLINK, too many links",
    "EPIPE, broken pipe",
    "EDOM, argument too large",
    "ERANGE, result too large",
    "EWOULDBLOCK, operation would block",
    "EINPROGRESS, operation now in progress",
    "EALREADY, operation already in progress",
    "ENOTSOCK, socket operation on non-socket",
    "EDESTADDRREQ, destination address required",
    "EMSGSIZE, message too long",
    "EPROTOTYPE, protocol wrong type for socket",
    "ENOPROTOOPT, protocol not available",
    "EPROTONOSUPPORT, protocol not supported",
    "ESOCKNOSUPPORT, socket type not supported",
    "EOPNOTSUPP, operation not supported on socket",
    "EPFNOSUPPORT, protocol family not supported",
    "EAFNOSUPPORT, address family not supported",
    "EADDRINUSE, address already in use",
    "EADDRNOTAVAIL, can't assign requested address",
    "ENETDOWN, network is down",
    "ENETUNREACH, network is unreachable",
    "ENETRESET, network dropped connection on reset",
    "ECONNABORTED, software caused connection abort",
    "ECONNRESET, connection reset by peer",
    "ENOBUFS, no buffer space available",
    "EISCONN, socket is already connected",
    "ENOTCONN, socket is not connected",
    "ESHUTDOWN, can't send after socket shutdown",
    "ETOOMANYREFS, too many references",
    "ETIMEDOUT, connection timed out",
    "ECONNREFUSED, connection refused",
    "ELOOP, too many levels of symbolic links",
    "ENAMETOOLONG, file name too long",
    "EHOSTDOWN, host is down",
    "EHOSTUNREACH, no route to host",
    "ENOTEMPTY, directory not empty",
    "EPROCLIM, too many processes",
    "EUSERS, too many users",
    "EDQUOT, disc quota exceeded",
    "ESTALE, ",
    "EREMOTE, ",
};
const char* const kLibraryTexts[3] = {
    "SYSNOTREADY, network subsystem not ready",
    "VERNOTSUPPORTED, winsock version not supported",
    "NOTINITIALISED, error initializing sockets dll",
};
const char* const kLookupTexts[4] = {
    "HOST_NOT_FOUND, host not found",
    "TRY_AGAIN, host not found or server failure",
    "NO_RECOVERY, non-recoverable error",
    "NO_DATA, no data record of requested type",
};
const char kUndefinedText[] = "EUNDEF, undefined winsock error code";

// Binding state, process-wide.
std::atomic<int32_t> g_storedCode{0};
std::atomic<int> g_storedSystemError{0};
std::atomic<uint32_t> g_maxDatagram{0};
std::mutex g_fileNameMutex;
std::string g_fileName;

void setFileName(const char* name) {
  std::lock_guard<std::mutex> lock(g_fileNameMutex);
  g_fileName = name;
}

void traceNet(int line, const char* what, const char* label = nullptr, long value = 0) {
  if (!csl::TraceCategory::NET) return;
  csl::OVTrace t(1);
  auto& out = t.Begin(__FILE__, "clntxxx_connect", line) << what;
  if (label != nullptr) out << " " << label << "[" << value << "]";
}

// The code the error helpers report, with the stored load failure as text.
struct ReportedError {
  int32_t code = 0;
  std::string systemText;  // "SYSERR, ..." when the load failure is reported
};

ReportedError reportedError() {
  ReportedError result;
  result.code = platform::lastSocketError();
  if (result.code != 0) return result;
  const int systemError = g_storedSystemError.exchange(0);
  if (systemError != 0) {
    result.systemText =
        "SYSERR, " + platform::formatOSError(systemError) + " " + socketLibraryFileName();
    return result;
  }
  result.code = g_storedCode.exchange(0);
  if (result.code == 0) {
    // Nothing known: the library was never bound. The code stays stored.
    g_storedCode.store(platform::kWsaNotInitialised);
    result.code = platform::kWsaNotInitialised;
  }
  return result;
}

}  // namespace socket_helpers

const char* socketErrorText(int32_t code) {
  if (code >= 10001 && code <= 10071) return socket_helpers::kBsdTexts[code - 10001];
  if (code >= 10091 && code <= 10093) return socket_helpers::kLibraryTexts[code - 10091];
  if (code >= 11001 && code <= 11004) return socket_helpers::kLookupTexts[code - 11001];
  return socket_helpers::kUndefinedText;
}

int32_t socketErrorMessageId(int32_t code) {
  if (code >= 10001 && code <= 10023) return code - 10001 + 102;
  if (code == 10024) return 179;
  if (code >= 10025 && code <= 10071) return code - 10025 + 125;
  if (code >= 10091 && code <= 10093) return code - 10091 + 172;
  if (code >= 11001 && code <= 11004) return code - 11001 + 175;
  return 101;
}

int netxxx_loadwinsock(char* description, size_t length) {
  if (description != nullptr && length > 0) description[0] = '\0';
  socket_helpers::g_storedCode.store(0);
  socket_helpers::g_storedSystemError.store(0);
  auto loader = platform::socketLibraryLoader();
  bool loaded = false;
  int systemError = 0;
  for (const char* name : {"WS2_32.DLL", "WSOCK32.DLL", "WINSOCK.DLL"}) {
    socket_helpers::setFileName(name);
    if (loader->load(name, systemError)) {
      loaded = true;
      break;
    }
  }
  if (!loaded) {
    socket_helpers::g_storedCode.store(platform::kWsaNotInitialised);
    socket_helpers::g_storedSystemError.store(systemError);
    return 0;
  }
  platform::SocketLibraryStartup data;
  if (loader->startup(0x0101, data) != 0) return 0;
  if ((data.version & 0xFF) == 0 || (data.version >> 8) == 0) {
    socket_helpers::g_storedCode.store(platform::kWsaVerNotSupported);
    loader->cleanup();
    return 0;
  }
  socket_helpers::g_maxDatagram.store(data.maxDatagram);
  if (description != nullptr && length > 0) {
    const size_t n = std::min(length - 1, data.description.size());
    std::memcpy(description, data.description.data(), n);
    description[n] = '\0';
  }
  return 1;
}

int netxxx_unloadwinsock() {
  auto loader = platform::socketLibraryLoader();
  const int32_t stopped = loader->cleanup();
  loader->unload();
  if (stopped != 0) {
    logSocketError();
    return 0;
  }
  return 1;
}

std::string socketLibraryFileName() {
  std::lock_guard<std::mutex> lock(socket_helpers::g_fileNameMutex);
  return socket_helpers::g_fileName;
}

uint32_t socketLibraryMaxDatagram() { return socket_helpers::g_maxDatagram.load(); }

int netxxx_socket(const char* protocolName) {
  if (protocolName == nullptr) return -1;
  struct Row {
    const char* lower;
    const char* upper;
    int family;
    int type;
    int protocol;
  };
  static const Row kRows[] = {
      {"tcp", "TCP", AF_INET, SOCK_STREAM, 0},
      {"nsp", "NSP", 12, SOCK_STREAM, 12},
      {"raw", "RAW", AF_INET, SOCK_RAW, 1},
      {"udp", "UDP", AF_INET, SOCK_DGRAM, 17},
  };
  for (const Row& row : kRows) {
    if (std::strcmp(protocolName, row.lower) != 0 && std::strcmp(protocolName, row.upper) != 0)
      continue;
    const int sock = ::socket(row.family, row.type | SOCK_CLOEXEC, row.protocol);
    if (sock < 0) {
      platform::recordSocketErrno();
      return -1;
    }
    const int on = 1;
    if (::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      platform::recordSocketErrno();
      ::close(sock);
      return -1;
    }
    if (!adoptVaultSocket(sock)) {
      // The service is stopping: no new vault connection.
      platform::setLastSocketError(platform::kWsaEIntr);
      return -1;
    }
    return sock;
  }
  return -1;
}

int netxxx_svcaddr(const char* host, const char* serviceName, uint16_t port, sockaddr_in* address) {
  if (address == nullptr) return 0;
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(port);
  if (port == 0) {
    if (serviceName == nullptr) return 0;
    servent entry{};
    servent* service = nullptr;
    char scratch[1024];
    if (::getservbyname_r(serviceName, "tcp", &entry, scratch, sizeof scratch, &service) != 0 ||
        service == nullptr) {
      platform::setLastSocketError(platform::kWsaNoData);
      return 0;
    }
    address->sin_port = static_cast<in_port_t>(service->s_port);
  }
  if (host == nullptr) return 0;
  if (::inet_pton(AF_INET, host, &address->sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host, nullptr, &hints, &found);
    if (status != 0) {
      platform::setLastSocketError(platform::socketErrorFromLookup(status));
      return 0;
    }
    const bool ipv4 = found->ai_family == AF_INET;
    if (ipv4) address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    if (!ipv4) return 0;
  }
  return static_cast<int>(sizeof(sockaddr_in));
}

bool SocketBlockingCtrl::InitNonBlockMode() {
  const int flags = ::fcntl(socket_, F_GETFL);
  if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0) {
    error_ = platform::recordSocketErrno();
    return false;
  }
  arg_ = flags;
  inited_ = true;
  return true;
}

bool SocketBlockingCtrl::RestoreOrigMode() {
  if (!inited_) return true;
  inited_ = false;
  if (::fcntl(socket_, F_SETFL, arg_) != 0) {
    error_ = platform::recordSocketErrno();
    return false;
  }
  return true;
}

int clntxxx_connect(int sock, const sockaddr* address, socklen_t length,
                    std::chrono::milliseconds wait) {
  SocketBlockingCtrl blocking(sock);
  if (!blocking.InitNonBlockMode()) {
    socket_helpers::traceNet(__LINE__, "ERROR: Error in InitNonBlockMode() -", "err",
                             blocking.lastError());
    return -1;
  }
  if (::connect(sock, address, length) != 0) {
    const int32_t code = platform::recordSocketErrno();
    if (code != platform::kWsaEWouldBlock) {
      socket_helpers::traceNet(__LINE__, "Error connecting -", "err_code", code);
      return -1;
    }
    socket_helpers::traceNet(__LINE__, "EINPROGRESS in connect() - selecting");
    pollfd waiter{sock, POLLOUT, 0};
    const int ready = ::poll(&waiter, 1, static_cast<int>(wait.count()));
    if (ready < 0) {
      socket_helpers::traceNet(__LINE__, "Error connecting -", "err_code",
                               platform::recordSocketErrno());
      return -1;
    }
    if (ready == 0) {
      socket_helpers::traceNet(__LINE__, "Timeout or interruption in select() - Cancelling");
      platform::setLastSocketError(platform::kWsaETimedOut);
      return -1;
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
      socket_helpers::traceNet(__LINE__, "Error in getsockopt() -", "err_code",
                               platform::recordSocketErrno());
      return -1;
    }
    if (pending != 0) {
      platform::setLastSocketError(platform::socketErrorFromErrno(pending));
      if (csl::TraceCategory::NET) {
        csl::OVTrace t(1);
        t.Begin(__FILE__, "clntxxx_connect", __LINE__)
            << "Error in delayed connection() - strerror(valopt)[" << std::strerror(pending) << "]";
      }
      return -1;
    }
  }
  if (!blocking.RestoreOrigMode()) {
    socket_helpers::traceNet(__LINE__, "Error in RestoreOrigMode() -", "err", blocking.lastError());
    return -1;
  }
  socket_helpers::traceNet(__LINE__, "Successfully connected");
  return 0;
}

void netxxx_shutdown(int sock) {
  if (::shutdown(sock, SHUT_RDWR) != 0) platform::recordSocketErrno();
}

int netxxx_close(int sock) {
  if (releaseVaultSocket(sock) != 0) {
    platform::recordSocketErrno();
    return -1;
  }
  return 0;
}

int netxxx_errno() {
  const int32_t code = platform::lastSocketError();
  if (code == 0) return -1;
  if (code >= 10001 && code <= 10071) return code - 10000;
  if (code >= 10091 && code <= 10093) return code - 10091;
  if (code >= 11001 && code <= 11004) return code - 11001;
  return code;
}

std::string netxxx_strerror() {
  const socket_helpers::ReportedError error = socket_helpers::reportedError();
  if (!error.systemText.empty()) return error.systemText;
  return socketErrorText(error.code);
}

I18NMessage::Parameter makeSocketErrorParameter() {
  const socket_helpers::ReportedError error = socket_helpers::reportedError();
  if (!error.systemText.empty()) return I18NMessage::Parameter(error.systemText);
  return I18NMessage::DBParameter(socketErrorMessageId(error.code));
}

int logSocketError() {
  I18NMessage::LogMessage(msg::kNetworkOperationFailed, "CLNT", 3, makeSocketErrorParameter());
  return 0;
}

int setSocketWindowSize(int sock, int receiveFlag, int sendFlag) {
  int32_t size = 0;
  if (auto access = csl::taskDataAccess()) {
    const std::string text = access->getStdString(kWindowSizeKey);
    size = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  }
  if (size == 0) readAgentRegistryInt(kAgentTcpWindowSize, size, kDefaultAgentTcpWindowSize);
  if (size < kMinimumWindowSize) size = kMinimumWindowSize;
  if (receiveFlag != 0 && ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
    platform::recordSocketErrno();
    return 0;
  }
  if (sendFlag != 0 && ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
    platform::recordSocketErrno();
    return 0;
  }
  return 1;
}
