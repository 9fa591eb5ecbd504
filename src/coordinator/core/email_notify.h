#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "coordinator/core/agent_identity.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "jobsupport/job_notification_mail.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

// 0 success, 1 cancelled, 2 completed with errors or warnings (also
// deferred), 3 failed.
enum JobMailResult : std::int32_t {
  MailSuccess = 0,
  MailCancelled = 1,
  MailWithErrors = 2,
  MailFailed = 3
};

// Slots of a job mail's counters; each is present (has its line in the
// mail) only when its count is not 0.
using JobMailCounters = JobStatistics;
inline constexpr std::size_t kErrorSlot = 0;
inline constexpr std::size_t kWarningSlot = 1;
inline constexpr std::size_t kDeferredSlot = 2;
inline constexpr std::size_t kCancelledSlot = 3;
// The catalogue lines of those slots.
void setJobMailCounter(JobMailCounters& counters, std::size_t slot, std::uint64_t count);

// Sends mail with the settings of the "Notification" section, read anew for
// every mail. Keeps no state; safe from any thread.
class EmailNotifyInterface {
 public:
  virtual bool send(const std::string& subject, const std::string& body) = 0;
  virtual void notifyJob(std::int32_t result, const std::string& kind, const std::string& planName,
                         const JobMailCounters& counters, const isotime& startTime,
                         const AgentIdentity& identity) = 0;
  virtual void notifyDisaster() = 0;
  virtual ~EmailNotifyInterface() = default;
};

// Says in the main log why no mail goes out while the mail log-in's
// password is kept in its stored form: once per process for the same
// "Notification" section, and again after it changes. One for the whole
// process, shared by every sender; safe from any thread.
class KeptMailPasswordNotice {
 public:
  explicit KeptMailPasswordNotice(patterns::XLogWriterInterface& log) : log_(log) {}
  void say(const patterns::PropertyReaderInterface& section, const VI18NError& why);

 private:
  patterns::XLogWriterInterface& log_;
  std::mutex mutex_;  // guards said_
  std::optional<patterns::InMemoryPropertySet> said_;
};

class EmailNotify : public EmailNotifyInterface {
 public:
  static constexpr const char* kDisasterSubject =
      "ACTION REQUIRED: Agent will not be able to recover from a disaster";
  static constexpr const char* kDisasterBody =
      "The Agent Management service was unable to protect critical metadata which is required to "
      "restore your "
      "virtual infrastructure in the case of a disaster. Please contact support ASAP to "
      "troubleshoot this issue.";

  EmailNotify(patterns::TraceWriterInterface& trace,
              patterns::ConfigurationInterface& configuration, KeptMailPasswordNotice& notice)
      : trace_(trace), configuration_(configuration), notice_(notice) {}

  bool send(const std::string& subject, const std::string& body) override;
  void notifyJob(std::int32_t result, const std::string& kind, const std::string& planName,
                 const JobMailCounters& counters, const isotime& startTime,
                 const AgentIdentity& identity) override;
  void notifyDisaster() override;

  // The mail settings of the section, or false when they cannot send a
  // mail (traced, or for a kept log-in password said in the main log).
  bool ReadMailSettings(NotificationMailSettings& settings);

 private:
  patterns::TraceWriterInterface& trace_;
  patterns::ConfigurationInterface& configuration_;
  KeptMailPasswordNotice& notice_;
};

}  // namespace agent::coordinator
