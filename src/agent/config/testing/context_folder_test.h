#pragma once
// A test's temporary folder with a notification proxy's context for the
// schema objects written and read there.
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::config_testing {

class ContextFolderTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&context_);
  }
  void TearDown() override {
    context_.destroy();
    TempFolderTest::TearDown();
  }

  pelmar_notificationProxy context_;
};

}  // namespace vorm::config_testing
