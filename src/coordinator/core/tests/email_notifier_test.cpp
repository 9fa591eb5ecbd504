#include "coordinator/core/email_notifier.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "coordinator/core/email_notify.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "csl/severity.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/recorders.h"
#include "platform/data_protection.h"

namespace {

using agent::coordinator::EmailNotifier;
using agent::coordinator::EmailNotify;
using agent::coordinator::KeptMailPasswordNotice;

struct Sections : patterns::ConfigurationInterface {
  void Attach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  void Detach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  patterns::EnumeratorPtr<const std::string> GetSectionNames() override { return nullptr; }
  bool ReadSection(const std::string& name, patterns::PropertySetInterface& section) override {
    auto found = sections.find(name);
    if (found == sections.end()) return false;
    patterns::CopyProperties(*found->second, section);
    return true;
  }
  void WriteSection(const std::string&, const patterns::PropertyReaderInterface&) override {}
  patterns::InMemoryPropertySet& Section(const std::string& name) {
    auto& s = sections[name];
    if (!s) s = std::make_shared<patterns::InMemoryPropertySet>();
    return *s;
  }
  std::map<std::string, std::shared_ptr<patterns::InMemoryPropertySet>> sections;
};

struct Traces : patterns::TraceWriterInterface {
  void Trace(int level, const std::string& text) override {
    lines.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> lines;
};

struct Mails : agent::coordinator::EmailNotifyInterface {
  bool send(const std::string&, const std::string&) override { return true; }
  void notifyJob(std::int32_t result, const std::string& kind, const std::string& planName,
                 const agent::coordinator::JobMailCounters& counters, const isotime&,
                 const agent::coordinator::AgentIdentity& identity) override {
    jobs.push_back(std::to_string(result) + " " + kind + " [" + planName + "] e" +
                   std::to_string(counters.Count(0)) + " w" + std::to_string(counters.Count(1)) +
                   " " + identity.agentName);
  }
  void notifyDisaster() override {}
  std::vector<std::string> jobs;
};

using Counting = patterns::testing::RecordingStrategy;

class EmailNotifierTest : public ::testing::Test {
 protected:
  EmailNotifierTest() {
    patterns::WriteString(configuration_.Section("Identity"), "AgentName", "hv-agent");
  }
  std::shared_ptr<patterns::PropertyReaderInterface> Task(const std::string& id) {
    auto found = tasks_.find(id);
    return found == tasks_.end() ? nullptr : found->second;
  }
  std::string Run(agent::testing::FakeOperation& op, agent::OperationState state, int errors,
                  int warnings) {
    notifier_.started(op);
    for (int i = 0; i < errors; ++i)
      notifier_.notify(op, "vm-" + std::to_string(i), agent::ObjectBusy);
    notifier_.notify(op, "", agent::ObjectBusy);  // no object: not counted
    op.status.numberOfWarnings = static_cast<std::uint32_t>(warnings);
    agent::OperationStatus final;
    final.operationState = state;
    notifier_.completed(op, final, "");
    return mails_.jobs.empty() ? "" : mails_.jobs.back();
  }

  Sections configuration_;
  Traces trace_;
  Mails mails_;
  Counting strategy_;
  std::map<std::string, std::shared_ptr<patterns::InMemoryPropertySet>> tasks_;
  EmailNotifier notifier_{agent::coordinator::ownBackupPlanId,
                          trace_,
                          strategy_,
                          configuration_,
                          mails_,
                          [this](const std::string& id) { return Task(id); }};
};

TEST_F(EmailNotifierTest, ResultsFromStateAndCounts) {
  auto task = std::make_shared<patterns::InMemoryPropertySet>();
  patterns::WriteString(*task, "BACKUP_PLAN_ID", "plan-9");
  tasks_["BACKUP 1"] = task;
  agent::testing::FakeOperation backup("BACKUP 1");
  EXPECT_EQ(Run(backup, agent::COMPLETE, 3, 0), "2 BACKUP [plan-9] e3 w0 hv-agent");
  EXPECT_EQ(Run(backup, agent::COMPLETE, 0, 0), "0 BACKUP [plan-9] e0 w0 hv-agent");
  EXPECT_EQ(Run(backup, agent::COMPLETE, 0, 2), "2 BACKUP [plan-9] e0 w2 hv-agent");
  patterns::WriteString(*task, "BackupPlanName", "Nightly");
  EXPECT_EQ(Run(backup, agent::CANCELLED, 0, 0), "1 BACKUP [Nightly] e0 w0 hv-agent");
  EXPECT_EQ(Run(backup, agent::DEFERRED, 0, 0), "2 BACKUP [Nightly] e0 w0 hv-agent");
  EXPECT_EQ(Run(backup, agent::makeFailureState(agent::NetworkFailure), 0, 0),
            "3 BACKUP [Nightly] e0 w0 hv-agent");
  agent::testing::FakeOperation restore("RESTORE 1", agent::RESTORE);
  EXPECT_EQ(Run(restore, agent::COMPLETE, 0, 0), "0 RESTORE [] e0 w0 hv-agent");
}

TEST_F(EmailNotifierTest, UnmappedStateAndUnknownOperationSendNothing) {
  agent::testing::FakeOperation op("BACKUP 5");
  EXPECT_EQ(Run(op, agent::RUNNING, 0, 0), "");
  EXPECT_EQ(trace_.lines.back(), "0 Unknown WorkerOperationResult [RUNNING]\n");
  agent::OperationStatus final;
  final.operationState = agent::COMPLETE;
  notifier_.completed(op, final, "");  // its record is gone
  EXPECT_EQ(trace_.lines.back(), "0 Operation BACKUP 5 cannot be found\n");
  EXPECT_TRUE(mails_.jobs.empty());
}

TEST(EmailNotify, SettingsValidation) {
  struct Case {
    std::function<void(Sections&)> fill;
    bool valid;
    std::string trace;
  };
  auto base = [](Sections& c) {
    auto& n = c.Section("Notification");
    patterns::WriteBool(n, "MailOnError", true);
    const std::vector<std::string> recipients{"a@x", "b@y"};
    n.Set("Recipients", patterns::PropertyValue(recipients.data(), recipients.size()));
    patterns::WriteString(n, "MailServerAddress", "smtp.example.test");
    patterns::WriteInteger(n, "MailServerPort", 587);
  };
  const Case cases[] = {
      {[](Sections&) {}, false, ""},
      {base, true, ""},
      {[&](Sections& c) {
         base(c);
         c.Section("Notification").Set("Recipients", patterns::PropertyValue());
       },
       false, "3 No e-mail recipients specified"},
      {[&](Sections& c) {
         base(c);
         patterns::WriteInteger(c.Section("Notification"), "MailServerPort", -1);
       },
       false, "3 Invalid SMTP port number -1"},
      {[&](Sections& c) {
         base(c);
         patterns::WriteString(c.Section("Notification"), "MailServerAddress", "");
       },
       false, "3 No smtp server information"},
  };
  for (const Case& c : cases) {
    Sections configuration;
    Traces trace;
    c.fill(configuration);
    patterns::testing::RecordingXLog log;
    KeptMailPasswordNotice notice(log);
    EmailNotify notify(trace, configuration, notice);
    NotificationMailSettings settings;
    EXPECT_EQ(notify.ReadMailSettings(settings), c.valid) << c.trace;
    EXPECT_EQ(trace.lines.empty() ? "" : trace.lines.front(), c.trace);
    if (c.valid) {
      EXPECT_EQ(settings.recipients, "a@x,b@y");
      EXPECT_EQ(settings.port, 587);
      EXPECT_EQ(settings.caFile, "");
      EXPECT_FALSE(settings.allowUnverifiedServer);
      EXPECT_FALSE(settings.allowClearTextLogin);
    }
  }
  // The verification settings reach the mail transport's settings.
  Sections configuration;
  Traces trace;
  base(configuration);
  patterns::WriteString(configuration.Section("Notification"), "MailServerCAFile",
                        "/etc/mail-ca.pem");
  patterns::WriteBool(configuration.Section("Notification"), "AllowUnverifiedMailServer", true);
  patterns::WriteBool(configuration.Section("Notification"), "AllowClearTextMailServerLogin", true);
  patterns::testing::RecordingXLog log;
  KeptMailPasswordNotice notice(log);
  EmailNotify notify(trace, configuration, notice);
  NotificationMailSettings settings;
  ASSERT_TRUE(notify.ReadMailSettings(settings));
  EXPECT_EQ(settings.caFile, "/etc/mail-ca.pem");
  EXPECT_TRUE(settings.allowUnverifiedServer);
  EXPECT_TRUE(settings.allowClearTextLogin);
}

// A mail log-in stored under another machine key is not tried without its
// password: no job or disaster mail goes out, and the main log says whose
// password and which key folder once, again only after the settings
// change; with mail off nothing is looked at.
TEST(EmailNotify, AKeptPasswordSendsNothingAndIsSaidOnce) {
  Sections configuration;
  auto& n = configuration.Section("Notification");
  patterns::WriteBool(n, "MailOnError", true);
  const std::vector<std::string> recipients{"a@x"};
  n.Set("Recipients", patterns::PropertyValue(recipients.data(), recipients.size()));
  patterns::WriteString(n, "MailServerAddress", "smtp.example.test");
  patterns::WriteInteger(n, "MailServerPort", 587);
  auto credentials = std::make_shared<patterns::InMemoryPropertySet>();
  patterns::WriteString(*credentials, "UserName", "mailer");
  credentials->Set("Password",
                   patterns::PropertyValue::KeptSecret({patterns::SecureString("stored-blob")}));
  patterns::WritePropertySet(n, "Credentials", std::move(credentials));
  Traces trace;
  patterns::testing::RecordingXLog log;
  KeptMailPasswordNotice notice(log);
  // The job mail's and the disaster mail's senders share the process's notice.
  EmailNotify jobs(trace, configuration, notice);
  EmailNotify disaster(trace, configuration, notice);
  auto attempt = [&] {
    NotificationMailSettings settings;
    EXPECT_FALSE(jobs.ReadMailSettings(settings));
    EXPECT_FALSE(disaster.send("subject", "body"));
    EXPECT_FALSE(jobs.send("subject", "body"));
  };
  attempt();
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[0].GetSeverity(), csl::kSeverityError);
  EXPECT_EQ(log.messages[0].GetParameters().at(0).GetText(),
            "No job or disaster mail is sent while the mail server log-in's password cannot be "
            "deciphered:");
  const std::string said = log.messages[1].GetParameters().at(0).GetText();
  EXPECT_EQ(said.rfind("The password of the mail server log-in 'mailer' was stored under another "
                       "machine key",
                       0),
            0u)
      << said;
  EXPECT_NE(said.find("'" + platform::DataProtection::Machine().KeyFolder() + "'"),
            std::string::npos)
      << said;
  EXPECT_TRUE(trace.lines.empty());

  patterns::WriteString(n, "MailServerAddress", "smtp2.example.test");
  attempt();
  EXPECT_EQ(log.messages.size(), 4u);

  patterns::WriteBool(n, "MailOnError", false);
  attempt();
  EXPECT_EQ(log.messages.size(), 4u);
  EXPECT_TRUE(trace.lines.empty());
}

}  // namespace
