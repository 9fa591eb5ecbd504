#pragma once
// The console's mail server test: one message to the recipients of
// notification settings that are not saved yet.
#include <string>

class agentdata__NotificationSettings;

namespace vorm {

class AgentInfo;

// How the mail server's certificate is checked, and whether a log-in may go
// in clear text: the job mail's settings ("Notification"/"MailServerCAFile",
// "AllowUnverifiedMailServer", "AllowClearTextMailServerLogin").
struct MailServerTrust {
  std::string caFile;
  bool allowUnverified = false;
  bool allowClearTextLogin = false;
};

// Connects, logs in and sends; returns on success and throws
// PelmarException otherwise: -15 (the stored password is needed and
// "Global.wyvc" cannot be read), -6 (a missing server or recipient, or a
// text that holds a line break), -17 (no ANSI form), -245 (no connection)
// or -247 (log-in or sending failed). The stored password is used only for
// the stored server, user name and port. Nothing is stored.
void sendTestMail(const AgentInfo& agentInfo, const agentdata__NotificationSettings& settings,
                  const MailServerTrust& trust);

}  // namespace vorm
