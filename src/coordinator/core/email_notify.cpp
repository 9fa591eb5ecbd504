#include "coordinator/core/email_notify.h"

#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

namespace {
constexpr int kCounterMessages[] = {msg::kErrorCount, msg::kWarningCount, msg::kDeferredObjectCount,
                                    msg::kCancelledObjectCount};
}  // namespace

void setJobMailCounter(JobMailCounters& counters, std::size_t slot, std::uint64_t count) {
  counters.counters[slot] = count;
  counters.messageNumbers[slot] = count != 0 && slot < 4 ? kCounterMessages[slot] : 0;
}

bool EmailNotify::ReadMailSettings(NotificationMailSettings& settings) {
  patterns::InMemoryPropertySet section;
  const EmailNotificationSettings stored = configuration_.ReadSection("Notification", section)
                                               ? readEmailNotificationSettings(section)
                                               : EmailNotificationSettings();
  settings = NotificationMailSettings();
  settings.mailOnFailure = stored.mailOnFailure;
  settings.mailOnError = stored.mailOnError;
  settings.mailOnSuccess = stored.mailOnSuccess;
  settings.smtpServer = stored.mailServerAddress;
  for (const std::string& r : stored.recipients) settings.recipients += r + ",";
  if (!settings.recipients.empty()) settings.recipients.pop_back();
  settings.fromAddress = stored.fromAddress;
  settings.userName = stored.credentials.userName;
  settings.password = std::string(stored.credentials.password.view());
  settings.domain = stored.credentials.domain;
  settings.port = stored.mailServerPort;
  settings.caFile = stored.mailServerCaFile;
  settings.allowUnverifiedServer = stored.allowUnverifiedMailServer;
  settings.allowClearTextLogin = stored.allowClearTextMailServerLogin;
  settings.enableESMTP = true;
  settings.trace = false;
  if (!settings.mailOnFailure && !settings.mailOnError && !settings.mailOnSuccess) return false;
  if (settings.recipients.empty()) {
    trace_.Trace(patterns::kTraceDebug, "No e-mail recipients specified");
    return false;
  }
  if (settings.port == -1) {
    trace_.Trace(patterns::kTraceDebug,
                 "Invalid SMTP port number " + std::to_string(settings.port));
    return false;
  }
  if (settings.smtpServer.empty()) {
    trace_.Trace(patterns::kTraceDebug, "No smtp server information");
    return false;
  }
  if (stored.credentials.keptPassword) {
    // Sending without the log-in would only be refused by the server, or
    // worse, go out unauthenticated; say why no mail goes out instead.
    try {
      stored.credentials.usablePassword();
    } catch (const VI18NError& error) {
      notice_.say(section, error);
    }
    return false;
  }
  return true;
}

void KeptMailPasswordNotice::say(const patterns::PropertyReaderInterface& section,
                                 const VI18NError& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (said_ && patterns::PropertySetsEqual(*said_, section)) return;
    said_.emplace(section);
  }
  log_.Write(I18NMessage::Message(
      msg::kFreeText, "OSTV", csl::kSeverityError,
      I18NMessage::Parameter("No job or disaster mail is sent while the mail server log-in's "
                             "password cannot be deciphered:")));
  if (const I18NMessage::Message* cause = why.GetMessage()) log_.Write(*cause);
}

bool EmailNotify::send(const std::string& subject, const std::string& body) {
  NotificationMailSettings settings;
  if (!ReadMailSettings(settings) || body.empty()) return false;
  return sendSettingsMail(settings, subject, body);
}

void EmailNotify::notifyJob(std::int32_t result, const std::string& kind,
                            const std::string& planName, const JobMailCounters& counters,
                            const isotime& startTime, const AgentIdentity& identity) {
  NotificationMailSettings settings;
  if (!ReadMailSettings(settings)) return;
  // One switch enables mails for failed, cancelled and erroneous jobs alike.
  if (settings.mailOnError || settings.mailOnFailure)
    settings.mailOnError = settings.mailOnFailure = true;
  if (notify_sendmail(settings, result, kind, planName, counters, startTime, "", "",
                      identity.agentName)) {
    trace_.Trace(patterns::kTraceDebug,
                 "Email notification sent for " + planName + " successfully\n");
  } else {
    trace_.Trace(patterns::kTraceDebug, "Failed to send email notification for " + planName + "\n");
  }
}

void EmailNotify::notifyDisaster() {
  NotificationMailSettings settings;
  if (!ReadMailSettings(settings)) return;
  if (send(kDisasterSubject, kDisasterBody)) {
    trace_.Trace(patterns::kTraceDebug, "Disaster email notification sent successfully\n");
  } else {
    trace_.Trace(patterns::kTraceDebug, "Could not send Disaster email notification\n");
  }
}

}  // namespace agent::coordinator
