#include "coordinator/channels/schema_conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coordinator/core/vault_name.h"
#include "patterns/testing/fake_clock.h"
#include "soapH.h"

namespace schema_conversions_test {

using namespace agent;
using namespace agent::coordinator;

TEST(SchemaConversionsTest, MachineStatusToJobStatus) {
  struct Case {
    std::int32_t state;
    std::int32_t resultCode;
    const char* result;
    int errors;
  };
  const std::vector<Case> cases = {
      {0, 6, "NEVER_RUN", 0}, {1, 7, "IN_PROGRESS", 0}, {2, 1, "COMPLETED", 0}, {3, 3, "FAILED", 1},
      {4, 2, "CANCELLED", 0}, {5, 8, "DEFERRED", 0},    {9, 0, "UNKNOWN", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    VirtualMachineStatus status("vm");
    status.taskId = "TASK-1";
    status.state = static_cast<JobState>(c.state);
    status.size = 5000000000LL;
    status.lastBackupAttempt = patterns::testing::At(2026, 2, 3, 4, 5, 6);
    agentdata__JobStatus job;
    jobStatusFromMachineStatus(status, job);
    EXPECT_EQ(job.jobId, "TASK-1");
    EXPECT_EQ(job.type, "BACKUP");
    EXPECT_EQ(job.resultCode, c.resultCode);
    EXPECT_EQ(job.result, c.result);
    EXPECT_EQ(job.errors, c.errors);
    EXPECT_EQ(job.warnings, 0);
    EXPECT_EQ(job.originalSize, 5000000000LL);
    EXPECT_EQ(job.dateTime, "2026-02-03T04:05:06.00+00:00");
  }
}

TEST(SchemaConversionsTest, AMachineNeverAttemptedCarriesTheZeroDate) {
  agentdata__JobStatus job;
  jobStatusFromMachineStatus(VirtualMachineStatus("vm"), job);
  EXPECT_EQ(job.dateTime, "0000-00-00T00:00:00.00+00:00");
}

TEST(SchemaConversionsTest, PasswordsLeaveOnlyInOneDirection) {
  VaultProfile profile;
  profile.computerId = "COMP-A";
  profile.password = patterns::SecureString("stored-secret");
  profile.networkAddresses = {"192.0.2.5", "vault.example"};
  profile.serviceNumbers = {2546, 808};
  agentdata__VaultSettings settings;
  settings.password = "left over";
  settings.passwordChanged = true;
  vaultSettingsFromProfile(profile, settings);
  EXPECT_EQ(settings.password, "");
  EXPECT_FALSE(settings.passwordChanged);
  EXPECT_EQ(settings.networkAddresses, (std::vector<std::string>{"192.0.2.5", "vault.example"}));
  EXPECT_EQ(settings.ports, (std::vector<int>{2546, 808}));

  // The request's password is carried whatever passwordChanged says.
  settings.password = "typed";
  settings.computerName = "Coord One";
  const VaultProfile back = profileFromVaultSettings(settings);
  EXPECT_EQ(std::string(back.password.view()), "typed");
  EXPECT_EQ(back.computerName, CleanVaultName("Coord One"));
  EXPECT_EQ(back.serviceNumbers, profile.serviceNumbers);

  // What a load shows the console and the console saves back keeps its
  // name, plain or encoded, however often it travels.
  for (const std::string& name : {std::string("Coord One"), std::string("K\xC3\xB6ln 2")}) {
    settings.computerName = name;
    VaultProfile travelled = profileFromVaultSettings(settings);
    const std::string first = travelled.computerName;
    for (int round = 0; round < 3; ++round) {
      vaultSettingsFromProfile(travelled, settings);
      travelled = profileFromVaultSettings(settings);
    }
    EXPECT_EQ(travelled.computerName, first) << name;
  }
}

TEST(SchemaConversionsTest, TheSignatureFollowsTheSettingsButNotThePassword) {
  VaultProfile profile;
  profile.computerId = "COMP-A";
  profile.account = "ACME";
  const std::string signature = vaultProfileSignature(profile);
  EXPECT_EQ(signature.size(), 40u);
  EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
  VaultProfile withPassword = profile;
  withPassword.password = patterns::SecureString("secret");
  EXPECT_EQ(vaultProfileSignature(withPassword), signature);
  VaultProfile otherAccount = profile;
  otherAccount.account = "OTHER";
  EXPECT_NE(vaultProfileSignature(otherAccount), signature);
}

}  // namespace schema_conversions_test
