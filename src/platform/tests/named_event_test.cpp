#include "platform/named_event.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class NamedEventTest : public ::testing::Test {
 protected:
  platform::testing::TempFolder m_temp;
  std::string m_root = m_temp.path();
  platform::testing::ScopedEventFolder m_events{m_root + "/events"};
};

TEST_F(NamedEventTest, EarlySetIsKeptAndSetsCollapse) {
  int error = -1;
  auto event = platform::NamedEvent::Create("Global\\Wyv-OperResult-7", &error);
  ASSERT_NE(event, nullptr) << error;
  EXPECT_EQ(event->Path(), m_root + "/events/Wyv-OperResult-7");
  struct stat st {};
  ASSERT_EQ(stat(event->Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((m_root + "/events").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(platform::SetNamedEvent("Global\\Wyv-OperResult-7"), 0);
  EXPECT_EQ(platform::SetNamedEvent("Wyv-OperResult-7"), 0);
  EXPECT_EQ(platform::WaitForNamedEvents({event.get()}, {true}, -1), 0);
  // Auto-reset: two sets before the wait wake it once.
  EXPECT_EQ(platform::WaitForNamedEvents({event.get()}, {true}, 0), -1);
  const std::string path = event->Path();
  event.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(NamedEventTest, SetWithoutHolderFails) {
  EXPECT_EQ(platform::SetNamedEvent("Wyv-OperResult-8"), ENOENT);
  EXPECT_EQ(platform::SetNamedEvent(""), EINVAL);
}

TEST_F(NamedEventTest, SetByAnotherProcess) {
  auto answer = platform::NamedEvent::Create("Wyv-OperResult-9");
  auto terminate = platform::NamedEvent::Create("Wyv-Terminate-9");
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(terminate, nullptr);
  const struct {
    const char* name;
    int index;
  } cases[] = {{"Wyv-Terminate-9", 1}, {"Wyv-OperResult-9", 0}};
  for (const auto& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(platform::SetNamedEvent(c.name) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The answer is reset by the wait; the terminate event is only watched.
    EXPECT_EQ(platform::WaitForNamedEvents({answer.get(), terminate.get()}, {true, false}, -1),
              c.index)
        << c.name;
    terminate->TryReset();
  }
}

TEST_F(NamedEventTest, WaitOrderAndTimeout) {
  auto answer = platform::NamedEvent::Create("Wyv-OperResult-10");
  auto terminate = platform::NamedEvent::Create("Wyv-Terminate-10");
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(terminate, nullptr);
  EXPECT_EQ(platform::WaitForNamedEvents({answer.get(), terminate.get()}, {true, false}, 10), -1);
  ASSERT_EQ(platform::SetNamedEvent("Wyv-Terminate-10"), 0);
  EXPECT_EQ(platform::WaitForNamedEvents({answer.get(), terminate.get()}, {true, false}, -1), 1);
  // Not reset: it stays set for whoever else watches it.
  EXPECT_EQ(platform::WaitForNamedEvents({terminate.get()}, {false}, 0), 0);
  ASSERT_EQ(platform::SetNamedEvent("Wyv-OperResult-10"), 0);
  EXPECT_EQ(platform::WaitForNamedEvents({answer.get(), terminate.get()}, {true, false}, -1), 0);
}

TEST_F(NamedEventTest, FolderOpenToOthersIsRefused) {
  fs::create_directories(m_root + "/events");
  chmod((m_root + "/events").c_str(), 0755);
  int error = 0;
  EXPECT_EQ(platform::NamedEvent::Create("Wyv-OperResult-11", &error), nullptr);
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(platform::SetNamedEvent("Wyv-OperResult-11"), EACCES);
}

}  // namespace
