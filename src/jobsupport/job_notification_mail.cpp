#include "jobsupport/job_notification_mail.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "csl/facility.h"
#include "csl/i18n_translator.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "jobsupport/smtp_transport.h"

namespace {

std::string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool anySwitch(const NotificationMailSettings& s) {
  return s.mailOnFailure || s.mailOnError || s.mailOnSuccess;
}

// The "AgentName" value of the task data (first 255 characters). No task-data
// layer exists yet, so there is none and the computer's name is used.
std::string taskDataAgentName() { return std::string(); }

// The name the agent line shows: the one given, else the task data's, else
// the computer's.
std::string agentLineName(const std::string& given) {
  if (!given.empty()) return given;
  const std::string fromTaskData = taskDataAgentName();
  return fromTaskData.empty() ? computerName() : fromTaskData.substr(0, 255);
}

}  // namespace

std::string translatedText(const I18NMessage::Message& message) {
  int number = 0;
  int severity = 0;
  std::string text;
  I18NTranslation::defaultStringTranslator().TranslateString(message.Serialize(), number, severity,
                                                             text);
  return text;
}

bool sendSettingsMail(const NotificationMailSettings& settings, const std::string& subject,
                      const std::string& body) {
  mail::SMTPMessage message;
  message.setRecipients(settings.recipients);
  message.setFrom(settings.fromAddress);
  message.setSubject(subject);
  message.setBody(body);
  mail::SMTPTransport transport;
  transport.enableLogging()
      .setEsmtp(settings.enableESMTP)
      .setTracePackets(settings.trace)
      .setPreferredAuthentications(settings.smtpAuth)
      .setCaFile(settings.caFile)
      .setVerifyServer(!settings.allowUnverifiedServer)
      .setAllowClearTextLogin(settings.allowClearTextLogin);
  return transport.sendMessage(message, settings.smtpServer, settings.userName, settings.password,
                               settings.port);
}

int statisticsToMessages(const JobStatistics& statistics, const std::string& facility,
                         std::vector<I18NMessage::Message>* out) {
  if (out == nullptr) return 0;
  for (std::size_t i = 0; i < JobStatistics::kSlots; ++i) {
    if (statistics.messageNumbers[i] <= 0) continue;
    out->emplace_back(
        statistics.messageNumbers[i], facility, 1,
        I18NMessage::Parameter(static_cast<unsigned long long>(statistics.counters[i])));
  }
  return static_cast<int>(out->size());
}

std::string formatElapsedTime(std::uint32_t seconds) {
  const unsigned long days = seconds / 86400;
  const unsigned long hours = seconds / 3600 % 24;
  const unsigned long minutes = seconds / 60 % 60;
  const unsigned long secs = seconds % 60;
  char text[64];
  if (days > 0) {
    std::snprintf(text, sizeof text, "%lu %02lu:%02lu:%02lu", days, hours, minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%02lu:%02lu:%02lu", hours, minutes, secs);
  }
  return text;
}

bool notify_sendmail(const NotificationMailSettings& settings, int completionKind,
                     const std::string& jobKind, const std::string& jobName,
                     const JobStatistics& statistics, const isotime& startTime,
                     const std::string& extraText, const std::string& bracketText,
                     const std::string& agentName) {
  if (!anySwitch(settings)) return true;
  try {
    isotime now{};
    VDateTime::SetToNow(&now);
    const std::string elapsed = formatElapsedTime(VDateTime::SecondsUntil(&startTime, &now));
    const std::string errors = std::to_string(statistics.Count(0));
    const std::string warnings = std::to_string(statistics.Count(1));
    I18NMessage::Message summary;
    if (completionKind == jobmail::kFailed || completionKind == jobmail::kCancelled) {
      if (!settings.mailOnFailure) return true;
      summary =
          I18NMessage::Message(completionKind == jobmail::kFailed ? msg::kJobFailedWithErrors
                                                                  : msg::kJobCancelledWithErrors,
                               errors, warnings);
    } else if (statistics.Count(0) > 0) {
      if (!settings.mailOnError) return true;
      summary = I18NMessage::Message(msg::kJobCompletedWithErrors, errors, warnings);
    } else {
      if (!settings.mailOnSuccess) return true;
      summary = statistics.Count(1) > 0
                    ? I18NMessage::Message(msg::kJobCompletedWithErrors, "0", warnings)
                    : I18NMessage::Message(msg::kJobCompletedSuccessfully);
    }
    std::string fullName = jobName;
    if (!bracketText.empty()) fullName += " [" + bracketText + "]";
    if (completionKind == jobmail::kFailed) {
      VI18NError failed(facility::kClnt, msg::kJobFailed, 3, jobKind + " " + fullName);
      failed.ReportToEventLog("Wyv");
    }
    if (settings.smtpServer.empty() || settings.recipients.empty()) return false;

    const I18NMessage::Message agentLine(msg::kAgentText, agentLineName(agentName));
    I18NMessage::Message header =
        bracketText.empty()
            ? I18NMessage::Message(msg::kJobReport, I18NMessage::MessageParameter(agentLine),
                                   jobKind, jobName)
            : I18NMessage::Message(msg::kJobReportWithPlan,
                                   I18NMessage::MessageParameter(agentLine), jobKind, jobName,
                                   bracketText);
    header.AddParameter(I18NMessage::Parameter(VDateTime(startTime)));
    header.AddParameter(
        I18NMessage::Parameter(I18NMessage::kParamDateTime, VDateTime(now).ToIsoString()));
    header.AddParameter(elapsed);

    std::string body = translatedText(header);
    if (!extraText.empty())
      body += translatedText(I18NMessage::Message(msg::kNotificationText, extraText));
    body += "\n";
    std::vector<I18NMessage::Message> lines;
    statisticsToMessages(statistics, jobKind == "RESTORE" ? "REST" : "BKUP", &lines);
    for (const I18NMessage::Message& line : lines) {
      std::string text = translatedText(line);
      if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      body += text + "\n";
    }
    body += "\n";
    const std::string subject = translatedText(I18NMessage::Message(
        msg::kJobSummaryLine, jobKind, fullName, I18NMessage::MessageParameter(summary)));
    return sendSettingsMail(settings, subject, body);
  } catch (...) {
    return false;
  }
}

bool sendNotificationMail(const std::shared_ptr<NotificationMailSettings>& settings,
                          const I18NMessage::Message& subject,
                          const std::vector<I18NMessage::Message>& body) {
  if (!settings || !anySwitch(*settings)) return true;
  try {
    std::string text;
    for (const I18NMessage::Message& line : body) text += translatedText(line) + "\n";
    return sendSettingsMail(*settings, translatedText(subject), text);
  } catch (...) {
    csl::OVTrace trace;
    trace.Begin(__FILE__, "sendNotificationMail", __LINE__) << "Sending Email Notification failed";
    return false;
  }
}
