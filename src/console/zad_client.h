#pragma once
// The agent's one endpoint of the console tunnel. It owns the connection
// manager, its own references to the agent's key and certificate, and three
// queues: frames to write, responses received and requests received. Any
// thread that needs the tunnel pumps it: one pump writes what waits, reads
// at most one frame and files it for whoever consumes it. The tunnel thread
// serves requests (handleIncoming); a thread making a call of its own pumps
// until its response has come (handleOutgoing).
//
// Locks: the client lock (re-entrant) guards addClient,
// connecttoampserver, initialize, pumpMessage and shutdown; each queue's
// lock is taken after it, never the other way round. stop() takes none.
// Serving a request and delivering a response run outside the client lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "console/recursive_timed_lock.h"
#include "console/zad_connection_manager.h"
#include "console/zad_send_queue.h"

namespace ZAD {

class SoapObjectWrapper;

struct ZADConfiguration {
  ZADConfiguration() = default;
  ZADConfiguration(std::string address, std::int32_t port, std::string agentid)
      : address(std::move(address)), port(port), agentid(std::move(agentid)) {}
  std::string address;
  std::int32_t port = -1;
  std::string agentid;
};

// The passes a call waits for its response.
inline constexpr int kResponsePasses = 21;
// The most zero bytes a keep-alive of the agent carries.
inline constexpr int kMaxKeepAliveBytes = 16;

class ZadClient {
 public:
  // The trust and waits of the connection manager the first addClient
  // makes.
  explicit ZadClient(ZadTlsTrust trust = {}, ZadTimings timings = {});
  ~ZadClient();
  ZadClient(const ZadClient&) = delete;
  ZadClient& operator=(const ZadClient&) = delete;

  // Binds the wrapper to this client. The first call also stores the
  // configuration and makes the connection manager (VI18NError when it
  // cannot); later calls ignore configuration and schedule.
  void addClient(ZADConfiguration configuration, SoapObjectWrapper& wrapper,
                 std::vector<ZadReconnection> schedule);
  // 0 at once when connected; otherwise connects (maximum version 7). The
  // client takes its own references to a key and certificate it lacks.
  NetworkStatus connecttoampserver(evp_pkey_st* privateKey, x509_st* certificate);
  // Replaces the key and certificate for the next connection.
  void initialize(evp_pkey_st* privateKey, x509_st* certificate);

  // One pump: 0, -1 when not connected (or, for a call's pump, when the
  // client lock stayed taken for the send wait), or a reconnect's status.
  // Throws NetworkStatus Failed when a queued frame cannot be written.
  int pumpMessage();
  // Serves the oldest received request with the wrapper after one pump.
  int handleIncoming(SoapObjectWrapper& wrapper);
  // Pumps until the wrapper's response has been stored: 0, or the failing
  // pump's status, or Failed after kResponsePasses passes.
  int handleOutgoing(SoapObjectWrapper& wrapper);
  void shutdown();
  // Any thread, no lock: no new connections; waits end within one wait.
  void stop();

  SendQueue& outgoing() { return outgoing_; }
  // Responses filed by a pump and not yet taken by their call.
  std::size_t pendingResponses() const { return responses_.size(); }
  bool connected() const;
  std::string agentid() const;
  const ZadTimings& timings() const { return timings_; }

 private:
  // The pump under a lock already held.
  int pumpLocked();
  void flushMessages();
  int route(std::unique_ptr<Message> message);
  int reconnectBroken();
  void adopt(evp_pkey_st* privateKey, x509_st* certificate);
  void release();

  // The client lock; timed, so that a call's pump can give up.
  mutable RecursiveTimedLock lock_;
  ZadTlsTrust trust_;
  ZadTimings timings_;
  ZADConfiguration configuration_;
  std::string agentid_;
  evp_pkey_st* privateKey_ = nullptr;
  x509_st* certificate_ = nullptr;
  // Replaced keys and certificates: a connection made with them may still
  // use them (a redirect reuses them), so they live as long as the client.
  std::vector<evp_pkey_st*> retiredKeys_;
  std::vector<x509_st*> retiredCertificates_;
  std::unique_ptr<ZadConnectionManager> manager_;
  // The same manager for stop(), which takes no lock.
  std::atomic<ZadConnectionManager*> stopTarget_{nullptr};
  SendQueue outgoing_;
  SendQueue responses_;
  SendQueue requests_;
  bool configured_ = false;
  bool connected_ = false;
  std::chrono::steady_clock::time_point lastReceived_;
  std::chrono::steady_clock::time_point keepAliveSent_;
  bool keepAlivePending_ = false;
  // The keep-alive lengths: the client's own generator.
  std::minstd_rand keepAliveLengths_;
};

}  // namespace ZAD
