#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/browse/directory_service_state.h"
#include "agent/browse/feature_manager.h"
#include "agent/config/agent_info.h"
#include "agent/config/testing/status_of.h"
#include "csl/v_error.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "system/helpers/system_state.h"

namespace browse_default_profile_test {

// Counts the hive files opened or made in the registry's folder.
class RegistryWatch {
 public:
  explicit RegistryWatch(const std::string& folder)
      : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::filesystem::create_directories(folder);
    inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN | IN_CREATE);
  }
  ~RegistryWatch() { close(descriptor_); }
  RegistryWatch(const RegistryWatch&) = delete;
  RegistryWatch& operator=(const RegistryWatch&) = delete;

  // The events so far; -1 when the watch could not be read.
  int Events() const {
    alignas(inotify_event) char buffer[4096];
    int events = 0;
    for (;;) {
      const ssize_t n = read(descriptor_, buffer, sizeof buffer);
      if (n < 0) return errno == EAGAIN ? events : -1;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // A hive is a file; the folder itself may be looked into.
        if (event->len > 0) {
          ++events;
          names_ += std::string(event->name) + " ";
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  // The names of the files the events were about.
  const std::string& Names() const { return names_; }

 private:
  int descriptor_;
  mutable std::string names_;
};

// The default host profile is a current Windows version: feature options
// and the directory-service state come from the profile and the plug-ins,
// never from the components that stand in for older systems' services.
TEST(DefaultProfile, FeaturesAndDirectoryStateLeaveTheWindowsComponentsAlone) {
  platform::testing::TempFolder folder;
  const std::string registryFolder = folder.path() + "/registry";
  const platform::testing::ScopedRegistryFolder registry(registryFolder);
  const RegistryWatch watch(registryFolder);
  ASSERT_EQ(watch.Events(), 0);
  vorm::AgentInfo info(folder.path() + "/");

  vorm::browse::FeatureManager manager(info);
  for (int32_t feature = 0; feature <= 60; ++feature) {
    std::vector<std::string> items;
    // A feature that reads the agent's own configuration file fails without
    // one; only what is touched on the way matters here.
    try {
      manager.getFeatureOptions(feature, items);
    } catch (VI18NError* error) {
      delete error;
    } catch (...) {
    }
  }
  for (int32_t kind : {0, 1, 3}) {
    std::vector<std::string> items;
    EXPECT_EQ(manager.getLiveOptions(kind, items), 0) << kind;
  }
  for (int32_t component = 0; component <= 10; ++component) {
    const int status =
        vorm::config_testing::StatusOf([&] { vorm::getActiveDirectoryState(info, component); });
    // No system-state plug-in here: the directory service cannot be asked.
    EXPECT_EQ(status, component == 1 ? -4 : 0) << component;
  }

  EXPECT_EQ(VSystemState::instance().mode(), 0);
  EXPECT_EQ(watch.Events(), 0) << watch.Names();
}

}  // namespace browse_default_profile_test
