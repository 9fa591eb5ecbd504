#include <gtest/gtest.h>

#include "host/registrations.h"
#include "management/schema/job_config_operations.h"

namespace agent {
namespace {

TEST(JobDefinitionRegistrations, InstallRegistrationAndBothSwitches) {
  vorm::installJobConfigOperations(vorm::JobConfigOperations{});
  InstallJobDefinitionOperations();
  const vorm::JobConfigOperations installed = vorm::currentJobConfigOperations();
  EXPECT_TRUE(installed.registerNewJob);
  EXPECT_TRUE(installed.enableVsphereApplicationAwareness);
  EXPECT_TRUE(installed.enableVolumeImageApplicationAwareness);
  vorm::installJobConfigOperations(vorm::JobConfigOperations{});
}

}  // namespace
}  // namespace agent
