#include "agent/process/mail_server_test.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/task_data_values.h"
#include "agent/config/token_list.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "formats/task_data.h"
#include "jobsupport/job_notification_mail.h"
#include "jobsupport/smtp_transport.h"
#include "ovccl/encoding.h"
#include "soapH.h"

namespace mail_server_test_detail {

constexpr int kDefaultPort = 25;
constexpr char kAgentVersion[] = "8.60.8791";
constexpr int kPairListCode = 0;
// "Global.wyvc": the stored server, user name, password and port.
constexpr int kStoredServerKey = 601;
constexpr int kStoredUserKey = 606;
constexpr int kStoredPasswordKey = 607;
constexpr int kStoredPortKey = 609;

// The transport takes the credentials before it connects, so that a server
// offering STARTTLS is switched to TLS before they cross the connection.
class TestMailTransport : public mail::SMTPTransport {
 public:
  void setCredentials(const std::string& userName, const std::string& password) {
    m_userName = userName;
    m_password = password;
  }
};

std::string HostName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  return buffer;
}

std::string Ansi(const std::string& text) {
  try {
    return ovccl::Encoding{false, 0}.fromUTF8(text);
  } catch (const std::runtime_error&) {
    throw vorm::PelmarException(-17);
  }
}

int StoredPort(const VTaskData& data) {
  const int port = std::atoi(vorm::TaskDataText(data, kStoredPortKey).c_str());
  return port == 0 ? kDefaultPort : port;
}

}  // namespace mail_server_test_detail

namespace vorm {

void sendTestMail(const AgentInfo& agentInfo, const agentdata__NotificationSettings& settings,
                  const MailServerTrust& trust) {
  using namespace mail_server_test_detail;
  std::string portText;
  int port = 0;
  for (const agentdata__CustomObject& object : settings.customInfo) {
    if (object.objectIdCode != kPairListCode) continue;
    PairTexts pairs;
    PairListFromXmlText(object.xmlObject, pairs);
    const PairNameMatcher matcher("PORT", true);
    for (const auto& [field, value] : pairs) {
      if (!matcher.nameMatches(agentdata__Pair(field, value))) continue;
      portText = value;
      port = std::atoi(value.c_str());
      break;
    }
  }
  if (port == 0) {
    port = kDefaultPort;
    portText = std::to_string(kDefaultPort);
  }

  const std::string& userName = settings.credentials.username;
  std::string password = settings.credentials.password;
  if (!settings.credentials.passwordChanged) {
    // The stored password goes only to the server it was stored for.
    std::unique_ptr<VTaskData> global = agentInfo.loadGlobalConfiguration();
    if (settings.mailServerAddress == TaskDataText(*global, kStoredServerKey) &&
        userName == TaskDataText(*global, kStoredUserKey) && port == StoredPort(*global))
      global->GetEncryptedValue(kStoredPasswordKey, password);
  }

  const std::string recipients = TokenList(",").assign(settings.recipients).join(false);
  if (settings.mailServerAddress.empty()) throw PelmarException(-6, "mail server address");
  if (settings.recipients.empty()) throw PelmarException(-6, "recipients");
  // These texts become SMTP command lines: a line break would add commands.
  CheckTaskDataText(settings.mailServerAddress, "mail server address");
  CheckTaskDataText(recipients, "recipients");
  CheckTaskDataText(settings.fromAddress, "fromAddress");
  CheckTaskDataText(userName, "username");
  const std::string server = Ansi(settings.mailServerAddress);
  const std::string ansiPassword = Ansi(password);
  const std::string from = Ansi(settings.fromAddress);
  const std::string ansiRecipients = Ansi(recipients);

  mail::SMTPMessage message;
  message.setRecipients(ansiRecipients);
  message.setFrom(from);
  message.setSubject(translatedText(I18NMessage::Message(msg::kMailServerTestSubject)));
  message.setBody(translatedText(
      I18NMessage::Message(msg::kMailServerTestBody, HostName(), std::string(kAgentVersion))));

  TestMailTransport transport;
  transport.enableLogging()
      .setCaFile(trust.caFile)
      .setVerifyServer(!trust.allowUnverified)
      .setAllowClearTextLogin(trust.allowClearTextLogin);
  transport.setCredentials(userName, ansiPassword);
  bool connected = false;
  try {
    connected = transport.connect(server, port, agentInfo.getGlobalConfigPath());
  } catch (const mail::SMTPTransport::SMTPError&) {
    connected = false;
  }
  if (!connected)
    throw PelmarException(-245, std::vector<std::string>{settings.mailServerAddress, portText});
  bool sent = false;
  try {
    sent = transport.authenticate(userName, ansiPassword) && transport.sendMail(message);
  } catch (const mail::SMTPTransport::SMTPError&) {
    sent = false;
  }
  transport.disconnect();
  if (!sent)
    throw PelmarException(-247,
                          std::vector<std::string>{settings.mailServerAddress, portText, userName});
}

}  // namespace vorm
