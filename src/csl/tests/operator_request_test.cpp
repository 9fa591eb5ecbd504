#include "csl/operator_request.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "csl/client_directory.h"
#include "csl/message_ids.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/testing/test_support.h"
#include "platform/named_event.h"
#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Lines and keys typed in advance; what is written is kept.
class ScriptedConsole : public csl::OperatorConsole {
 public:
  bool ReadLine(std::string& line, size_t limit) override {
    if (lines.empty()) return false;
    line = lines.front().substr(0, limit);
    lines.pop_front();
    return true;
  }
  int ReadKey() override {
    if (keys.empty()) return -1;
    const int key = static_cast<unsigned char>(keys.front());
    keys.erase(0, 1);
    return key;
  }
  void Write(const std::string& text) override { written += text; }

  std::deque<std::string> lines;
  std::string keys;
  std::string written;
};

int ResolveToBinDir(const std::string& name, std::string& value, const std::string& defaultText) {
  value = name == "ClientProgramsDir" || name == "ClientDataDir" ? OSTRAVEL_BIN_DIR : defaultText;
  return 1;
}

class OperatorRequestTest : public ::testing::Test {
 protected:
  int Prompt(const char* answers, int defaultIndex, std::deque<std::string> lines) {
    m_console.lines = std::move(lines);
    m_console.keys = std::string(10, ' ');
    m_console.written.clear();
    return promptOperatorAtConsole(4, "Replace the tape", answers, defaultIndex);
  }

  // The prompts' texts come from the installed catalogue.
  csl::testing::ScopedClientDirectoryResolver m_resolver{ResolveToBinDir};
  platform::testing::TempFolder m_temp;
  std::string m_folder = m_temp.path();
  platform::testing::ScopedEventFolder m_events{m_folder + "/events"};
  platform::testing::ScopedRegistryFolder m_registry{m_folder + "/registry"};
  ScriptedConsole m_console;
  csl::testing::ScopedOperatorConsole m_consoleScope{&m_console};
  // Tests install their own clients; none is left at the end.
  csl::testing::ScopedOperatorRequestChannelFactory m_channels;
};

TEST(AnswerListTest, Splitting) {
  EXPECT_EQ(splitAnswerList(" ,YES, NO"), (std::vector<std::string>{"YES", "NO"}));
  EXPECT_EQ(splitAnswerList("YES ,NO"), (std::vector<std::string>{"YES ", "NO"}));
  EXPECT_EQ(splitAnswerList("A B,,C"), (std::vector<std::string>{"A B", "C"}));
  EXPECT_TRUE(splitAnswerList(nullptr).empty());
  EXPECT_TRUE(splitAnswerList(" , ").empty());
}

TEST_F(OperatorRequestTest, ConsoleAnswersByPrefix) {
  struct Case {
    const char* answers;
    int defaultIndex;
    std::deque<std::string> lines;
    int expected;
    int retries;
  };
  const Case cases[] = {
      {"yes,no", 0, {"y"}, 0, 0},
      {"yes,no", 0, {"NO"}, 1, 0},
      {"yes,no", 0, {"n"}, 1, 0},
      {"yes,no", 1, {""}, 1, 0},
      {"save,skip", 0, {"S", "SA"}, 0, 1},
      {"save,skip", 0, {"X", "sk"}, 1, 1},
      {"ok,okay", 1, {"ok"}, 0, 0},
      {"", 3, {"anything"}, 0, 0},
      {"yes,no", 7, {""}, 7, 0},
      {"yes,no", 0, {}, 0, 0},  // end of input counts as an empty line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Prompt(c.answers, c.defaultIndex, c.lines), c.expected)
        << c.answers << " " << c.lines.size();
    size_t retries = 0;
    for (size_t at = 0; (at = m_console.written.find("try again.", at)) != std::string::npos; ++at)
      ++retries;
    EXPECT_EQ(retries, static_cast<size_t>(c.retries)) << c.answers;
  }
  Prompt("save,skip", 0, {"S", "X", "sa"});
  EXPECT_NE(m_console.written.find("ambiguous, try again."), std::string::npos);
  EXPECT_NE(m_console.written.find("invalid, try again."), std::string::npos);
  EXPECT_NE(m_console.written.find("Press any key to continue."), std::string::npos);
}

TEST_F(OperatorRequestTest, PromptShowsAnswersAndDefault) {
  Prompt("yes,no", 1, {"y"});
  EXPECT_NE(m_console.written.find("\n* Error\n"), std::string::npos) << m_console.written;
  EXPECT_NE(m_console.written.find("\r*** Replace the tape (YES, NO) [NO]:"), std::string::npos)
      << m_console.written;
  Prompt("yes,no", 2, {"y"});
  EXPECT_NE(m_console.written.find("(YES, NO):"), std::string::npos) << m_console.written;
}

TEST_F(OperatorRequestTest, ReadConsoleLineOptions) {
  char buffer[4];
  m_console.keys = std::string(
      "abcdef\x7f"
      "g\r",
      9);
  EXPECT_EQ(readConsoleLine(buffer, sizeof buffer, "pw:", "P"), 3);
  EXPECT_STREQ(buffer, "abg");
  EXPECT_EQ(m_console.written, "\rpw:***\a\a\a#*\n");
  m_console.lines = {"hello"};
  EXPECT_EQ(readConsoleLine(buffer, sizeof buffer, "", "u"), 3);
  EXPECT_STREQ(buffer, "HEL");
  EXPECT_EQ(readConsoleLine(buffer, 0, "", ""), -1);
  EXPECT_EQ(readConsoleLine(buffer, sizeof buffer, "", "x"), -1);
}

// A service that accepts every request and answers through the event, from
// another process, early or never.
class FakeService : public csl::OperatorRequestChannel {
 public:
  enum class Mode { AnswerFromChild, AnswerEarly, Terminate, Refuse };
  FakeService(Mode mode, std::string answer) : m_mode(mode), m_answer(std::move(answer)) {}
  int Connect() override { return 1; }
  void Disconnect() override {}
  int SetOperatorRequest(const csl::OperatorRequest& request) override {
    if (m_mode == Mode::Refuse) return 0;
    const unsigned pid = static_cast<unsigned>(request.processId);
    if (m_mode == Mode::AnswerEarly) return signalGlobalEvent("OperResult", pid) == 1 ? 1 : -1;
    const pid_t child = fork();
    if (child == 0) {
      const char* name = m_mode == Mode::Terminate ? "Terminate" : "OperResult";
      _exit(signalGlobalEvent(name, pid) == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : -1;
  }
  int GetOperatorResult(int32_t, std::string& answer) override {
    answer = m_answer;
    return 1;
  }

 private:
  Mode m_mode;
  std::string m_answer;
};

TEST_F(OperatorRequestTest, RequestsThroughTheService) {
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scope(&logger);
  struct Case {
    FakeService::Mode mode;
    const char* answer;
    const char* answers;
    int expected;
  };
  const Case cases[] = {
      {FakeService::Mode::AnswerFromChild, "ok", "OK", 0},
      {FakeService::Mode::AnswerFromChild, "No", "yes,no", 1},
      {FakeService::Mode::AnswerEarly, "YES", "yes,no", 0},
      {FakeService::Mode::AnswerFromChild, "maybe", "yes,no", -1},
      {FakeService::Mode::AnswerFromChild, "whatever", nullptr, 0},
      {FakeService::Mode::Refuse, "OK", "OK", -1},
  };
  for (const Case& c : cases) {
    logger.texts.clear();
    csl::SetOperatorRequestChannelFactory([&c](const csl::OperatorRequestConnection& connection) {
      EXPECT_EQ(connection.port, 808);
      EXPECT_EQ(connection.serviceName, "VSMP");
      EXPECT_EQ(connection.host, "127.0.0.1");
      return std::make_unique<FakeService>(c.mode, c.answer);
    });
    EXPECT_EQ(sendOperatorRequest(4, "Replace the tape", c.answers, 0), c.expected) << c.answer;
    EXPECT_EQ(logger.texts.size(), c.expected < 0 ? 1u : 0u) << c.answer;
    if (c.expected < 0 && !logger.texts.empty()) {
      EXPECT_NE(logger.texts[0].find("ID=\"4772\""), std::string::npos);
    }
  }
}

TEST_F(OperatorRequestTest, TerminateEndsTheWait) {
  csl::SetOperatorRequestChannelFactory([](const csl::OperatorRequestConnection&) {
    return std::make_unique<FakeService>(FakeService::Mode::Terminate, "OK");
  });
  EXPECT_EQ(sendOperatorRequest(4, "Replace the tape", "OK", 0), -1);
}

TEST_F(OperatorRequestTest, WithoutServiceTheRequestFails) {
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scope(&logger);
  EXPECT_EQ(sendOperatorRequest(1, "text", "OK", 0), -1);
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("ID=\"4772\""), std::string::npos);
}

TEST_F(OperatorRequestTest, GlobalEventsBetweenThreads) {
  EXPECT_EQ(signalGlobalEvent("OperResult", 4242), -1);               // nobody waits
  EXPECT_EQ(signalGlobalEvent(std::string(60, 'x').c_str(), 1), -1);  // name too long
  std::thread waiter([] { EXPECT_EQ(waitGlobalEvent(4243), 1); });
  while (signalGlobalEvent("OperResult", 4243) != 1) std::this_thread::yield();
  waiter.join();
}

// Keeps the request it is given and answers "OK" at once.
class CapturingService : public FakeService {
 public:
  explicit CapturingService(csl::OperatorRequest* sent)
      : FakeService(Mode::AnswerEarly, "OK"), m_sent(sent) {}
  int SetOperatorRequest(const csl::OperatorRequest& request) override {
    *m_sent = request;
    return FakeService::SetOperatorRequest(request);
  }

 private:
  csl::OperatorRequest* m_sent;
};

// A plain error whose logging writes one warning.
class WarningError : public csl_test::PlainError {
 public:
  WarningError() : PlainError(60, 7, "x") {}
  void Log(I18NMessage::LogOutput*, std::string) override {
    I18NMessage::LogMessage(msg::kOutputFileCreateFailed, "UTIL", 2, I18NMessage::Parameter("/o"),
                            I18NMessage::Parameter("full"));
  }
  VError* Clone() const override { return new WarningError(*this); }
};

TEST_F(OperatorRequestTest, ErrorsAskWithTranslatedText) {
  csl::SetOperatorConsole(nullptr);
  if (!hasNoConsole()) GTEST_SKIP() << "standard input is a terminal";
  csl::OperatorRequest sent;
  csl::SetOperatorRequestChannelFactory([&sent](const csl::OperatorRequestConnection&) {
    return std::make_unique<CapturingService>(&sent);
  });
  VI18NError error(60, msg::kOutputFileCreateFailed, VI18NError::Parameter("/tmp/out.txt"),
                   VI18NError::Parameter("denied"));
  EXPECT_EQ(error.AskOperator(nullptr, false), 0);
  EXPECT_EQ(sent.text, "The output file /tmp/out.txt could not be created: denied");
  EXPECT_EQ(sent.kind, 4);
  EXPECT_EQ(sent.answers, "OK");
  // A plain error: the kind follows the severity of what it logs.
  WarningError warning;
  EXPECT_EQ(warning.AskOperator(nullptr, false), 0);
  EXPECT_EQ(sent.text, "The output file /o could not be created: full");
  EXPECT_EQ(sent.kind, 3);
  EXPECT_EQ(warning.AskOperator(nullptr, true), 0);
  EXPECT_EQ(sent.kind, 4);
}

}  // namespace
