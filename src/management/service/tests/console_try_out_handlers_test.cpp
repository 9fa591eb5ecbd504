// The mail server test, the MAPI check, the data-source and live-browsing
// operations, the cluster virtual servers and forced notifications through
// the real service on 127.0.0.1: curl posts each request and xmllint reads
// the answer. The browsing components are recording fakes behind the agent
// interface; the mail server is the SMTP test peer with STARTTLS.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pair_texts.h"
#include "agent/process/mail_server_test.h"
#include "console/notify_queue.h"
#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/xml_text.h"
#include "jobsupport/testing/smtp_peer.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/tests/test_agent.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/exchange_libraries.h"
#include "plugins/host/testing/test_plugin_script.h"
#include "plugins/i18n_plugin_exception.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::TestAgent;
using service_testing::TestBrowsing;
using testing_smtp::SmtpPeer;
using testkit::Served;
using testkit::ShellOutput;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The message catalogue beside the test binary.
int ResolveProgramsDirectory(const std::string& name, std::string& value,
                             const std::string& defaultText) {
  value = name == "ClientProgramsDir" ? std::string(OSTRAVEL_BIN_DIR) : defaultText;
  return 1;
}

// The browsing components as recording fakes: each call is noted, and the
// answers are what the test sets.
class TryOutBrowsing : public TestBrowsing {
 public:
  class Api : public PluginApi {
   public:
    explicit Api(TryOutBrowsing& owner) : owner_(owner) {}
    void VerifyCredentials(const agentdata__Credentials& credentials, const agentdata__NamedList&,
                           vorm__VerifyDataSourceCredentialsResponse& response) override {
      owner_.Note("verify " + credentials.username);
      if (owner_.pluginFailure) owner_.pluginFailure();
      response.result.status = owner_.answer;
    }
    void GetLiveObjects(const std::string& queryType, const std::vector<agentdata__Pair>&,
                        const agentdata__Credentials* credentials,
                        vorm__getDataSourceLiveObjectsResponse& response) override {
      owner_.Note("live " + queryType + (credentials ? " with credentials" : ""));
      response.items.emplace_back();
      response.items.back().name = "db1";
      response.result.status = owner_.answer;
    }

   private:
    TryOutBrowsing& owner_;
  };
  class Browser : public LiveBrowser {
   public:
    explicit Browser(TryOutBrowsing& owner) : owner_(owner) {}
    int32_t BrowseLive(vorm__BrowseLiveObjectsResponse& response) override {
      owner_.Note("browse");
      response.rootId = "root";
      return owner_.answer;
    }

   private:
    TryOutBrowsing& owner_;
  };

  std::shared_ptr<PluginApi> CreatePluginApi(int32_t dataSource, AgentInfo&) override {
    Note("plug-in API " + std::to_string(dataSource));
    return std::make_shared<Api>(*this);
  }
  std::shared_ptr<LiveBrowser> CreateLiveBrowser(const agentdata__ObjectBrowseInfo&,
                                                 const std::string& name) override {
    Note("browser " + name);
    if (!giveBrowser) return nullptr;
    return std::make_shared<Browser>(*this);
  }
  int32_t GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                          vorm__LiveFeaturesResponse&) override {
    Note("features " + std::to_string(request.features.size()));
    return answer;
  }
  int32_t GetLiveOptions(int32_t optionName, std::vector<std::string>& items) override {
    Note("options " + std::to_string(optionName));
    items.push_back("a.flt");
    return answer;
  }
  int32_t TestMapiPermissions(AgentInfo&, const agentdata__Credentials& credentials,
                              std::vector<agentdata__Pair>& permissions) override {
    Note("permissions " + credentials.profile + " " + credentials.password);
    permissions.emplace_back();
    permissions.back().field = "PRIVILEGES";
    permissions.back().value = "true";
    return answer;
  }
  int32_t StartMapiVerification(AgentInfo&, int32_t verifyType,
                                const agentdata__Credentials& credentials,
                                int32_t& processId) override {
    Note("start " + std::to_string(verifyType) + " " + credentials.password);
    processId = 4711;
    return answer;
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }

  int32_t answer = 0;
  bool giveBrowser = true;
  std::function<void()> pluginFailure;

 private:
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The test agent with real agent information over the test's folder, a real
// notification queue and a switchable cluster flag.
class ConsoleAgent : public TestAgent {
 public:
  ConsoleAgent(const std::string& folder, BrowsingServices* browsing)
      : TestAgent(folder, browsing), info_(folder) {}
  AgentInfo& Info() override { return info_; }
  vorn::NotifyQueue& Notifications() override { return queue; }
  bool IsCluster() override { return cluster; }

  vorn::NotifyQueue queue;
  bool cluster = false;

 private:
  AgentInfo info_;
};

struct TryOutAnswer {
  std::string status;
  std::string params;  // messageParams joined by '|'
  std::string file;    // the response, for further queries
};

class ConsoleTryOutHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    resolver_ = new csl::testing::ScopedClientDirectoryResolver(&ResolveProgramsDirectory);
    pki_ = new testing_smtp::TestPki(testing_smtp::MakeTestPki(testing_smtp::MakeTempFolder()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(pki_->folder, ignored);
    delete pki_;
    delete resolver_;
  }

  TryOutAnswer Post(const std::string& op, const std::string& body) {
    return PostTo(server_->Serving(), op, body);
  }
  TryOutAnswer PostTo(testkit::ServingThread& server, const std::string& op,
                      const std::string& body) {
    const std::string request = folder_ / "request.xml";
    const std::string response = folder_ / ("response" + std::to_string(++posts_) + ".xml");
    std::ofstream(request, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><m:"
        << op
        << " xmlns:m=\"urn:pelmar-management\" xmlns:ad=\"urn:agent-management-data-structures\">"
        << body << "</m:" << op << "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    server.RunClient("curl -s -o " + response +
                     " -H 'Content-Type: text/xml; charset=utf-8' --data-binary @" + request + " " +
                     server.Url());
    const std::string result = "/*/*[local-name()='Body']/*/*[local-name()='result']";
    TryOutAnswer answer;
    answer.file = response;
    answer.status = Query(response, "string(" + result + "/*[local-name()='status'])");
    answer.params =
        ShellOutput("xmllint --xpath \"" + result + "/*[local-name()='messageParams']/text()\" " +
                    response + " 2>/dev/null | paste -sd'|'");
    return answer;
  }
  static std::string Query(const std::string& file, const std::string& expression) {
    return ShellOutput("xmllint --xpath \"" + expression + "\" " + file + " 2>/dev/null");
  }
  // The values of a response member's elements, joined by '|'.
  static std::string Values(const TryOutAnswer& answer, const std::string& path) {
    return ShellOutput("xmllint --xpath \"/*/*[local-name()='Body']/*/" + path + "/text()\" " +
                       answer.file + " 2>/dev/null | paste -sd'|'");
  }

  std::vector<std::unique_ptr<I18NMessage::Message>> Records() {
    std::vector<std::unique_ptr<I18NMessage::Message>> records;
    std::ifstream in(agent_.CallLog().Path());
    I18NMessage::MessageParser parser;
    for (std::string line; std::getline(in, line);) {
      records.emplace_back(parser.FromString(line.c_str()));
    }
    return records;
  }
  size_t RecordLines() {
    std::ifstream in(agent_.CallLog().Path());
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  void WriteGlobal(const std::string& body) {
    std::ofstream(folder_ / "Global.wyvc", std::ios::binary) << "WyvCVersion = 860\r\n\r\n" << body;
  }

  static testing_smtp::TestPki* pki_;
  static csl::testing::ScopedClientDirectoryResolver* resolver_;
  platform::testing::TempFolder folder_;
  TryOutBrowsing browsing_;
  ConsoleAgent agent_{folder_.path(), &browsing_};
  std::unique_ptr<Served<AgentService>> server_ = std::make_unique<Served<AgentService>>(agent_);
  int posts_ = 0;
};

testing_smtp::TestPki* ConsoleTryOutHandlers::pki_ = nullptr;
csl::testing::ScopedClientDirectoryResolver* ConsoleTryOutHandlers::resolver_ = nullptr;

// ---- mail server test ------------------------------------------------------

std::string MailRequest(const std::string& server, const std::vector<std::string>& recipients,
                        const std::string& port, const std::string& user, bool passwordChanged,
                        const std::string& password) {
  std::string body =
      "<m:server><ad:mailOnSuccess>false</ad:mailOnSuccess>"
      "<ad:mailOnFailure>true</ad:mailOnFailure>"
      "<ad:fromAddress>agent@example.test</ad:fromAddress>";
  for (const std::string& r : recipients) body += "<ad:recipients>" + r + "</ad:recipients>";
  body += "<ad:mailServerAddress>" + server + "</ad:mailServerAddress>";
  body +=
      "<ad:credentials><ad:method>password</ad:method><ad:consumer>smtp</ad:consumer>"
      "<ad:username>" +
      user + "</ad:username><ad:password>" + password + "</ad:password><ad:passwordChanged>" +
      (passwordChanged ? "true" : "false") + "</ad:passwordChanged></ad:credentials>";
  if (!port.empty()) {
    body += "<ad:customInfo objectId=\"pairlist\"><ad:xmlObject>" +
            csl::xmlEscapeText(PairListXmlText({{"MAILONERROR", "True"}, {"PORT", port}})) +
            "</ad:xmlObject></ad:customInfo>";
  }
  return body + "</m:server>";
}

TEST_F(ConsoleTryOutHandlers, MailServerTestOverStartTlsWritesOnlyAnEntryRecord) {
  SmtpPeer peer({"--starttls", "{dir}", "--cert", pki_->rightCert, "--key", pki_->rightKey,
                 "--user", "backup", "--password", "s3cret!"});
  const std::string port = std::to_string(peer.Port());
  agent_.mailTrust.caFile = pki_->caFile;
  const std::vector<std::string> two = {"ops@example.test", "backup@example.test"};

  TryOutAnswer answer =
      Post("MailServerTest", MailRequest("127.0.0.1", two, port, "backup", true, "s3cret!"));
  EXPECT_EQ(answer.status, "0");
  const std::string auth = peer.NextEvent();
  EXPECT_TRUE(Has(auth, "\"event\": \"auth\"") && Has(auth, "\"tls\": true") &&
              Has(auth, "\"ok\": true"))
      << auth;
  const std::string mail = peer.NextEvent();
  EXPECT_TRUE(Has(mail, "\"rcpt_tos\": [\"ops@example.test\", \"backup@example.test\"]")) << mail;

  // The handler's call log: an entry record per call, never an exit record.
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->GetNumber(), msg::kManagementCallStarted);
  EXPECT_EQ(records[0]->GetFunction(), "pelmar_managementService::MailServerTest");

  answer = Post("MailServerTest", MailRequest("127.0.0.1", {}, port, "backup", true, "s3cret!"));
  EXPECT_EQ(answer.status, "-6");
  EXPECT_EQ(answer.params, "recipients");
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(ConsoleTryOutHandlers, MailServerTestFailuresReachTheAnswer) {
  SmtpPeer peer({"--starttls", "{dir}", "--cert", pki_->untrustedCert, "--key", pki_->untrustedKey,
                 "--user", "backup", "--password", "s3cret!"});
  const std::string port = std::to_string(peer.Port());
  agent_.mailTrust.caFile = pki_->caFile;
  const std::vector<std::string> one = {"ops@example.test"};

  // Nobody listens after the peer has gone: take a port of a peer that ends.
  std::string closed;
  {
    SmtpPeer gone({});
    closed = std::to_string(gone.Port());
  }
  TryOutAnswer answer =
      Post("MailServerTest", MailRequest("127.0.0.1", one, closed, "backup", true, "x"));
  EXPECT_EQ(answer.status, "-245");
  EXPECT_EQ(answer.params, "127.0.0.1|" + closed);

  // A certificate no trusted CA vouches for: a connection error, and the
  // password never went out.
  answer = Post("MailServerTest", MailRequest("127.0.0.1", one, port, "backup", true, "s3cret!"));
  EXPECT_EQ(answer.status, "-245");
  EXPECT_EQ(answer.params, "127.0.0.1|" + port);
  for (std::string event = peer.NextEvent(1000); !event.empty(); event = peer.NextEvent(1000)) {
    EXPECT_FALSE(Has(event, "\"event\": \"auth\"")) << event;
  }
}

TEST_F(ConsoleTryOutHandlers, MailServerTestKeepsTheStoredPasswordForTheStoredServer) {
  SmtpPeer peer({"--starttls", "{dir}", "--cert", pki_->rightCert, "--key", pki_->rightKey,
                 "--user", "backup", "--password", "s3cret!"});
  const std::string port = std::to_string(peer.Port());
  agent_.mailTrust.caFile = pki_->caFile;
  const std::vector<std::string> one = {"ops@example.test"};
  struct Case {
    const char* storedServer;
    bool logsIn;
  } cases[] = {{"mail.example.test", false}, {"127.0.0.1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedServer);
    WriteGlobal(std::string("Notification {\r\n  Password = s3cret!\r\n  SMTP_Server = ") +
                c.storedServer + "\r\n  SMTP_Server_Port = " + port +
                "\r\n  UserName = backup\r\n}\r\n");
    const TryOutAnswer answer =
        Post("MailServerTest", MailRequest("127.0.0.1", one, port, "backup", false, ""));
    EXPECT_EQ(answer.status, "0");
    std::string event = peer.NextEvent();
    if (c.logsIn) {
      EXPECT_TRUE(Has(event, "\"event\": \"auth\"") && Has(event, "\"ok\": true")) << event;
      event = peer.NextEvent();
      EXPECT_TRUE(Has(event, "\"login\": \"backup\"")) << event;
    } else {
      // No AUTH at all: the next event is the message itself.
      EXPECT_TRUE(Has(event, "\"event\": \"mail\"") && Has(event, "\"login\": null")) << event;
    }
  }
}

// ---- MAPI check ------------------------------------------------------------

std::string MapiRequest(const std::string& type, const std::string& consumer,
                        const std::string& profile, bool passwordChanged,
                        const std::string& password) {
  return "<m:options><ad:verifyType>" + type +
         "</ad:verifyType><ad:credentials><ad:method>password</ad:method><ad:consumer>" + consumer +
         "</ad:consumer><ad:username>exadmin</ad:username><ad:password>" + password +
         "</ad:password><ad:passwordChanged>" + (passwordChanged ? "true" : "false") +
         "</ad:passwordChanged><ad:profile>" + profile +
         "</ad:profile></ad:credentials></m:options>";
}

class ExchangeLibraryFolder {
 public:
  explicit ExchangeLibraryFolder(const std::string& folder) {
    releaseExchangeLibraries();
    setExchangeLibraryFolder(folder);
  }
  ~ExchangeLibraryFolder() {
    releaseExchangeLibraries();
    setExchangeLibraryFolder("");
  }
};

TEST_F(ConsoleTryOutHandlers, MapiVerifyWithoutTheExchangeLibrariesAnswersNotInstalled) {
  ExchangeLibraryFolder none(folder_.path());
  const TryOutAnswer answer =
      Post("MAPIVerify", MapiRequest("profile", "local_system", "p", true, "x"));
  EXPECT_EQ(answer.status, "-10003");
  EXPECT_EQ(answer.params, "");
  EXPECT_TRUE(browsing_.Calls().empty());
  // Plain-text entry and exit lines.
  std::ifstream in(agent_.CallLog().Path());
  std::string entry, exit;
  std::getline(in, entry);
  std::getline(in, exit);
  EXPECT_TRUE(Has(entry, "pelmar_managementService::MAPIVerify: Start")) << entry;
  EXPECT_TRUE(Has(exit, "pelmar_managementService::MAPIVerify: DATA_SOURCE_NOT_INSTALLED")) << exit;
}

TEST_F(ConsoleTryOutHandlers, MapiVerifyChecksAndPasswordsWithTheExchangeLibraries) {
  ExchangeLibraryFolder fakes(OSTRAVEL_BIN_DIR);
  // The stored MAPI slot: the password goes only with its own profile.
  WriteGlobal(
      "Plugin0 {\r\n  Code = EXCHMAPI\r\n  Account = exadmin\r\n  Password = stored!\r\n"
      "  Profile = Backup Profile\r\n}\r\n");
  struct Case {
    const char* name;
    std::string request;
    int32_t fakeAnswer;
    const char* status;
    const char* params;
    std::vector<std::string> calls;
    const char* processId;   // as answered, "" when absent
    const char* permission;  // the field of the first permission pair
  } cases[] = {
      {"another consumer",
       MapiRequest("profile", "sql_server", "Backup Profile", true, "x"),
       0,
       "-251",
       "sql_server",
       {},
       "0",
       ""},
      {"unknown verify type",
       MapiRequest("deep", "local_system", "Backup Profile", true, "x"),
       0,
       "-502",
       "",
       {},
       "0",
       ""},
      {"stored password for its profile",
       MapiRequest("profile", "local_system", "Backup Profile", false, ""),
       0,
       "0",
       "",
       {"permissions Backup Profile stored!"},
       "0",
       "PRIVILEGES"},
      {"another profile must bring its own password",
       MapiRequest("full", "local_system", "Other Profile", false, ""),
       0,
       "-252",
       "",
       {},
       "0",
       ""},
      {"the request's password",
       MapiRequest("full", "local_system", "Other", true, "given"),
       0,
       "0",
       "",
       {"start 2 given"},
       "4711",
       ""},
      {"a failing check",
       MapiRequest("quick", "local_system", "Other", true, "given"),
       -10004,
       "-10004",
       "",
       {"start 1 given"},
       "4711",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browsing_.answer = c.fakeAnswer;
    const TryOutAnswer answer = Post("MAPIVerify", c.request);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.params, c.params);
    EXPECT_EQ(browsing_.Calls(), c.calls);
    EXPECT_EQ(Values(answer, "*[local-name()='processId']"), c.processId);
    EXPECT_EQ(Values(answer, "*[local-name()='permissions'][1]/*[local-name()='field']"),
              c.permission);
  }
}

// ---- data sources and live browsing -----------------------------------------

TEST_F(ConsoleTryOutHandlers, DataSourceDetailsAnswerEachKnownNameInRequestOrder) {
  const TryOutAnswer answer = Post("getDataSourceDetails",
                                   "<m:names>sql_server</m:names><m:names>no_such_source</m:names>"
                                   "<m:names>SQL_SERVER</m:names>");
  EXPECT_EQ(answer.status, "0");
  const std::string names = Values(answer, "*[local-name()='sources']/*[local-name()='name']");
  EXPECT_EQ(names, "SQL_SERVER|SQL_SERVER") << names;
}

TEST_F(ConsoleTryOutHandlers, CredentialsAndLiveObjectsGoToTheDataSourcesPlugin) {
  plugins_host_testing::ScopedPluginHost host;
  WriteGlobal("Plugin0 {\r\n  Code = SQLSERVER_70\r\n}\r\n");
  const std::string credentials =
      "<m:credentials><ad:method>password</ad:method><ad:username>sa</ad:username>"
      "<ad:passwordChanged>true</ad:passwordChanged></m:credentials>";
  const std::string verify = credentials + "<m:options><ad:field>x</ad:field></m:options>";
  struct Case {
    const char* name;
    const char* op;
    std::string body;
    const char* status;
    const char* params;
    size_t calls;
  } cases[] = {
      {"unknown name", "VerifyDataSourceCredentials",
       "<m:dataSourceName>nosuch</m:dataSourceName>" + verify, "-10000", "nosuch", 0},
      {"plug-in not configured", "VerifyDataSourceCredentials",
       "<m:dataSourceName>oracle</m:dataSourceName>" + verify, "-10003", "ORACLE", 0},
      {"no plug-in at all", "getDataSourceLiveObjects",
       "<m:dataSourceName>local_file</m:dataSourceName><m:queryType>q</m:queryType>", "-10003",
       "LOCAL_FILE", 0},
      {"credential test", "VerifyDataSourceCredentials",
       "<m:dataSourceName>sql_server</m:dataSourceName>" + verify, "-252", "", 2},
      {"live objects", "getDataSourceLiveObjects",
       "<m:dataSourceName>sql_server</m:dataSourceName><m:queryType>databases</m:queryType>",
       "-252", "", 2},
  };
  browsing_.answer = -252;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TryOutAnswer answer = Post(c.op, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.params, c.params);
    const std::vector<std::string> calls = browsing_.Calls();
    EXPECT_EQ(calls.size(), c.calls);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0], "plug-in API 9");
    }
  }

  // A plug-in's own failure: its message is logged and the answer is -1.
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  browsing_.pluginFailure = [] {
    throw Plugins::I18NPluginException(I18NMessage::Message(msg::kText, "sql refused"));
  };
  const TryOutAnswer answer = Post("VerifyDataSourceCredentials",
                                   "<m:dataSourceName>sql_server</m:dataSourceName>" + verify);
  EXPECT_EQ(answer.status, "-1");
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_TRUE(Has(logger.texts[0], "sql refused")) << logger.texts[0];
}

TEST_F(ConsoleTryOutHandlers, LiveBrowsingFeaturesAndOptions) {
  const std::string browser = "<m:browser><ad:search>false</ad:search></m:browser>";
  browsing_.answer = 0;
  TryOutAnswer answer =
      Post("BrowseLiveObjects", browser + "<m:dataSourceName>vsphere</m:dataSourceName>");
  EXPECT_EQ(answer.status, "0");
  EXPECT_EQ(Values(answer, "*[local-name()='rootId']"), "root");
  EXPECT_EQ(browsing_.Calls(), (std::vector<std::string>{"browser vsphere", "browse"}));

  // Only vSphere's browser browses live objects.
  answer = Post("BrowseLiveObjects", browser + "<m:dataSourceName>local_file</m:dataSourceName>");
  EXPECT_EQ(answer.status, "-2");
  EXPECT_EQ(browsing_.Calls(), std::vector<std::string>{"browser local_file"});

  browsing_.giveBrowser = false;
  answer = Post("BrowseLiveObjects", browser + "<m:dataSourceName>vsphere</m:dataSourceName>");
  EXPECT_EQ(answer.status, "-1");
  browsing_.Calls();

  browsing_.answer = -8;
  answer = Post("getLiveOptions", "<m:featureName>no_such_option</m:featureName>");
  EXPECT_EQ(answer.status, "-8");
  EXPECT_EQ(browsing_.Calls(), std::vector<std::string>{"options 4"});
  browsing_.answer = 0;
  answer = Post("getLiveOptions", "<m:featureName>COMMON_FILTERS</m:featureName>");
  EXPECT_EQ(answer.status, "0");
  EXPECT_EQ(Values(answer, "*[local-name()='items']"), "a.flt");
  EXPECT_EQ(browsing_.Calls(), std::vector<std::string>{"options 1"});

  answer = Post("GetLiveFeatures",
                "<m:request><m:features>live_feature_cbfs_mount</m:features>"
                "<m:features>live_feature_cbfs_mount</m:features></m:request>");
  EXPECT_EQ(answer.status, "0");
  EXPECT_EQ(browsing_.Calls(), std::vector<std::string>{"features 2"});
}

TEST_F(ConsoleTryOutHandlers, TheNotAvailableBindingAnswersItsStatus) {
  platform::testing::TempFolder other;
  TestBrowsing unbound;
  ConsoleAgent agent(other.path(), &unbound);
  Served<AgentService> server(agent);
  struct Case {
    const char* op;
    const char* body;
  } cases[] = {
      {"GetLiveFeatures", "<m:request><m:features>x</m:features></m:request>"},
      {"getLiveOptions", "<m:featureName>system_state</m:featureName>"},
      {"BrowseLiveObjects", "<m:browser/><m:dataSourceName>vsphere</m:dataSourceName>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const TryOutAnswer answer = PostTo(server.Serving(), c.op, c.body);
    EXPECT_EQ(answer.status, "-7");
  }
}

// ---- cluster virtual servers and forced notifications -----------------------

TEST_F(ConsoleTryOutHandlers, ForceNotifyQueuesTheCallTypeAndItsParameters) {
  struct Case {
    const char* body;
    int32_t type;
    std::vector<std::string> parameters;
  } cases[] = {
      {"<m:callType>SET_ONLINE</m:callType>", 10, {}},
      {"<m:callType>job_status</m:callType><m:parameters>job1</m:parameters>"
       "<m:parameters>job2</m:parameters>",
       6,
       {"job1", "job2"}},
      {"<m:callType>wake_up</m:callType>", 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const TryOutAnswer answer = Post("forceNotify", c.body);
    EXPECT_EQ(answer.status, "0");
    const std::shared_ptr<vorn::NotifyRequest> queued = agent_.queue.pop();
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->type, c.type);
    EXPECT_EQ(queued->parameters, c.parameters);
    EXPECT_EQ(agent_.queue.pop(), nullptr);
  }
}

TEST_F(ConsoleTryOutHandlers, CreateVirtualServerIsRefusedWhileTheFlagIsNotSet) {
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  const TryOutAnswer answer =
      Post("createVirtualServer",
           "<m:vs><ad:systemName>VS1</ad:systemName><ad:location>F:</ad:location>"
           "<ad:agentId>a1</ad:agentId></m:vs>");
  EXPECT_EQ(answer.status, "-2");
  EXPECT_EQ(answer.params, "");
  EXPECT_EQ(Query(answer.file, "count(//*[local-name()='certificate'])"), "0");
  EXPECT_EQ(csl::testing::LoggedNumbers(logger), "10408 ");
  ASSERT_EQ(logger.severities.size(), 1u);
  EXPECT_EQ(logger.severities[0], 3);
  // No configuration was written anywhere.
  EXPECT_EQ(ShellOutput("find " + folder_.path() + " -name pelmar.cfg -o -name Orvanta_Shared"),
            "");
  EXPECT_EQ(Records().size(), 2u);

  // With the flag set the routine decides: a location that is no drive of a
  // virtual server this node owns is refused, and no key material answers.
  agent_.cluster = true;
  const TryOutAnswer refused = Post("createVirtualServer",
                                    "<m:vs><ad:systemName>VS1</ad:systemName><ad:location>..\\..\\x"
                                    "</ad:location><ad:agentId>a1</ad:agentId></m:vs>");
  EXPECT_EQ(refused.status, "-6");
  EXPECT_EQ(refused.params, "location");
  EXPECT_EQ(Query(refused.file, "count(//*[local-name()='authKey'])"), "0");
  EXPECT_EQ(csl::testing::LoggedNumbers(logger), "10408 ");
}

TEST_F(ConsoleTryOutHandlers, AvailableVirtualServersOutsideAClusterListsNone) {
  for (const char* filter : {"all", "registered", "no_such_state"}) {
    SCOPED_TRACE(filter);
    const TryOutAnswer answer =
        Post("availableVirtualServers", std::string("<m:filter>") + filter + "</m:filter>");
    EXPECT_EQ(answer.status, "0");
    EXPECT_EQ(Query(answer.file, "count(//*[local-name()='servers'])"), "0");
  }
}

}  // namespace
}  // namespace vorm
