#pragma once

#include <string>

#include "coordinator/core/agent_identity.h"
#include "csl/v_date_time.h"
#include "jobsupport/job_notification_mail.h"
#include "patterns/configuration_interface.h"
#include "patterns/trace_writer_interface.h"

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
              patterns::ConfigurationInterface& configuration)
      : trace_(trace), configuration_(configuration) {}

  bool send(const std::string& subject, const std::string& body) override;
  void notifyJob(std::int32_t result, const std::string& kind, const std::string& planName,
                 const JobMailCounters& counters, const isotime& startTime,
                 const AgentIdentity& identity) override;
  void notifyDisaster() override;

  // The mail settings of the section, or false (traced) when they cannot
  // send a mail.
  bool ReadMailSettings(NotificationMailSettings& settings);

 private:
  patterns::TraceWriterInterface& trace_;
  patterns::ConfigurationInterface& configuration_;
};

}  // namespace agent::coordinator
