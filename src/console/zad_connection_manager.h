#pragma once
// The agent's side of the console tunnel: the TLS connection to the
// console's proxy, its reconnection schedule and redirects, the handshake,
// and raw byte transfers over the non-blocking socket.
//
// No lock of its own: the tunnel's client serialises every call but stop(),
// which may come from any thread and only sets the atomic stop flag (and
// wakes a readiness wait in progress). Once set the flag stays: a stopped
// manager never connects again.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/zad_message.h"
#include "console/zad_network_status.h"
#include "console/zad_timings.h"

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;

namespace ZAD {

// One stage of the reconnection schedule: retryAttempts attempts (0: no
// limit), retryWait seconds after each failed one.
struct ZadReconnection {
  std::uint32_t retryAttempts = 0;
  std::uint32_t retryWait = 0;
};

struct ServerEntry {
  std::int32_t port = 0;
  std::string host;
  std::vector<ZadReconnection> schedule;
};

// How the proxy's certificate is checked. Verified by default: the chain
// against the system store and caFile, the name against the host connected
// to (the configured server, or the redirect target). A leaf equal to
// serverCertificate (DER or PEM; ignored when empty) is accepted whatever
// its chain and name. allowUnverified turns the check off, with a warning
// for each connection.
struct ZadTlsTrust {
  std::string caFile;
  bool allowUnverified = false;
  std::vector<std::uint8_t> serverCertificate;
};

// One established tunnel. The key and certificate are borrowed from the
// caller.
struct AgentZadConnection {
  ssl_st* session = nullptr;
  int socket = -1;
  evp_pkey_st* privateKey = nullptr;
  x509_st* certificate = nullptr;
  // Bytes a polling read received before it gave up; the next read starts
  // with them, so the stream stays aligned.
  std::vector<std::uint8_t> unread;
};

class ZadConnectionManager {
 public:
  // Raises VI18NError "VADI" 5215 when the socket library cannot start.
  ZadConnectionManager(std::vector<ZadReconnection> schedule, std::string host, std::int32_t port,
                       ZadTlsTrust trust = {}, ZadTimings timings = {});
  // Open connections are not closed.
  ~ZadConnectionManager();
  ZadConnectionManager(const ZadConnectionManager&) = delete;
  ZadConnectionManager& operator=(const ZadConnectionManager&) = delete;

  // Connects the agent along the schedule of the last server entry; a new
  // address makes a redirect entry (two attempts 5 s apart). The agent id
  // is replaced in registration mode. May throw NetworkStatus Failed from a
  // raw transfer of the handshake.
  NetworkStatus connect(std::string& agentid, evp_pkey_st* privateKey, x509_st* certificate,
                        int delay, const std::string& newaddress, int newport,
                        std::uint8_t maximumZadVersion);
  NetworkStatus reconnect(std::string& agentid, evp_pkey_st* privateKey, x509_st* certificate,
                          int delay);

  // The context and session of one attempt; -1 (socket closed) on failure.
  int InitializeSSL(ssl_st** session, int socket, evp_pkey_st* privateKey, x509_st* certificate,
                    const ssl_method_st* method);
  // One readiness wait (0 read, 1 write, 2 either): 0 readable, 1 writable,
  // 2 error, 3 timed out or stopping.
  int waitonsocket(int socket, int mode);
  // Writes all bytes: Ok, or throws Failed (also while stopping).
  int rawsend(const std::string& agentid, const std::uint8_t* bytes, int length, bool quiet);
  // Reads exactly length bytes: 0, or WouldHaveBlocked for a polling read
  // (waitAll clear) after one idle wait; 0 with the buffer unfilled while
  // stopping. Throws Failed.
  int rawrecv(const std::string& agentid, std::uint8_t* buffer, int length, bool waitAll);
  NetworkStatus handshake(std::string& agentid, std::uint8_t maximumZadVersion);

  // The frame writer: 0, or -1 (never throws).
  int sendampmessage(const std::string& agentid, const Message& message, bool quiet);
  // The frame reader: the next message or none. A refused frame length
  // drops the connection and throws Failed.
  std::unique_ptr<Message> getnextampmessage(const std::string& agentid);
  static std::string payloadtostring(const std::vector<std::uint8_t>& payload);

  void send_bye_message(const std::string& agentid, bool quiet);
  void drop_and_cleanup_ssl_connection(const std::string& agentid);
  void drop_connection_with_bye(const std::string& agentid, bool quiet);
  void shutdown(const std::string& agentid);
  // Any thread, no lock.
  void stop();
  bool stopping() const { return stop_.load(std::memory_order_acquire); }
  // Throws Failed when the agent has no connection.
  AgentZadConnection& getAgentZadConnection(const std::string& agentid);
  bool hasConnection(const std::string& agentid) const;

  std::uint8_t negotiatedVersion() const { return negotiatedVersion_; }
  // The entry connect uses: the redirect entry when there is one.
  ServerEntry currentServer() const { return servers_.back(); }
  std::size_t serverCount() const { return servers_.size(); }

 private:
  // An attempt's outcome: the status to return now, or none to go on.
  enum class Attempt { kFailed, kReturn };
  Attempt attempt(const ServerEntry& entry, std::string& agentid, evp_pkey_st* privateKey,
                  x509_st* certificate, std::uint8_t maximumZadVersion, NetworkStatus& result);
  bool tlsConnect(ssl_st* session, int socket);
  bool sleepSeconds(std::uint32_t seconds);
  NetworkStatus awaitAnswer(std::string& agentid, std::unique_ptr<Message>& answer);
  void closeRecord(const std::string& agentid);

  std::atomic<bool> stop_{false};
  int wakeFd_ = -1;  // readable once stopping
  ssl_ctx_st* context_ = nullptr;
  std::map<std::string, AgentZadConnection> connections_;
  std::vector<ServerEntry> servers_;
  ZadTlsTrust trust_;
  ZadTimings timings_;
  std::uint8_t negotiatedVersion_ = 0;
  // The host the current attempt checks the certificate's name against.
  std::string expectedHost_;
};

}  // namespace ZAD
