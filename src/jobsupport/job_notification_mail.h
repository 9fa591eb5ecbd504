#pragma once
// The report mail of a finished backup or restore job, and a mail of
// prepared messages, both sent through the SMTP transport.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/v_date_time.h"

struct NotificationMailSettings {
  bool mailOnFailure = false;
  bool mailOnError = false;
  bool mailOnSuccess = false;
  std::string smtpServer;
  std::string recipients;
  std::string fromAddress;
  std::string userName;
  std::string password;
  std::string domain;
  int port = 25;
  bool enableESMTP = true;
  bool trace = false;
  std::string smtpAuth;
  // The mail server's certificate is checked unless this is set; caFile
  // (PEM) is trusted beside the system's store.
  std::string caFile;
  bool allowUnverifiedServer = false;
  // A user name and password may cross a session without TLS.
  bool allowClearTextLogin = false;
};

// 32 counters, each meaningful when its message number is positive; the
// message of that number renders the counter's line in the mail.
struct JobStatistics {
  static constexpr std::size_t kSlots = 32;
  std::array<std::uint64_t, kSlots> counters{};
  std::array<std::int32_t, kSlots> messageNumbers{};
  // The counter when meaningful, else 0.
  std::uint64_t Count(std::size_t slot) const {
    return messageNumbers[slot] > 0 ? counters[slot] : 0;
  }
};

namespace jobmail {
// Completion kinds with their own summaries.
inline constexpr int kCancelled = 1;
inline constexpr int kFailed = 3;
}  // namespace jobmail

// For each meaningful counter, a message of its number, the facility,
// severity I and the counter as a 64-bit number; 0 without an output.
int statisticsToMessages(const JobStatistics& statistics, const std::string& facility,
                         std::vector<I18NMessage::Message>* out);

// The message's text in the process's catalogue.
std::string translatedText(const I18NMessage::Message& message);

// "[d ]hh:mm:ss": the day form once a whole day has passed.
std::string formatElapsedTime(std::uint32_t seconds);

// True when no mail was due or the mail was sent; false when it could not
// be built or sent.
bool notify_sendmail(const NotificationMailSettings& settings, int completionKind,
                     const std::string& jobKind, const std::string& jobName,
                     const JobStatistics& statistics, const isotime& startTime,
                     const std::string& extraText, const std::string& bracketText,
                     const std::string& agentName);

// One mail through the transport as the settings configure it (logging on,
// greeting, packet trace, preferred mechanisms); the transport's result.
bool sendSettingsMail(const NotificationMailSettings& settings, const std::string& subject,
                      const std::string& body);

bool sendNotificationMail(const std::shared_ptr<NotificationMailSettings>& settings,
                          const I18NMessage::Message& subject,
                          const std::vector<I18NMessage::Message>& body);
