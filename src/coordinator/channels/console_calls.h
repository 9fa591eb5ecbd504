#pragma once
// The notification operations the coordinator's channels call on the
// console, one function per operation, so the channels' queueing and retry
// logic does not depend on how a call travels.

#include <string>

class agentdata__CustomObject;
class agentdata__JobStatus;
class agentdata__NamedListArray;
class agentdata__SystemInfo;
class pelmar_notificationProxy;

namespace patterns {
class InStreamInterface;
}  // namespace patterns

namespace agent::coordinator {

class VornConnection;

// The rest of a stream, as the text of one queued item.
std::string ReadItemText(patterns::InStreamInterface& in);

// A call's outcome: callResult is the SOAP runtime's (not 0: the call did not
// get through); status is the console's answer (not 0: it refused).
struct ConsoleAnswer {
  int callResult = 0;
  int status = 0;
  bool accepted() const { return callResult == 0 && status == 0; }
};

// Implementations are called under the console call lock, one call at a
// time.
class ConsoleCallsInterface {
 public:
  // Whether a console is configured at all; without one nothing is tried.
  virtual bool configured() = 0;
  virtual ConsoleAnswer uploadPrivateAgentData(agentdata__CustomObject& data) = 0;
  // Reads the job event from its queued XML and uploads it; throws
  // vorm::PelmarException when the text is no readable job event.
  virtual ConsoleAnswer uploadJobEvent(const std::string& jobEventXml) = 0;
  // UpdateJobStatus with the record's jobId and the text of its type.
  virtual ConsoleAnswer updateJobStatus(agentdata__JobStatus& status) = 0;
  // SetOnlineStatus ONLINE or OFFLINE, without reasons.
  virtual ConsoleAnswer setOnlineStatus(bool online) = 0;
  virtual ConsoleAnswer resolveAPIVersion(const std::string& api, unsigned int requested,
                                          unsigned int& supported) = 0;
  virtual ConsoleAnswer uploadSystemInfo(agentdata__SystemInfo& info) = 0;
  virtual ConsoleAnswer uploadFeatureOptions(agentdata__NamedListArray& features) = 0;

 protected:
  ~ConsoleCallsInterface() = default;
};

// The calls on a notification proxy (the console connection's, whose short
// forms travel through the console tunnel), each through the proxy's short
// form. The proxy must outlive this object; calls are not thread-safe.
class ProxyConsoleCalls : public ConsoleCallsInterface {
 public:
  explicit ProxyConsoleCalls(pelmar_notificationProxy& proxy) : proxy_(proxy) {}
  // The connection's wrapper; while no console is configured every call
  // fails as a transport failure without being tried, so callers keep
  // their items.
  explicit ProxyConsoleCalls(VornConnection& connection);
  virtual ~ProxyConsoleCalls() = default;

  bool configured() override { return available(); }

  ConsoleAnswer uploadPrivateAgentData(agentdata__CustomObject& data) override;
  ConsoleAnswer uploadJobEvent(const std::string& jobEventXml) override;
  ConsoleAnswer updateJobStatus(agentdata__JobStatus& status) override;
  ConsoleAnswer setOnlineStatus(bool online) override;
  ConsoleAnswer resolveAPIVersion(const std::string& api, unsigned int requested,
                                  unsigned int& supported) override;
  ConsoleAnswer uploadSystemInfo(agentdata__SystemInfo& info) override;
  ConsoleAnswer uploadFeatureOptions(agentdata__NamedListArray& features) override;

 private:
  bool available() const;

  pelmar_notificationProxy& proxy_;
  VornConnection* connection_ = nullptr;
};

}  // namespace agent::coordinator
