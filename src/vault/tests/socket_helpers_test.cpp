#include "vault/socket_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csl/agent_hooks.h"
#include "csl/agent_registry.h"
#include "csl/message_access.h"
#include "csl/message_ids.h"
#include "csl/testing/test_support.h"
#include "platform/registry.h"
#include "platform/socket_library.h"
#include "platform/testing/scoped_hooks.h"
#include "vault/testing/vault_test_support.h"

namespace socket_helpers_test {

bool isBlocking(int sock) { return (::fcntl(sock, F_GETFL) & O_NONBLOCK) == 0; }

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t boundPort(int sock) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

TEST(SocketHelpersTest, RefusedConnectReportsItsCodeTextAndMessage) {
  // A port that was bound and released without listening refuses.
  const int probe = netxxx_socket("tcp");
  sockaddr_in any = loopback(0);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  const sockaddr_in closed = loopback(boundPort(probe));
  ::close(probe);

  const int sock = netxxx_socket("tcp");
  ASSERT_NE(sock, -1);
  EXPECT_EQ(clntxxx_connect(sock, reinterpret_cast<const sockaddr*>(&closed), sizeof closed), -1);
  EXPECT_EQ(platform::lastSocketError(), 10061);
  EXPECT_EQ(netxxx_errno(), 61);
  EXPECT_EQ(netxxx_strerror(), "ECONNREFUSED, connection refused");
  const I18NMessage::Parameter p = makeSocketErrorParameter();
  EXPECT_EQ(p.GetType(), I18NMessage::kParamMessageId);
  EXPECT_EQ(p.GetText(), "161");
  EXPECT_TRUE(isBlocking(sock));
  ::close(sock);
}

TEST(SocketHelpersTest, ConnectToAFullAcceptQueueTimesOut) {
  const int listener = netxxx_socket("tcp");
  sockaddr_in any = loopback(0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  const sockaddr_in target = loopback(boundPort(listener));
  // Nobody accepts: once the queue is full the listener drops new SYNs.
  std::vector<int> queued;
  for (int i = 0; i < 3; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    queued.push_back(s);
  }
  const int sock = netxxx_socket("tcp");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clntxxx_connect(sock, reinterpret_cast<const sockaddr*>(&target), sizeof target,
                            std::chrono::seconds(1)),
            -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(platform::lastSocketError(), 10060);
  EXPECT_EQ(netxxx_strerror(), "ETIMEDOUT, connection timed out");
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_TRUE(isBlocking(sock));
  ::close(sock);
  for (int s : queued) ::close(s);
  ::close(listener);
}

TEST(SocketHelpersTest, ConnectsAndLeavesTheSocketBlocking) {
  const int listener = netxxx_socket("tcp");
  sockaddr_in any = loopback(0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const sockaddr_in target = loopback(boundPort(listener));
  const int sock = netxxx_socket("TCP");
  EXPECT_EQ(clntxxx_connect(sock, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
  EXPECT_TRUE(isBlocking(sock));
  ::close(sock);
  ::close(listener);
}

TEST(SocketHelpersTest, SocketsOnlyByTheExactProtocolNames) {
  const struct {
    const char* name;
    int type;  // 0: refused
  } rows[] = {{"tcp", SOCK_STREAM},
              {"TCP", SOCK_STREAM},
              {"udp", SOCK_DGRAM},
              {"UDP", SOCK_DGRAM},
              {"Tcp", 0},
              {"tcp ", 0},
              {"", 0},
              {"icmp", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int sock = netxxx_socket(row.name);
    if (row.type == 0) {
      EXPECT_EQ(sock, -1);
      continue;
    }
    ASSERT_NE(sock, -1);
    int type = 0;
    int reuse = 0;
    socklen_t n = sizeof type;
    ::getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &n);
    n = sizeof reuse;
    ::getsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, &n);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(reuse, 1);
    ::close(sock);
  }
  EXPECT_EQ(netxxx_socket(nullptr), -1);
}

TEST(SocketHelpersTest, ServiceAddresses) {
  sockaddr_in a;
  std::memset(&a, 0xcc, sizeof a);
  ASSERT_EQ(netxxx_svcaddr("127.0.0.1", nullptr, 808, &a), 16);
  EXPECT_EQ(vault_test::hex(reinterpret_cast<const unsigned char*>(&a), sizeof a),
            "0200"
            "0328"
            "7f000001"
            "0000000000000000");

  // Port 0 takes the port of the "tcp" service of that name.
  ASSERT_EQ(netxxx_svcaddr("localhost", "ssh", 0, &a), 16);
  EXPECT_EQ(ntohs(a.sin_port), 22);
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);

  EXPECT_EQ(netxxx_svcaddr("127.0.0.1", nullptr, 0, &a), 0);
  EXPECT_EQ(netxxx_svcaddr("127.0.0.1", "no-such-service-name", 0, &a), 0);
  EXPECT_EQ(netxxx_svcaddr("no-such-host.invalid", nullptr, 808, &a), 0);
  EXPECT_GE(platform::lastSocketError(), 11001);
  EXPECT_LE(platform::lastSocketError(), 11004);
}

TEST(SocketHelpersTest, ErrorTablesAndShortCodes) {
  const struct {
    int32_t code;
    const char* text;
    int32_t messageId;
    int shortCode;
  } rows[] = {
      {10001, "EPERM, not owner", 102, 1},
      {10023, "ENFILE, file table overflow", 124, 23},
      {10024, "EMFILE, too many open files", 179, 24},
      {10025, "ENOTTY, not a typewrite", 125, 25},
      {10035, "EWOULDBLOCK, operation would block", 135, 35},
      {10054, "ECONNRESET, connection reset by peer", 154, 54},
      {10070, "ESTALE, ", 170, 70},
      {10071, "EREMOTE, ", 171, 71},
      {10091, "SYSNOTREADY, network subsystem not ready", 172, 0},
      {10093, "NOTINITIALISED, error initializing sockets dll", 174, 2},
      {11001, "HOST_NOT_FOUND, host not found", 175, 0},
      {11004, "NO_DATA, no data record of requested type", 178, 3},
      {10072, "EUNDEF, undefined winsock error code", 101, 10072},
      {10107, "EUNDEF, undefined winsock error code", 101, 10107},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_STREQ(socketErrorText(row.code), row.text);
    EXPECT_EQ(socketErrorMessageId(row.code), row.messageId);
    platform::setLastSocketError(row.code);
    EXPECT_EQ(netxxx_errno(), row.shortCode);
  }
  platform::setLastSocketError(0);
  EXPECT_EQ(netxxx_errno(), -1);

  // Every message a socket error can name has its text in the catalogue.
  I18NTranslation::MessageAccess catalogue;
  catalogue.Load(std::string(OSTRAVEL_BIN_DIR) + "/Languages");
  for (int32_t code = 10000; code <= 11005; ++code) {
    EXPECT_NE(catalogue.GetText(socketErrorMessageId(code)), "") << code;
  }
  EXPECT_NE(catalogue.GetText(msg::kNetworkOperationFailed), "");
}

// A socket library that fails as it is told.
class ScriptedLoader : public platform::SocketLibraryLoader {
 public:
  bool load(const std::string& fileName, int& systemError) override {
    tried.push_back(fileName);
    systemError = ENOENT;
    return fileName == loadable;
  }
  int32_t startup(uint16_t, platform::SocketLibraryStartup& data) override {
    data.version = version;
    data.description = "scripted library";
    return 0;
  }
  int32_t cleanup() override {
    ++cleanups;
    if (cleanupFails) platform::setLastSocketError(10093);
    return cleanupFails ? -1 : 0;
  }
  void unload() override {}

  std::string loadable;
  uint16_t version = 0x0202;
  bool cleanupFails = false;
  int cleanups = 0;
  std::vector<std::string> tried;
};

class SocketLibraryBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader_ = std::make_shared<ScriptedLoader>();
    platform::installSocketLibraryLoader(loader_);
    platform::setLastSocketError(0);
  }
  void TearDown() override {
    platform::installSocketLibraryLoader(nullptr);
    platform::setLastSocketError(0);
    char ignored[8];
    netxxx_loadwinsock(ignored, sizeof ignored);  // clears the stored errors
  }
  std::shared_ptr<ScriptedLoader> loader_;
};

TEST_F(SocketLibraryBindingTest, FallsBackToTheNextLibraryName) {
  loader_->loadable = "WSOCK32.DLL";
  char description[7];
  EXPECT_EQ(netxxx_loadwinsock(description, sizeof description), 1);
  EXPECT_EQ(loader_->tried, (std::vector<std::string>{"WS2_32.DLL", "WSOCK32.DLL"}));
  EXPECT_EQ(socketLibraryFileName(), "WSOCK32.DLL");
  EXPECT_STREQ(description, "script") << "cut to the buffer, terminated";
}

TEST_F(SocketLibraryBindingTest, NoLibraryReportsTheSystemErrorOnceThenNotInitialised) {
  char description[32];
  EXPECT_EQ(netxxx_loadwinsock(description, sizeof description), 0);
  EXPECT_EQ(loader_->tried.size(), 3u);
  const I18NMessage::Parameter first = makeSocketErrorParameter();
  EXPECT_EQ(first.GetType(), I18NMessage::kParamText);
  EXPECT_EQ(first.GetText(), "SYSERR, " + std::string(std::strerror(ENOENT)) + " WINSOCK.DLL");
  const I18NMessage::Parameter second = makeSocketErrorParameter();
  EXPECT_EQ(second.GetType(), I18NMessage::kParamMessageId);
  EXPECT_EQ(second.GetText(), "174");
}

TEST_F(SocketLibraryBindingTest, UnsupportedVersionIsStoppedAndReported) {
  loader_->loadable = "WS2_32.DLL";
  loader_->version = 0x0002;  // minor number 0
  char description[32] = "old";
  EXPECT_EQ(netxxx_loadwinsock(description, sizeof description), 0);
  EXPECT_STREQ(description, "");
  EXPECT_EQ(loader_->cleanups, 1);
  EXPECT_EQ(netxxx_strerror(), "VERNOTSUPPORTED, winsock version not supported");
}

TEST_F(SocketLibraryBindingTest, FailedStopIsLogged) {
  loader_->cleanupFails = true;
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  EXPECT_EQ(netxxx_unloadwinsock(), 0);
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("<M ID=\"4103\""), std::string::npos) << logger.texts[0];
  EXPECT_NE(logger.texts[0].find("C=\"CLNT\""), std::string::npos);
  EXPECT_EQ(logger.severities[0], 3);
}

TEST(SocketHelpersTest, LinuxBindingDescribesBsdSockets) {
  char description[32];
  EXPECT_EQ(netxxx_loadwinsock(description, sizeof description), 1);
  EXPECT_STREQ(description, "BSD sockets");
  EXPECT_EQ(netxxx_unloadwinsock(), 1);
}

// Window sizes: the task-data key first, then the registry value and its
// default, never below 8192. The kernel doubles what it is given and caps
// it at the system maximum.
class WindowSizeTest : public ::testing::Test {
 protected:
  void SetUp() override { registry_.emplace(folder_.path()); }
  void TearDown() override {
    csl::installTaskDataAccess(nullptr);
    registry_.reset();
  }
  std::optional<platform::testing::ScopedRegistryFolder> registry_;
  static int64_t kernelValue(const char* file, int64_t asked) {
    int64_t maximum = 0;
    std::ifstream(std::string("/proc/sys/net/core/") + file) >> maximum;
    return 2 * std::min(asked, maximum);
  }
  static int option(int sock, int name) {
    int value = 0;
    socklen_t n = sizeof value;
    ::getsockopt(sock, SOL_SOCKET, name, &value, &n);
    return value;
  }
  void setRegistryWindow(uint32_t size) {
    platform::RegistryValue value{platform::kRegDword,
                                  std::string(reinterpret_cast<const char*>(&size), 4)};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, kAgentTcpWindowSize, value),
              0);
  }
  vault_test::TempFolder folder_;
};

class FixedTaskData : public csl::TaskDataAccess {
 public:
  explicit FixedTaskData(std::string window) : window_(std::move(window)) {}
  std::string getStdString(int key) const override { return key == kWindowSizeKey ? window_ : ""; }
  bool stackEmpty() const override { return false; }
  bool bottomIsGlobal() const override { return true; }
  bool topIsGlobal() const override { return true; }

 private:
  std::string window_;
};

TEST_F(WindowSizeTest, SizesComeFromTheSettingsAndAreAtLeast8192) {
  struct Row {
    const char* name;
    const char* taskData;  // null: no task data installed
    int64_t registry;      // -1: no registry value
    int64_t expected;
  } rows[] = {
      {"default", nullptr, -1, 2097152},
      {"registry 4096", nullptr, 4096, 8192},
      {"registry 65536", nullptr, 65536, 65536},
      {"task data wins", "32768", 65536, 32768},
      {"task data 0 falls back", "0", 16384, 16384},
      {"task data 100", "100", -1, 8192},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    csl::installTaskDataAccess(row.taskData ? std::make_shared<FixedTaskData>(row.taskData)
                                            : nullptr);
    if (row.registry >= 0) setRegistryWindow(static_cast<uint32_t>(row.registry));
    const int sock = netxxx_socket("tcp");
    EXPECT_EQ(setSocketWindowSize(sock, 1, 1), 1);
    EXPECT_EQ(option(sock, SO_RCVBUF), kernelValue("rmem_max", row.expected));
    EXPECT_EQ(option(sock, SO_SNDBUF), kernelValue("wmem_max", row.expected));
    ::close(sock);
    platform::LocalMachine().DeleteValue(kAgentRegistryKey, kAgentTcpWindowSize);
  }
}

TEST_F(WindowSizeTest, FlagsSelectWhichBufferIsSet) {
  setRegistryWindow(4096);
  const int untouched = netxxx_socket("tcp");
  const int defaultSend = option(untouched, SO_SNDBUF);
  const int defaultReceive = option(untouched, SO_RCVBUF);
  const int receiveOnly = netxxx_socket("tcp");
  EXPECT_EQ(setSocketWindowSize(receiveOnly, 1, 0), 1);
  EXPECT_EQ(option(receiveOnly, SO_RCVBUF), 16384);
  EXPECT_EQ(option(receiveOnly, SO_SNDBUF), defaultSend);
  const int sendOnly = netxxx_socket("tcp");
  EXPECT_EQ(setSocketWindowSize(sendOnly, 0, 7), 1);
  EXPECT_EQ(option(sendOnly, SO_SNDBUF), 16384);
  EXPECT_EQ(option(sendOnly, SO_RCVBUF), defaultReceive);
  EXPECT_EQ(setSocketWindowSize(-1, 1, 0), 0) << "no socket";
  for (int s : {untouched, receiveOnly, sendOnly}) ::close(s);
}

}  // namespace socket_helpers_test
