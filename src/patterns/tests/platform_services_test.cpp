#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/sockets_dns.h"
#include "patterns/win/embedded_resource.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/win/process.h"
#include "patterns/win/sockets.h"
#include "platform/embedded_resources.h"

namespace patterns {
namespace {

std::string Shell(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (auto n = fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  return out;
}

// The text parameter of a framework error of message 8383.
std::string FreeText(const VI18NError& error) {
  return error.GetMessage()->GetParameters().at(0).GetText();
}

TEST(ProcessTest, CurrentProcessRunsAndKnowsItsIdAndImage) {
  win::Process process;
  EXPECT_FALSE(process.GetExitCode().has_value());
  EXPECT_EQ(process.GetProcessId(), static_cast<std::uint32_t>(getpid()));
  const std::string expected = Shell("readlink -f /proc/" + std::to_string(getpid()) + "/exe");
  EXPECT_EQ(process.GetImageName() + "\n", expected);
}

TEST(ProcessTest, TerminateEndsTheProcessWithTheCode) {
  EXPECT_EXIT(win::Process().Terminate(3), ::testing::ExitedWithCode(3), "");
}

TEST(SocketsDNSTest, ForwardLookupOfLocalhostMatchesTheSystemResolver) {
  win::Sockets sockets;
  SocketsDNS dns(sockets);
  std::vector<std::string> expected;
  std::istringstream lines(Shell("getent ahosts localhost"));
  for (std::string line; std::getline(lines, line);) {
    const auto address = line.substr(0, line.find(' '));
    if (std::find(expected.begin(), expected.end(), address) == expected.end())
      expected.push_back(address);
  }
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> actual;
  auto addresses = dns.GetAddress("localhost");
  while (addresses->MoveNext()) actual.push_back(addresses->Current());
  EXPECT_EQ(actual, expected);
}

TEST(SocketsDNSTest, HostNameOfALoopbackAddressIsLowerCase) {
  win::Sockets sockets;
  SocketsDNS dns(sockets);
  for (bool fullyQualified : {false, true}) {
    const auto name = dns.GetHostName("127.0.0.1", fullyQualified);
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        << name;
  }
}

TEST(NewGuidStringTest, GuidsAreUniqueUpperCaseVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto guid = win::NewGuidString();
    ASSERT_EQ(guid.size(), 36u);
    for (std::size_t at = 0; at < guid.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        ASSERT_EQ(guid[at], '-') << guid;  // positions 9, 14, 19 and 24 counting from 1
      } else {
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[at])) && !std::islower(guid[at]))
            << guid;
      }
    }
    EXPECT_EQ(guid[14], '4');
    EXPECT_NE(std::string("89AB").find(guid[19]), std::string::npos);
    EXPECT_TRUE(seen.insert(guid).second);
  }
}

TEST(LoadEmbeddedResourceTest, FindsRegisteredDataAndNamesMissingAndEmptyIds) {
  static const unsigned char bytes[] = {'p', 'e', 'm'};
  static const unsigned char none[] = {0};
  platform::EmbeddedResourceRegistration present(9101, bytes, sizeof bytes);
  platform::EmbeddedResourceRegistration empty(9103, none, 0);
  const auto loaded = win::LoadEmbeddedResource(9101);
  EXPECT_EQ(loaded.data, bytes);
  EXPECT_EQ(loaded.size, 3u);
  struct Case {
    std::uint32_t id;
    std::string prefix;
  };
  for (const auto& c : {Case{102, "Unable to locate resource 102; "},
                        Case{9103, "Unable to determine size of resource 9103; "}}) {
    try {
      win::LoadEmbeddedResource(c.id);
      ADD_FAILURE() << c.id;
    } catch (const VI18NError& error) {
      EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kFreeText);
      EXPECT_EQ(FreeText(error).rfind(c.prefix, 0), 0u) << FreeText(error);
      EXPECT_GT(FreeText(error).size(), c.prefix.size());  // the system's text follows
    }
  }
}

}  // namespace
}  // namespace patterns
