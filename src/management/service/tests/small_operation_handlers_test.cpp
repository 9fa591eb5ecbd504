// Agent paths, interface versions, system-state components, process starts
// and the ad-hoc upgrade, through the real service on 127.0.0.1.

#include <gtest/gtest.h>

#include <string>

#include "management/service/tests/agent_with_info.h"
#include "platform/testing/temp_folder.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::Answer;
using service_testing::InfoAgent;
using testkit::Served;

class SmallOperations : public ::testing::Test {
 protected:
  Answer Post(const std::string& op, const std::string& body = "") {
    return service_testing::PostOperation(server_->Serving(), folder_.path(), op, body);
  }
  std::string Config() const { return agent_.ConfigFolder(); }

  platform::testing::TempFolder folder_;
  InfoAgent agent_{folder_.path()};
  std::unique_ptr<Served<AgentService>> server_ = std::make_unique<Served<AgentService>>(agent_);
};

TEST_F(SmallOperations, AgentPathByType) {
  const std::string program = agent_.AgentDirectory();
  struct Case {
    const char* type;
    const char* job;
    std::string path;
    const char* status;
    const char* params;
  } const cases[] = {
      {"JOB_LOGS", "Daily", Config() + "Daily", "0", ""},
      {"job_data", "Daily", Config() + "Daily", "0", ""},
      {"job_workarea", "Daily", Config() + "Daily", "0", ""},
      {"job_config", "Daily", Config() + "Daily.wyvc", "0", ""},
      {"program", "ignored/../x", program, "0", ""},
      {"global_data", "", Config(), "0", ""},
      {"Global_Logs", "", Config(), "0", ""},
      {"global_config", "", Config() + "Global.wyvc", "0", ""},
      {"schedule", "", Config() + "Schedule.cfg", "0", ""},
      // Only the name after the last separator names the job's folder.
      {"job_logs", "../outside", Config() + "outside", "0", ""},
      {"job_config", "a/b", "", "-602", ""},
      {"logs", "Daily", "", "-23", "logs"},
      {"", "Daily", "", "-23", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.job);
    const Answer answer = Post(
        "AgentPath", std::string("<m:type>") + c.type + "</m:type><m:job>" + c.job + "</m:job>");
    EXPECT_FALSE(answer.Fault());
    EXPECT_EQ(answer.Status(), c.status);
    EXPECT_EQ(answer.Params(), c.params);
    EXPECT_EQ(answer.Member("path"), c.path);
  }
}

TEST_F(SmallOperations, ApiVersionsAreNegotiatedInSequence) {
  struct Step {
    const char* api;
    const char* requested;
    const char* supported;
    const char* status;
  } const steps[] = {
      {"vorm", "5", "5", "0"},  {"vorm", "8", "8", "0"}, {"VORM", "9", "8", "21"},
      {"vorm", "9", "8", "21"}, {"vorn", "3", "3", "0"}, {"vorm", "6", "6", "0"},
      {"x", "1", "0", "-19"},   {"", "8", "0", "-19"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.api) + " " + s.requested);
    const Answer answer =
        Post("APIVersion", std::string("<m:api>") + s.api + "</m:api><m:requested>" + s.requested +
                               "</m:requested>");
    EXPECT_FALSE(answer.Fault());
    EXPECT_EQ(answer.Status(), s.status);
    EXPECT_EQ(answer.Member("supported"), s.supported);
  }
  // The versions are the agent's: a second service object sees them.
  EXPECT_EQ(agent_.Info().getCurrentLimits().at(AgentInfo::kApiVorm), 6u);
  EXPECT_EQ(agent_.Info().getCurrentLimits().at(AgentInfo::kApiVorn), 3u);
}

TEST_F(SmallOperations, SubsystemStates) {
  struct Case {
    const char* subsystem;
    const char* status;
    const char* state;
  } const cases[] = {
      {"registry", "0", "UNKNOWN"},
      {"BOOT_FILES", "0", "UNKNOWN"},
      {"no such component", "0", "UNKNOWN"},
      // Without a system-state plug-in the directory service cannot be asked.
      {"active_directory", "-4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subsystem);
    const Answer answer =
        Post("getSubsystemState", std::string("<m:subsystem>") + c.subsystem + "</m:subsystem>");
    EXPECT_FALSE(answer.Fault());
    EXPECT_EQ(answer.Status(), c.status);
    EXPECT_EQ(answer.Member("state"), c.state);
  }
}

TEST_F(SmallOperations, ProcessStartRefusalsAreStatuses) {
  struct Case {
    const char* name;
    std::string parameters;
    const char* status;
  } const cases[] = {
      {"unknown operation", "<a:operation>backup</a:operation>", "-512"},
      {"scan without parameters", "<a:operation>selection_scan</a:operation>", "-514"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer =
        Post("startProcess", "<m:parameters xmlns:a=\"urn:agent-management-data-structures\">" +
                                 c.parameters + "</m:parameters>");
    EXPECT_FALSE(answer.Fault()) << answer.Text();
    EXPECT_EQ(answer.Status(), c.status);
    EXPECT_EQ(answer.Member("processId"), "0");
  }
}

TEST_F(SmallOperations, AdHocUpgradeAnswersWhetherTheAgentTookIt) {
  agent_.upgradeAccepted = false;
  const Answer refused = Post("startAdHocAutoUpgrade");
  EXPECT_EQ(refused.Status(), "-7");
  // Named as every other -7 names what is missing.
  EXPECT_EQ(refused.Params(), "startAdHocAutoUpgrade");
  agent_.upgradeAccepted = true;
  EXPECT_EQ(Post("startAdHocAutoUpgrade").Status(), "0");
  EXPECT_EQ(agent_.upgradeRequests, 2);
}

}  // namespace
}  // namespace vorm
