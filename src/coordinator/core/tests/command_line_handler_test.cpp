#include "coordinator/core/command_line_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "coordinator/core/legacy_agent.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"

namespace {

using agent::coordinator::CommandLineHandler;

struct RecordingWriter : patterns::XLogWriterInterface {
  void Write(const I18NMessage::Message& message) override { texts.push_back(message.Serialize()); }
  std::vector<std::string> texts;
};

// Counts binds and fails them on request; everything else is real.
struct TestSockets : patterns::SocketsInterface {
  int Bind(int s, const sockaddr* a, socklen_t l) override {
    return failBind ? -1 : ::bind(s, a, l);
  }
  int CloseSocket(int s) override {
    ++closed;
    return ::close(s);
  }
  void FreeAddrInfo(addrinfo* list) override { ::freeaddrinfo(list); }
  int GetAddrInfo(const char* n, const char* s, const addrinfo* h, addrinfo** r) override {
    return ::getaddrinfo(n, s, h, r);
  }
  int GetNameInfo(const sockaddr* a, socklen_t l, char* h, socklen_t hl, char* s, socklen_t sl,
                  int f) override {
    return ::getnameinfo(a, l, h, hl, s, sl, f);
  }
  int Socket(int family, int type, int protocol) override {
    return ::socket(family, type, protocol);
  }
  bool failBind = false;
  int closed = 0;
};

struct MemoryConfiguration : patterns::ConfigurationInterface {
  void Attach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  void Detach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  patterns::EnumeratorPtr<const std::string> GetSectionNames() override { return nullptr; }
  bool ReadSection(const std::string& name, patterns::PropertySetInterface& section) override {
    if (name != "Network") return false;
    patterns::CopyProperties(*network, section);
    return true;
  }
  void WriteSection(const std::string&, const patterns::PropertyReaderInterface& section) override {
    network = std::make_unique<patterns::InMemoryPropertySet>();
    patterns::CopyProperties(section, *network);
    ++writes;
  }
  std::unique_ptr<patterns::InMemoryPropertySet> network =
      std::make_unique<patterns::InMemoryPropertySet>();
  int writes = 0;
};

class CommandLineHandlerTest : public ::testing::Test {
 protected:
  CommandLineHandlerTest()
      : folder_(std::filesystem::temp_directory_path() /
                ("cmdline-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        legacy_((std::filesystem::create_directories(folder_), folder_.string()),
                MakeVormSoapObjectWrapper) {}
  ~CommandLineHandlerTest() override { std::filesystem::remove_all(folder_); }

  int Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "Ostravel");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    int exitCode = 12345;
    ::testing::internal::CaptureStdout();
    handler_.Run(static_cast<int>(argv.size()), argv.data(), exitCode);
    out = ::testing::internal::GetCapturedStdout();
    return exitCode;
  }

  std::filesystem::path folder_;
  agent::coordinator::LegacyAgent legacy_;
  RecordingWriter writer_;
  TestSockets sockets_;
  MemoryConfiguration configuration_;
  bool checkThrows_ = false;
  CommandLineHandler handler_{
      legacy_, writer_, sockets_, configuration_, [this](patterns::ConfigurationInterface&) {
        if (checkThrows_)
          throw VI18NError(117, msg::kFreeText, "The property 'Port' has the wrong type");
      }};
  std::string out;
};

TEST_F(CommandLineHandlerTest, OptionsAndExitCodes) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    bool usage;
  };
  const Case cases[] = {
      {{"/cmdline"}, -2, false},
      {{"/other", "/check_config"}, -2, true},
      {{"/cmdline", "/bogus"}, -2, true},
      {{"/CMDLINE", "/Check_Config"}, 0, false},
      {{"/cmdline", "/check_port"}, -3, true},
      {{"/cmdline", "/set_port", "12ab"}, -3, true},
      {{"/cmdline", "/set_port", "0"}, -3, true},
      {{"/cmdline", "/set_port", "+5445"}, 0, false},
      {{"/cmdline", "/set_zad"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(Run(c.arguments), c.exitCode);
    EXPECT_EQ(out.find(CommandLineHandler::kUsage) != std::string::npos, c.usage) << out;
  }
  EXPECT_EQ(patterns::ReadInteger(*configuration_.network, "Port"), 5445);
  ASSERT_FALSE(writer_.texts.empty());
  EXPECT_NE(writer_.texts.front().find("Unexpected value: 12ab. Cannot convert to a number."),
            std::string::npos);
}

TEST_F(CommandLineHandlerTest, CheckConfigPrintsTheReadersError) {
  checkThrows_ = true;
  EXPECT_EQ(Run({"/cmdline", "/check_config"}), -5);
  EXPECT_NE(out.find("wrong type"), std::string::npos);
  EXPECT_NE(out.find("\nConfiguration file is not valid\n"), std::string::npos);
}

TEST_F(CommandLineHandlerTest, CheckPortClosesTheSocketAndTouchesTheSuccessFile) {
  const std::string marker = (folder_ / "ok").string();
  EXPECT_EQ(Run({"/cmdline", "/check_port", "0", "/success", marker}), -3);  // 0 is no port
  sockets_.failBind = true;
  EXPECT_EQ(Run({"/cmdline", "/check_port", "5444", "/success", marker}), -5);
  EXPECT_NE(out.find("ID=\"9055\""), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(marker));
  sockets_.failBind = false;
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any);
  socklen_t length = sizeof any;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length);
  ::close(probe);
  EXPECT_EQ(
      Run({"/cmdline", "/check_port", std::to_string(ntohs(any.sin_port)), "/success", marker}), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(sockets_.closed, 2);
}

TEST_F(CommandLineHandlerTest, RegistrationRequestFromTheArguments) {
  EXPECT_EQ(Run({"/cmdline", "/ampregister", "/amplogin"}), -5);
  const AgentRegistrationRequest& empty = legacy_.getAgent().registrationRequest();
  EXPECT_EQ(empty.userName, "");
  EXPECT_EQ(empty.port, 8086);
  EXPECT_EQ(Run({"/cmdline", "/ampregister", "/amplogin", "u1", "/amppassword", "secret-pw",
                 "/ampserver", "127.0.0.1", "/ampport", "9443", "/amplogin", "u2"}),
            -5);
  const AgentRegistrationRequest& r = legacy_.getAgent().registrationRequest();
  EXPECT_EQ(r.userName, "u2");
  EXPECT_EQ(r.server, "127.0.0.1");
  EXPECT_EQ(r.port, 9443);
  EXPECT_EQ(Run({"/cmdline", "/ampregister", "/ampport", "-1"}), -5);
  EXPECT_EQ(legacy_.getAgent().registrationRequest().port, 8086);
  for (const std::string& t : writer_.texts) {
    EXPECT_EQ(t.find("secret-pw"), std::string::npos);
    EXPECT_NE(t.find("ID=\"4599\""), std::string::npos);
  }
  EXPECT_EQ(out, "");
}

TEST(ParseInt32, DigitsWithOptionalSignOnly) {
  EXPECT_EQ(agent::coordinator::ParseInt32("-17"), -17);
  EXPECT_EQ(agent::coordinator::ParseInt32("2147483647"), 2147483647);
  for (const char* bad : {"", "+", "1 ", " 1", "0x10", "2147483648", "1.0"}) {
    EXPECT_FALSE(agent::coordinator::ParseInt32(bad).has_value()) << bad;
  }
}

}  // namespace
