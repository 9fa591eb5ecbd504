#include "platform/socket_library.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace socket_library_test {

TEST(SocketLibrary, ErrnoValuesMapToSocketCodesByName) {
  const struct {
    int error;
    int32_t code;
  } rows[] = {
      {0, 0},
      {EINTR, 10004},
      {EMFILE, 10024},
      {ENOTTY, 10025},
      {EINPROGRESS, 10035},  // a pending non-blocking connect is "would block"
      {EAGAIN, 10035},
      {EMSGSIZE, 10040},
      {EADDRINUSE, 10048},
      {ECONNRESET, 10054},
      {EPIPE, 10054},  // writing to a closed connection is a reset
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065},
      {EREMOTE, 10071},
      {EOVERFLOW, kWsaSysCallFailure},
  };
  for (const auto& row : rows) EXPECT_EQ(socketErrorFromErrno(row.error), row.code) << row.error;
}

TEST(SocketLibrary, NameLookupFailuresMapToHostCodes) {
  EXPECT_EQ(socketErrorFromLookup(0), 0);
  EXPECT_EQ(socketErrorFromLookup(EAI_NONAME), 11001);
  EXPECT_EQ(socketErrorFromLookup(EAI_AGAIN), 11002);
  EXPECT_EQ(socketErrorFromLookup(EAI_FAIL), 11003);
  EXPECT_EQ(socketErrorFromLookup(EAI_NODATA), 11004);
}

TEST(SocketLibrary, LastErrorIsKeptPerThread) {
  setLastSocketError(10061);
  int32_t seenElsewhere = -1;
  std::thread other([&] {
    seenElsewhere = lastSocketError();
    errno = ECONNRESET;
    recordSocketErrno();
  });
  other.join();
  EXPECT_EQ(seenElsewhere, 0);
  EXPECT_EQ(lastSocketError(), 10061);
}

TEST(SocketLibrary, LinuxLoaderAlwaysBinds) {
  auto loader = socketLibraryLoader();
  int systemError = -1;
  EXPECT_TRUE(loader->load("WS2_32.DLL", systemError));
  EXPECT_EQ(systemError, 0);
  SocketLibraryStartup data;
  EXPECT_EQ(loader->startup(0x0101, data), 0);
  EXPECT_EQ(data.version, 0x0101);
  EXPECT_EQ(data.description, "BSD sockets");
  EXPECT_EQ(loader->cleanup(), 0);
}

}  // namespace socket_library_test
}  // namespace platform
