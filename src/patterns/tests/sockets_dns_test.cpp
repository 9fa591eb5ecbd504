#include "patterns/sockets_dns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace patterns {
namespace {

// Resolver answers chosen by the test; records what the code under test asked.
class FakeSockets : public SocketsInterface {
 public:
  FakeSockets() {
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::7", &v6.sin6_addr);
    entries[0] = addrinfo{};
    entries[0].ai_family = AF_INET;
    entries[0].ai_addr = reinterpret_cast<sockaddr*>(&v4);
    entries[0].ai_addrlen = sizeof v4;
    entries[0].ai_next = &entries[1];
    entries[1] = addrinfo{};
    entries[1].ai_family = AF_INET6;
    entries[1].ai_addr = reinterpret_cast<sockaddr*>(&v6);
    entries[1].ai_addrlen = sizeof v6;
  }
  int Bind(int, const sockaddr*, socklen_t) override { return -1; }
  int CloseSocket(int) override { return -1; }
  void FreeAddrInfo(addrinfo* list) override {
    EXPECT_EQ(list, entries);
    ++freed;
  }
  int GetAddrInfo(const char*, const char*, const addrinfo* hints, addrinfo** result) override {
    if (hints != nullptr) {
      hintFamily = hints->ai_family;
      hintProtocol = hints->ai_protocol;
    }
    if (addrResult != 0) return addrResult;
    *result = entries;
    return 0;
  }
  int GetNameInfo(const sockaddr* address, socklen_t, char* host, socklen_t hostLength, char*,
                  socklen_t, int flags) override {
    EXPECT_EQ(address, entries[0].ai_addr);
    nameFlags = flags;
    std::strncpy(host, name.c_str(), hostLength);
    return nameResult;
  }
  int Socket(int, int, int) override { return -1; }

  sockaddr_in v4{};
  sockaddr_in6 v6{};
  addrinfo entries[2];
  int addrResult = 0;
  int nameResult = 0;
  std::string name = "Host.Example.COM";
  int nameFlags = -1;
  int hintFamily = -1;
  int hintProtocol = -1;
  int freed = 0;
};

TEST(SocketsDNSTest, HostNameIsLowerCasedAndAsksForTheShortFormUnlessFullyQualified) {
  for (const bool fullyQualified : {false, true}) {
    FakeSockets sockets;
    SocketsDNS dns(sockets);
    EXPECT_EQ(dns.GetHostName("192.0.2.7", fullyQualified), "host.example.com");
    EXPECT_EQ(sockets.nameFlags, fullyQualified ? 0 : NI_NOFQDN);
    EXPECT_EQ(sockets.freed, 1);
  }
}

TEST(SocketsDNSTest, NameInfoFailureNamesTheAddressAndStillFreesTheList) {
  FakeSockets sockets;
  sockets.nameResult = EAI_AGAIN;
  SocketsDNS dns(sockets);
  try {
    dns.GetHostName("192.0.2.7", true);
    FAIL() << "no error";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetParameters().at(0).GetText(),
              "Failed to get name informaion for '192.0.2.7' (error code " +
                  std::to_string(EAI_AGAIN) + ").");
  }
  EXPECT_EQ(sockets.freed, 1);
}

TEST(SocketsDNSTest, UnresolvableNamesRaiseTheirErrorsWithTheResolversCode) {
  FakeSockets sockets;
  sockets.addrResult = EAI_NONAME;
  SocketsDNS dns(sockets);
  try {
    dns.GetHostName("no-such-host.invalid", false);
    FAIL() << "no error";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kFreeText);
    EXPECT_EQ(error.GetMessage()->GetParameters().at(0).GetText(),
              "Failed to get address information for 'no-such-host.invalid' (error code " +
                  std::to_string(EAI_NONAME) + ").");
  }
  try {
    dns.GetAddress("no-such-host.invalid");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "getaddrinfo failed with error code=" + std::to_string(EAI_NONAME) +
                  " in SocketsDNS::GetAddress");
  }
  EXPECT_EQ(sockets.freed, 0);  // nothing was returned to free
}

TEST(SocketsDNSTest, AddressesOfBothFamiliesInTheResolversOrderWithoutReverseLookup) {
  FakeSockets sockets;
  SocketsDNS dns(sockets);
  auto addresses = dns.GetAddress("dual.example");
  EXPECT_EQ(sockets.hintFamily, AF_UNSPEC);
  EXPECT_EQ(sockets.hintProtocol, IPPROTO_TCP);
  EXPECT_EQ(sockets.freed, 1);
  std::vector<std::string> seen;
  while (addresses->MoveNext()) seen.push_back(addresses->Current());
  EXPECT_EQ(seen, (std::vector<std::string>{"192.0.2.7", "2001:db8::7"}));
}

TEST(SocketsDNSTest, UnknownFamilyFailsAndFreesTheList) {
  FakeSockets sockets;
  sockets.entries[1].ai_family = AF_UNIX;
  SocketsDNS dns(sockets);
  EXPECT_THROW(
      {
        try {
          dns.GetAddress("odd.example");
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "Unrecognized address family in SocketsDNS::GetAddress");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(sockets.freed, 1);
}

}  // namespace
}  // namespace patterns
