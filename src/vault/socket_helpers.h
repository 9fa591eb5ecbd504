#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "vault/vault_timings.h"

// Socket helpers of the older client code over the socket library of
// platform/socket_library.h: binding the library, sockets by protocol name,
// IPv4 addresses from host and port, a connect with a time-out, window sizes
// from the settings, and socket errors as short codes, texts and catalogue
// messages. "No socket" is -1. Results follow the C families: 1 or more (or
// 0 where stated) for success.

// The binding. Loading clears the stored errors, tries "WS2_32.DLL",
// "WSOCK32.DLL" and "WINSOCK.DLL" in turn (10093 and the system error when
// none loads), starts version 1.1 and accepts a version whose major and minor
// numbers are both non-zero (else 10092). The description is copied (at most
// length - 1 characters, terminated). 1 loaded, 0 not.
int netxxx_loadwinsock(char* description, size_t length);
// Stops and unloads; 1, or 0 (message 4103 logged) when stopping failed.
int netxxx_unloadwinsock();
// The file name the library was last tried under.
std::string socketLibraryFileName();
// The largest datagram of the started library (0 before a start).
uint32_t socketLibraryMaxDatagram();

// A new socket for "tcp"/"TCP", "udp"/"UDP", "raw"/"RAW" or "nsp"/"NSP"
// (exactly those spellings) with SO_REUSEADDR set; -1 otherwise.
int netxxx_socket(const char* protocolName);
// An IPv4 address from a dotted address or host name and a port, or from the
// "tcp" service of that name when the port is 0: 16, or 0 on failure.
int netxxx_svcaddr(const char* host, const char* serviceName, uint16_t port, sockaddr_in* address);

// Connects without blocking longer than the wait: 0 connected, -1 not (a
// time-out leaves 10060 as last error). The socket's blocking mode is as
// before the call either way.
int clntxxx_connect(int sock, const sockaddr* address, socklen_t length,
                    std::chrono::milliseconds wait = VaultTimings{}.connectWait);

void netxxx_shutdown(int sock);
int netxxx_close(int sock);

// The short code of the calling thread's last socket error: -1 for none,
// 1 to 71 for 10001 to 10071, 0 to 2 for 10091 to 10093, 0 to 3 for 11001
// to 11004, any other code as it is.
int netxxx_errno();
// Text and message parameter of the last socket error; when the library
// reports none, the stored load failure ("SYSERR, <text> <file>") or stored
// code (10093 when none), which are cleared as they are read.
std::string netxxx_strerror();
I18NMessage::Parameter makeSocketErrorParameter();
// Logs message 4103 (severity 3) with that parameter; 0.
int logSocketError();

// "ECONNREFUSED, connection refused" and its kind for a socket error code;
// "EUNDEF, undefined winsock error code" for a code of none of the tables.
const char* socketErrorText(int32_t code);
// The catalogue message of a socket error code (101 for an unknown code).
int32_t socketErrorMessageId(int32_t code);

// Task-data key of the window size.
inline constexpr int kWindowSizeKey = 10330;
inline constexpr int32_t kMinimumWindowSize = 8192;
// Sets SO_RCVBUF (receive flag) and SO_SNDBUF (send flag) to the configured
// window size: the task-data key, else the registry value
// "AgentTcpWindowSize" (default 2097152), at least 8192. 1, or 0 when a size
// could not be set.
int setSocketWindowSize(int sock, int receiveFlag, int sendFlag);

// Switches a socket to non-blocking mode and restores its previous mode,
// however the holder's scope ends.
class SocketBlockingCtrl {
 public:
  explicit SocketBlockingCtrl(int sock) : socket_(sock) {}
  ~SocketBlockingCtrl() { RestoreOrigMode(); }
  SocketBlockingCtrl(const SocketBlockingCtrl&) = delete;
  SocketBlockingCtrl& operator=(const SocketBlockingCtrl&) = delete;

  // True when switched; else the last error is recorded.
  bool InitNonBlockMode();
  // True when the previous mode is back (or was never changed).
  bool RestoreOrigMode();
  int32_t lastError() const { return error_; }

 private:
  bool inited_ = false;
  int socket_;
  int arg_ = 0;  // the file status flags before the switch
  int32_t error_ = 0;
};
