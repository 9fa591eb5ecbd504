// The configuration, schedule and scheduler handlers through the real
// service on 127.0.0.1: curl posts, xmllint and sha1sum check, the files and
// the shared process index are the agent's own (a folder and an index of
// this test's).

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "formats/interprocess_mutex.h"
#include "jobsupport/process_index.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/tests/test_agent.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::TestAgent;
using testkit::Served;
using testkit::ShellOutput;

constexpr char kEmptyDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The test agent with the agent information of a configuration folder.
class ConfiguredAgent : public TestAgent {
 public:
  ConfiguredAgent(const std::string& logFolder, const std::string& configFolder)
      : TestAgent(logFolder), info_(configFolder) {}
  AgentInfo& Info() override { return info_; }

 private:
  AgentInfo info_;
};

// The process-wide index under names of this test's own, removed afterwards.
class OwnProcessIndex {
 public:
  OwnProcessIndex() {
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
    settings_.indexName = "/ostravel-config-test-" + tag;
    settings_.mutexName = "ostravel-config-test-mutex-" + tag;
    csl::ProcessManager::instance().Configure(settings_);
    csl::ProcessManager::instance().initialize();
  }
  ~OwnProcessIndex() {
    shm_unlink(settings_.indexName.c_str());
    shm_unlink(csl::InterprocessMutex::SharedObjectName(settings_.mutexName).c_str());
  }

 private:
  csl::ProcessIndexSettings settings_;
};

class ConfigurationHandlers : public ::testing::Test {
 protected:
  ConfigurationHandlers() { std::filesystem::create_directories(config_); }

  std::string Config(const std::string& name) const { return config_ + "/" + name; }

  // The request body of `op` with `body` inside, as a file.
  std::string Request(const std::string& op, const std::string& body) {
    const std::string request = folder_ / ("request-" + std::to_string(requests_++) + ".xml");
    platform::testing::Put(
        request,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:m=\"urn:pelmar-management\" xmlns:a=\"urn:agent-management-data-structures\" "
        // The prefixes of the service's answers, so that parts of an answer
        // can be sent back as they are.
        "xmlns:vorm=\"urn:pelmar-management\" "
        "xmlns:agentdata=\"urn:agent-management-data-structures\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
        "<SOAP-ENV:Body><m:" +
            op + ">" + body + "</m:" + op + "></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    return request;
  }

  // Posts and answers the path of the response.
  std::string Post(const std::string& op, const std::string& body = "") {
    const std::string request = Request(op, body);
    const std::string response = request + ".response";
    server_->RunClient("curl -s -o " + response + " -H 'Content-Type: text/xml; charset=utf-8' " +
                       "--data-binary @" + request + " " + server_->Url());
    return response;
  }

  static std::string XPath(const std::string& response, const std::string& expression) {
    return ShellOutput("xmllint --xpath \"" + expression + "\" " + response + " 2>/dev/null");
  }
  // The text of the body element's child `member` (local names).
  static std::string Member(const std::string& response, const std::string& member) {
    return XPath(response, "string(/*/*[local-name()='Body']/*/*[local-name()='" + member + "'])");
  }
  static std::string Status(const std::string& response) {
    return XPath(response,
                 "string(/*/*[local-name()='Body']/*/*[local-name()='result']/"
                 "*[local-name()='status'])");
  }
  static std::string Count(const std::string& response, const std::string& relative) {
    return XPath(response, "count(/*/*[local-name()='Body']/*/" + relative + ")");
  }

  // The SHA-1 of the file's lines joined without their line ends.
  std::string LineDigest(const std::string& path) {
    return ShellOutput("tr -d '\\r\\n' < '" + path + "' | sha1sum | cut -d' ' -f1");
  }

  int EventCount(const std::string& filter, const std::string& object = "") {
    const std::string response =
        Post("ActivityEvents", "<m:eventFilter>" + filter + "</m:eventFilter><m:objectFilter>" +
                                   object + "</m:objectFilter><m:instanceFilter/>");
    EXPECT_EQ(Status(response), "0");
    return std::stoi(Count(response, "*[local-name()='events']"));
  }

  platform::testing::TempFolder folder_;
  const std::string config_ = folder_ / "config";
  OwnProcessIndex index_;
  ConfiguredAgent agent_{folder_.path(), config_};
  std::unique_ptr<Served<AgentService>> server_ = std::make_unique<Served<AgentService>>(agent_);
  int requests_ = 0;
};

// A connection document as a console sends it: the log level tells saves apart.
std::string PelmarBody(const std::string& level, const std::string& signature,
                       const std::string& identity = "") {
  return "<m:agentConfig><a:useZADConsole>false</a:useZADConsole>"
         "<a:useDirectConsole>true</a:useDirectConsole>" +
         identity + "<a:logLevel>" + level + "</a:logLevel></m:agentConfig><m:signature>" +
         signature + "</m:signature>";
}

std::string LogLevelOf(const std::string& response) {
  return ShellOutput(
      "xmllint --xpath \"string(//*[local-name()='config']/"
      "*[local-name()='logLevel'])\" " +
      response + " 2>/dev/null");
}

TEST_F(ConfigurationHandlers, PelmarConfigurationSavesOnlyOverTheSignatureOfTheStoredText) {
  const std::string file = Config("pelmar.cfg");
  std::string response = Post("loadPelmarConfiguration");
  EXPECT_EQ(Status(response), "-15");
  EXPECT_EQ(XPath(response, "string(//*[local-name()='messageParams'])"), file);
  EXPECT_EQ(Member(response, "signature"), "");

  // Without a file only the empty signature matches.
  EXPECT_EQ(Status(Post("savePelmarConfiguration", PelmarBody("DEBUG", kEmptyDigest))), "-5");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(EventCount("global_config_updated"), 0);

  response = Post("savePelmarConfiguration", PelmarBody("DEBUG", ""));
  ASSERT_EQ(Status(response), "0") << platform::testing::Slurp(response);
  const std::string first = Member(response, "signature");
  EXPECT_EQ(first, LineDigest(file));
  EXPECT_EQ(first.size(), 40u);
  // It holds the agent's private and authentication keys.
  EXPECT_EQ(ShellOutput("stat -c %a " + file), "600");
  EXPECT_EQ(EventCount("global_config_updated"), 1);

  response = Post("loadPelmarConfiguration");
  EXPECT_EQ(Status(response), "0");
  EXPECT_EQ(Member(response, "signature"), first);
  EXPECT_EQ(LogLevelOf(response), "DEBUG");

  response = Post("savePelmarConfiguration", PelmarBody("WARNING", first));
  ASSERT_EQ(Status(response), "0");
  const std::string second = Member(response, "signature");
  EXPECT_NE(second, first);
  EXPECT_EQ(second, LineDigest(file));

  // The first signature is stale now: refused, nothing written, no signature.
  response = Post("savePelmarConfiguration", PelmarBody("DEBUG", first));
  EXPECT_EQ(Status(response), "-5");
  EXPECT_EQ(Member(response, "signature"), "");
  EXPECT_EQ(LineDigest(file), second);
  EXPECT_EQ(LogLevelOf(Post("loadPelmarConfiguration")), "WARNING");
}

TEST_F(ConfigurationHandlers, PelmarConfigurationNeverAnswersOrTakesTheKeys) {
  const std::string privateKey = "PRIVATE-KEY-OF-THE-AGENT";
  const std::string authKey = "AUTHENTICATION-KEY-OF-THE-AGENT";
  {
    // The agent's own save (forced), as registration writes the keys.
    AgentService context(agent_);
    agentdata__PelmarConfiguration stored;
    stored.soap_default(&context);
    stored.agentInfo = &agent_.Info();
    stored.agentId = "agent-7";
    auto bytes = [&](xsd__base64Binary& target, const std::string& text) {
      target.__ptr = static_cast<unsigned char*>(soap_malloc(&context, text.size()));
      target.__size = static_cast<int>(text.size());
      std::copy(text.begin(), text.end(), target.__ptr);
    };
    bytes(stored.privateKey, privateKey);
    bytes(stored.authKey, authKey);
    std::string signature;
    ASSERT_EQ(stored.save(signature, true, std::string()), 0);
  }
  const std::string file = Config("pelmar.cfg");
  const std::string base64Private = ShellOutput("printf %s '" + privateKey + "' | base64 -w0");
  const std::string base64Auth = ShellOutput("printf %s '" + authKey + "' | base64 -w0");
  ASSERT_NE(ShellOutput("grep -c '" + base64Private + "' " + file), "0");

  const std::string response = Post("loadPelmarConfiguration");
  ASSERT_EQ(Status(response), "0");
  for (const std::string& secret : {base64Private, base64Auth, std::string("agent-7")}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(ShellOutput("grep -c '" + secret + "' " + response), "0");
  }

  // A console's keys and id are not taken: the stored ones stay.
  const std::string identity =
      "<a:agentCertificate/><a:privateKey>" + ShellOutput("printf %s other | base64 -w0") +
      "</a:privateKey><a:authKey>" + ShellOutput("printf %s other | base64 -w0") +
      "</a:authKey><a:agentId>console-id</a:agentId>";
  EXPECT_EQ(Status(Post("savePelmarConfiguration",
                        PelmarBody("DEBUG", Member(response, "signature"), identity))),
            "0");
  EXPECT_NE(ShellOutput("grep -c '" + base64Private + "' " + file), "0");
  EXPECT_NE(ShellOutput("grep -c '" + base64Auth + "' " + file), "0");
  EXPECT_NE(ShellOutput("grep -c 'agent-7' " + file), "0");
  EXPECT_EQ(ShellOutput("grep -c 'console-id' " + file), "0");
}

// Two consoles save over the same signature at the same moment, each
// through its own listener: exactly one wins and the file is its text.
TEST_F(ConfigurationHandlers, ParallelSavesWithOneSignatureGiveOneWinner) {
  Served<AgentService> second(agent_);
  const std::string start =
      Member(Post("savePelmarConfiguration", PelmarBody("INFO", "")), "signature");
  ASSERT_EQ(start.size(), 40u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string signature = LineDigest(Config("pelmar.cfg"));
    const std::string debug = Request("savePelmarConfiguration", PelmarBody("DEBUG", signature));
    const std::string warning =
        Request("savePelmarConfiguration", PelmarBody("WARNING", signature));
    auto curl = [](const std::string& request, const std::string& url) {
      return "curl -s -o " + request + ".response -H 'Content-Type: text/xml' --data-binary @" +
             request + " " + url;
    };
    server_->Serving().BeforeClient();
    second.Serving().BeforeClient();
    ShellOutput(curl(debug, server_->Url()) + " & " + curl(warning, second.Url()) + " & wait");
    server_->Serving().AfterClient();
    second.Serving().AfterClient();
    const std::string debugStatus = Status(debug + ".response");
    const std::string warningStatus = Status(warning + ".response");
    ASSERT_TRUE((debugStatus == "0" && warningStatus == "-5") ||
                (debugStatus == "-5" && warningStatus == "0"))
        << debugStatus << " " << warningStatus;
    const std::string winner = debugStatus == "0" ? "DEBUG" : "WARNING";
    const std::string won = debugStatus == "0" ? debug : warning;
    EXPECT_EQ(Member(won + ".response", "signature"), LineDigest(Config("pelmar.cfg")));
    EXPECT_EQ(LogLevelOf(Post("loadPelmarConfiguration")), winner);
    // Next round from the other level, so both saves change the text.
    ASSERT_EQ(Status(Post("savePelmarConfiguration",
                          PelmarBody("INFO", LineDigest(Config("pelmar.cfg"))))),
              "0");
  }
  EXPECT_EQ(ShellOutput("ls -A " + config_ + " | grep -c tmp"), "0");
}

TEST_F(ConfigurationHandlers, AgentSettingsKeepTheirPasswordsHome) {
  const std::string global = Config("Global.wyvc");
  config_testing::WriteGlobalFile(global, "");
  std::string response = Post("loadAgentConfiguration");
  ASSERT_EQ(Status(response), "0");
  auto signatureOf = [&](const std::string& answer) {
    return XPath(answer, "string(//*[local-name()='agentConfig']/*[local-name()='signature'])");
  };
  const std::string first = signatureOf(response);
  EXPECT_EQ(first.size(), 40u);

  auto body = [](const std::string& password, bool changed, const std::string& signature) {
    return "<m:agentConfig><a:notification><a:mailOnSuccess>false</a:mailOnSuccess>"
           "<a:mailOnFailure>true</a:mailOnFailure><a:fromAddress>agent@example.org"
           "</a:fromAddress><a:recipients>ops@example.org</a:recipients>"
           "<a:mailServerAddress>mail.example.org</a:mailServerAddress><a:credentials>"
           "<a:method>PASSWORD</a:method><a:username>mailer</a:username><a:password>" +
           password + "</a:password><a:passwordChanged>" + (changed ? "true" : "false") +
           "</a:passwordChanged></a:credentials></a:notification><a:signature>" + signature +
           "</a:signature></m:agentConfig>";
  };
  response = Post("saveAgentConfiguration", body("mail-s3cret", true, first));
  ASSERT_EQ(Status(response), "0");
  const std::string second = Member(response, "signature");
  EXPECT_EQ(second.size(), 40u);
  EXPECT_NE(second, first);
  EXPECT_EQ(EventCount("GLOBAL_CONFIG_UPDATED"), 1);
  const std::string storedPassword = config_testing::StoredValue(global, 607);
  EXPECT_FALSE(storedPassword.empty());
  EXPECT_EQ(ShellOutput("grep -c mail-s3cret " + global), "0");

  response = Post("loadAgentConfiguration");
  ASSERT_EQ(Status(response), "0");
  EXPECT_EQ(signatureOf(response), second);
  EXPECT_EQ(ShellOutput("grep -c mail-s3cret " + response), "0");
  EXPECT_EQ(XPath(response,
                  "string(//*[local-name()='notification']/*[local-name()="
                  "'credentials']/*[local-name()='passwordChanged'])"),
            "false");

  // Unchanged password: the stored one stays. A stale signature: refused.
  ASSERT_EQ(Status(Post("saveAgentConfiguration", body("", false, second))), "0");
  EXPECT_EQ(config_testing::StoredValue(global, 607), storedPassword);
  const std::string before = platform::testing::Slurp(global);
  response = Post("saveAgentConfiguration", body("other", true, first));
  EXPECT_EQ(Status(response), "-5");
  EXPECT_EQ(Member(response, "signature"), "");
  EXPECT_EQ(platform::testing::Slurp(global), before);
}

TEST_F(ConfigurationHandlers, OnlyTheVolumeShadowCopyServiceIsOffered) {
  const std::string response = Post("getFileLockManagers");
  EXPECT_EQ(Status(response), "0");
  ASSERT_EQ(Count(response, "*[local-name()='managers']"), "1");
  const std::string manager = "//*[local-name()='managers']/*[local-name()='";
  EXPECT_EQ(XPath(response, "string(" + manager + "name'])"), "VSS");
  EXPECT_EQ(XPath(response, "string(" + manager + "description'])"), "Volume Shadow Copy Service");
  EXPECT_EQ(XPath(response, "string(" + manager + "version'])"), "");
  EXPECT_EQ(XPath(response, "count(" + manager + "features'])"), "0");
}

// ------------------------------------------------------------- schedules

class ScheduleHandlers : public ConfigurationHandlers {
 protected:
  ScheduleHandlers() {
    config_testing::WriteGlobalFile(Config("Global.wyvc"), "");
    config_testing::WriteJobFile(Config("Nightly.wyvc"), {{"TASK_ID", "1"}});
    config_testing::WriteJobFile(Config("Other.wyvc"), {{"TASK_ID", "2"}});
    platform::testing::Put(Config("Schedule.cfg"), "30/19/*/*/1-5 Wyv backup Nightly" + kOptions +
                                                       "0/4/*/*/* Wyv backup Other" + kOptions);
  }

  // The entries of a load answer, sent back as the entries to save.
  std::string EntriesOf(const std::string& response) {
    return ShellOutput(
        "xmllint --xpath \"/*/*[local-name()='Body']/*/*[local-name()="
        "'entries']\" " +
        response + " 2>/dev/null | sed 's/vorm:entries>/vorm:scheduleEntries>/g'");
  }
  std::string SaveBody(const std::string& identifier, const std::string& entries,
                       const std::string& signature) {
    return "<m:identifier>" + identifier + "</m:identifier>" + entries + "<m:signature>" +
           signature + "</m:signature>";
  }

  const std::string kOptions =
      " /deferafter=0 /delta=false /quickscan=false /compression=NORMAL /type=FULL\r\n";
};

TEST_F(ScheduleHandlers, SavesFollowTheSignatureOfTheIdentifiersEntries) {
  std::string response = Post("loadScheduleConfiguration", "<m:identifier>Nightly</m:identifier>");
  ASSERT_EQ(Status(response), "0");
  EXPECT_EQ(Count(response, "*[local-name()='entries']"), "1");
  const std::string first = Member(response, "signature");
  const std::string entries = EntriesOf(response);
  ASSERT_NE(entries, "");
  // The digest of the identifier's line.
  EXPECT_EQ(first, ShellOutput("grep 'backup Nightly' " + Config("Schedule.cfg") +
                               " | tr -d '\\r\\n' | sha1sum | cut -d' ' -f1"));

  // A new identifier starts from the empty signature; any other is stale.
  EXPECT_EQ(Status(Post("saveScheduleConfiguration", SaveBody("Fresh", entries, first))), "-5");
  EXPECT_EQ(EventCount("schedule_updated"), 0);

  response = Post("saveScheduleConfiguration", SaveBody("Nightly", entries, first));
  ASSERT_EQ(Status(response), "0");
  const std::string second = Member(response, "signature");
  EXPECT_EQ(second, ShellOutput("grep 'backup Nightly' " + Config("Schedule.cfg") +
                                " | tr -d '\\r\\n' | sha1sum | cut -d' ' -f1"));
  EXPECT_EQ(EventCount("schedule_updated"), 1);

  // Two entries for Nightly now: a new signature, and the old one is stale.
  response = Post("saveScheduleConfiguration", SaveBody("Nightly", entries + entries, second));
  ASSERT_EQ(Status(response), "0");
  const std::string third = Member(response, "signature");
  EXPECT_NE(third, second);
  EXPECT_EQ(ShellOutput("grep -c 'backup Nightly' " + Config("Schedule.cfg")), "2");
  EXPECT_EQ(Status(Post("saveScheduleConfiguration", SaveBody("Nightly", entries, second))), "-5");
  EXPECT_EQ(ShellOutput("grep -c 'backup Nightly' " + Config("Schedule.cfg")), "2");
  EXPECT_EQ(ShellOutput("grep -c 'backup Other' " + Config("Schedule.cfg")), "1");
}

TEST_F(ScheduleHandlers, AnEmptySelectionRoundTripsAndRemovalNeedsNoSignature) {
  // Nothing scheduled for Idle: its load answers the digest of nothing, and
  // a save takes that signature as well as the empty one.
  std::string response = Post("loadScheduleConfiguration", "<m:identifier>Idle</m:identifier>");
  ASSERT_EQ(Status(response), "0");
  EXPECT_EQ(Count(response, "*[local-name()='entries']"), "0");
  EXPECT_EQ(Member(response, "signature"), kEmptyDigest);
  EXPECT_EQ(Status(Post("saveScheduleConfiguration", SaveBody("Idle", "", kEmptyDigest))), "0");
  EXPECT_EQ(Status(Post("saveScheduleConfiguration", SaveBody("Idle", "", ""))), "0");

  // Saving no entries for Nightly clears them, over its signature.
  response = Post("loadScheduleConfiguration", "<m:identifier>Nightly</m:identifier>");
  EXPECT_EQ(Status(Post("saveScheduleConfiguration", SaveBody("Nightly", "", ""))), "-5");
  ASSERT_EQ(Status(Post("saveScheduleConfiguration",
                        SaveBody("Nightly", "", Member(response, "signature")))),
            "0");
  EXPECT_EQ(ShellOutput("grep -c 'backup Nightly' " + Config("Schedule.cfg")), "0");

  const int events = EventCount("schedule_updated");
  EXPECT_EQ(Status(Post("removeScheduleEntries", "<m:identifier>Other</m:identifier>")), "0");
  EXPECT_EQ(ShellOutput("grep -c 'Wyv backup' " + Config("Schedule.cfg")), "0");
  EXPECT_EQ(EventCount("schedule_updated"), events) << "removal announces nothing";
}

// A line whose operation the agent cannot write, and the user's comments,
// come back as they stood after a console saved what it loaded.
TEST_F(ScheduleHandlers, AConsolesUnchangedSaveKeepsTheLinesAsRead) {
  const std::string other = "0/3/*/*/* Wyv other Nightly /deferafter=0";
  platform::testing::Put(Config("Schedule.cfg"), "# kept\r\n" + other +
                                                     "\r\n0/4/*/*/* Wyv backup Other" + kOptions +
                                                     "30/19/*/*/1-5 Wyv backup Nightly" + kOptions);
  for (int round = 0; round < 2; ++round) {
    const std::string response =
        Post("loadScheduleConfiguration", "<m:identifier>Nightly</m:identifier>");
    ASSERT_EQ(Status(response), "0");
    EXPECT_EQ(Count(response, "*[local-name()='entries']"), "2");
    const std::string saved =
        Post("saveScheduleConfiguration",
             SaveBody("Nightly", EntriesOf(response), Member(response, "signature")));
    ASSERT_EQ(Status(saved), "0");
    const std::string after = platform::testing::Slurp(Config("Schedule.cfg"));
    const std::string body = after.substr(after.find("Saturday\r\n") + 10);
    EXPECT_EQ(body, "# kept\r\n0/4/*/*/* Wyv backup Other" + kOptions + other +
                        "\r\n30/19/*/*/1-5 Wyv backup Nightly /deferafter=0 /delta=false "
                        "/quickscan=false /retention= /compression=NORMAL /type=FULL\r\n");
  }
}

TEST_F(ScheduleHandlers, IdentifiersThatAreNotOnePlainNameTouchNothing) {
  const std::string response =
      Post("loadScheduleConfiguration", "<m:identifier>Nightly</m:identifier>");
  const std::string entries = EntriesOf(response);
  const std::string signature = Member(response, "signature");
  const std::string before = platform::testing::Slurp(Config("Schedule.cfg"));
  for (const char* identifier : {"", "..", "a/b", "..\\Nightly", "x:y"}) {
    SCOPED_TRACE(identifier);
    const std::string element = std::string("<m:identifier>") + identifier + "</m:identifier>";
    for (const std::string& answer :
         {Post("loadScheduleConfiguration", element),
          Post("saveScheduleConfiguration", SaveBody(identifier, entries, signature)),
          Post("removeScheduleEntries", element)}) {
      EXPECT_EQ(Status(answer), "-6");
      EXPECT_EQ(XPath(answer, "string(//*[local-name()='messageParams'])"), "identifier");
    }
  }
  EXPECT_EQ(platform::testing::Slurp(Config("Schedule.cfg")), before);
  EXPECT_EQ(EventCount("schedule_updated"), 0);
}

// ------------------------------------------------- scheduler and activity

TEST_F(ConfigurationHandlers, SchedulerStateTakesOnlyItsTwoNames) {
  const struct {
    const char* state;
    const char* status;
    const char* after;
  } cases[] = {
      {"PAUSED", "0", "PAUSED"}, {"", "-6", "PAUSED"},      {"pause", "-6", "PAUSED"},
      {"on", "-6", "PAUSED"},    {"Active", "0", "ACTIVE"}, {"paused ", "-6", "ACTIVE"},
      {"paused", "0", "PAUSED"}, {"aCTIVE", "0", "ACTIVE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string set =
        Post("SetSchedulerState", std::string("<m:state>") + c.state + "</m:state>");
    EXPECT_EQ(Status(set), c.status);
    const std::string query = Post("QuerySchedulerState");
    EXPECT_EQ(Status(query), "0");
    EXPECT_EQ(Member(query, "state"), c.after);
  }
}

TEST_F(ConfigurationHandlers, ActivityEventsFilterByTypeNameAndInstance) {
  csl::ProcessManager& index = csl::ProcessManager::instance();
  index.setActivityEvent(csl::kGlobalConfigUpdated, "", "");
  index.setActivityEvent(csl::kScheduleUpdated, "", "");
  index.setActivityEvent(csl::kJobConfigUpdated, "Nightly", "");
  index.setActivityEvent(csl::kJobConfigUpdated, "Other", "");
  index.setActivityEvent(csl::kJobConfigUpdated, "Other", "node2");
  const struct {
    const char* event;
    const char* object;
    const char* instance;
    const char* names;  // the answered events' type and name, in table order
  } cases[] = {
      {"", "", "",
       "GLOBAL_CONFIG_UPDATED: SCHEDULE_UPDATED: JOB_CONFIG_UPDATED:Nightly "
       "JOB_CONFIG_UPDATED:Other JOB_CONFIG_UPDATED:Other"},
      {"no_such_event", "", "node2", "JOB_CONFIG_UPDATED:Other"},
      {"Schedule_Updated", "", "", "SCHEDULE_UPDATED:"},
      {"job_config_updated", "", "",
       "JOB_CONFIG_UPDATED:Nightly JOB_CONFIG_UPDATED:Other JOB_CONFIG_UPDATED:Other"},
      {"job_config_updated", "Other", "", "JOB_CONFIG_UPDATED:Other"},
      {"job_config_updated", "Other", "node2", "JOB_CONFIG_UPDATED:Other"},
      {"", "Nightly", "", "JOB_CONFIG_UPDATED:Nightly"},
      {"update_available", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + "/" + c.object + "/" + c.instance);
    const std::string response = Post(
        "ActivityEvents",
        std::string("<m:eventFilter>") + c.event + "</m:eventFilter><m:objectFilter>" + c.object +
            "</m:objectFilter><m:instanceFilter>" + c.instance + "</m:instanceFilter>");
    EXPECT_EQ(Status(response), "0");
    const std::string names = ShellOutput(
        "xmllint --xpath \"//*[local-name()='events']\" " + response +
        " 2>/dev/null | /usr/bin/python3 -c \"import sys,re; print(' '.join("
        "re.search(r'event>([^<]*)<', e).group(1) + ':' + "
        "(re.search(r'name>([^<]*)<', e).group(1) if re.search(r'name>', e) else '') "
        "for e in re.findall(r'<[^>]*events>.*?</[^>]*events>', sys.stdin.read(), re.S)))\"");
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(ConfigurationHandlers, MissedAndFailedJobsComeFromTheLastRunFile) {
  config_testing::WriteGlobalFile(Config("Global.wyvc"), "");
  for (const char* job : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
    config_testing::WriteJobFile(Config(std::string(job) + ".wyvc"), {{"TASK_ID", job}});
  auto record = [](const std::string& name, const std::string& state) {
    return "SCHEDULE_COMMAND=Wyv backup " + name + "\nTASK_ID=1\nWORK_DIR=.\nTASK_NAME=" + name +
           "\nTOKEN=0\nPROCESS_ID=0\nSTART_TIME=15-Dec-2026 04:00:00 +0000\nADHOC=0\n"
           "SUCCESS_CODE=" +
           state + "\n";
  };
  platform::testing::Put(
      agent_.Info().getScheduleRunPath(),
      "# 'Schedule.Ran' generated by the Pelmar Scheduler.\n"
      "# *** Do NOT manually edit this file ***\n#\n#\n# Scheduler Daemon Last Run File\n"
      "# ------------------------------\n" +
          record("Alpha", "Missed") + record("Bravo", "Failed") + record("Charlie", "Failed") +
          record("Charlie", "Missed") + record("Delta", "Succeed") + record("echo", "Failed") +
          record("Ghost", "Missed"));
  const std::string response = Post("FindMissedOrFailedJobs", "<m:instance>any</m:instance>");
  EXPECT_EQ(Status(response), "0");
  auto names = [&](const std::string& list) {
    return ShellOutput("xmllint --xpath \"/*/*[local-name()='Body']/*/*[local-name()='" + list +
                       "']/*[local-name()='name']/text()\" " + response +
                       " 2>/dev/null | sort | paste -sd' '");
  };
  // A job both missed and failed counts as missed; names compare exactly.
  EXPECT_EQ(names("missedJobs"), "Alpha Charlie");
  EXPECT_EQ(names("failedJobs"), "Bravo");
}

TEST_F(ConfigurationHandlers, UpdateCheckReadsTheUpdateFile) {
  std::string response = Post("CheckForUpdate");
  EXPECT_EQ(Status(response), "0");
  EXPECT_EQ(Member(response, "is-available"), "false");

  // Present but unreadable as a summary: announced, with the load's status.
  std::filesystem::create_directories(Config("update.xml"));
  response = Post("CheckForUpdate");
  EXPECT_EQ(Status(response), "-24");
  EXPECT_EQ(Member(response, "is-available"), "true");

  // Damaged: the same answer, never an empty offer.
  std::filesystem::remove(Config("update.xml"));
  platform::testing::Put(Config("update.xml"), "<UpdateSummary><action>INST");
  response = Post("CheckForUpdate");
  EXPECT_EQ(Status(response), "-24");
  EXPECT_EQ(Member(response, "is-available"), "true");

  std::filesystem::remove(Config("update.xml"));
  platform::testing::Put(Config("update.xml"),
                         "<UpdateSummary "
                         "xmlns=\"urn:agent-management-data-structures\"><action>INSTALL</"
                         "action><identifier>kit-9</identifier>"
                         "<url>https://updates.example.org/kit-9</url></UpdateSummary>");
  response = Post("CheckForUpdate");
  EXPECT_EQ(Status(response), "0") << platform::testing::Slurp(response);
  EXPECT_EQ(Member(response, "is-available"), "true");
  EXPECT_EQ(XPath(response, "string(//*[local-name()='update-summary']/*[local-name()='url'])"),
            "https://updates.example.org/kit-9");
}

}  // namespace
}  // namespace vorm
