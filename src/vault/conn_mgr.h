#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "vault/net_transport.h"
#include "vault/packet.h"
#include "vault/packet_factory.h"
#include "vault/vault_timings.h"
#include "vault/xdr_stream.h"

class VProgress;
struct ClientHandle;

// Read-block wait state. One process-wide instance is shared by every
// connection unless a connection is given its own (tests do).
struct ReadBlockWait {
  // Milliseconds that may still be waited before the wait is reported as long.
  std::atomic<int32_t> readBlockBudgetMs{0};
  // Milliseconds waited so far in the read-block loop.
  std::atomic<int32_t> readBlockWaitedMs{0};
  // Consecutive reply time-outs of other procedures.
  std::atomic<int32_t> replyTimeoutCount{0};

  static ReadBlockWait& Process();
  void Reset();
};

// The name of a storage-server procedure for traces ("UNKNOWN" otherwise).
const char* getProcedureName(uint32_t procedure);

// A numbered, acknowledged packet channel: the stores of sent and received
// packets and the acknowledgement exchange riding in header extensions.
// Used by one thread at a time.
class ConnMgr : public PacketAckHandler {
 public:
  ConnMgr();
  ~ConnMgr() override;
  ConnMgr(const ConnMgr&) = delete;
  ConnMgr& operator=(const ConnMgr&) = delete;

  // Payload bytes sent; 0 when there was nothing to send; -999 when the
  // packet could not be built or stored; -1 on any other failure.
  virtual int32_t cmsend(const void* data, int length, int unused, int redo, bool* needsResponse,
                         int channel, int oneWay) = 0;
  // Payload bytes copied; 0 for an out-of-band or duplicate packet; -1 on
  // failure.
  virtual int32_t cmrecv(void* buffer, int length, int unused, int* isOOB, int unused2,
                         int channel) = 0;
  virtual bool cmreconnect() = 0;
  virtual void recvPck(std::shared_ptr<Packet>& packet) = 0;
  virtual int32_t sendPck(const void* data, int length, int redo, int channel) = 0;
  virtual int32_t chkRecvdErr(int result, int length) = 0;
  virtual int32_t tcpSend(const void* data, int length, int unused) = 0;
  virtual int32_t tcpRecv(void* buffer, int length) = 0;

  void throttleOnAck(uint32_t lastReceived) override;
  void releaseAckedSentPackets(uint32_t lastReceived) override;
  void releaseAckedReceivedPackets() override;

  // The answers and the request the next packet of the channel carries.
  void buildAckHeader(int channel, bool& needsResponse);
  // Takes over the received packet's entries (unless suspended).
  void readAckHeader(const Packet& packet, int channel);

  std::unique_ptr<HeaderExtension> ackHeader[2];
  bool ackSuspended = false;
  bool skipNextAckRequest = false;
  int32_t maxReconnectAttempts = 60;
  int32_t reconnectWaitMs = 60000;
  std::unique_ptr<PacketFactory> sendStore;
  std::unique_ptr<PacketFactory> recvStore;
  VaultTimings timings;

 protected:
  uint32_t capacityThird() const { return static_cast<uint32_t>(sendStore->capacity() / 3); }
  // Sleeps whole "seconds" of timings.second.
  void sleepSeconds(int64_t seconds) const;
};

// The client side over one network transport: recovers a broken connection
// by reconnecting, resending and receiving again, and carries the RPC calls
// of a storage-server session.
class ClntConnMgr : public ConnMgr {
 public:
  static constexpr int32_t kRecvBufferSize = Packet::kMaxReceiveLength + 1;
  // Flag bits.
  static constexpr uint32_t kComputeChecksums = PCK_COMPUTE_CRC;
  static constexpr uint32_t kCheckChecksums = PCK_CHECK_CRC;

  ClntConnMgr();
  ~ClntConnMgr() override;

  // A length other than 16 throws VI18NError 8152.
  void setConnInfo(const void* address, int length);
  // Returns the transport's isSecure; a secure transport turns checksums off.
  bool setTransport(NetTransport* transport);
  void releaseTransport() { transport = nullptr; }
  int32_t getSocketDescriptor() const;

  int32_t cmsend(const void* data, int length, int unused, int redo, bool* needsResponse,
                 int channel, int oneWay) override;
  int32_t cmrecv(void* buffer, int length, int unused, int* isOOB, int unused2,
                 int channel) override;
  bool cmreconnect() override;
  void recvPck(std::shared_ptr<Packet>& packet) override;
  int32_t sendPck(const void* data, int length, int redo, int channel) override;
  int32_t chkRecvdErr(int result, int length) override;
  int32_t tcpSend(const void* data, int length, int unused) override;
  int32_t tcpRecv(void* buffer, int length) override;

  // Recovery; each throws VI18NConnError when it gives up.
  void synchWithSvrOnSendFail(int& result);
  void synchWithSvrOnRecvFail(std::shared_ptr<Packet>& packet);
  bool recvLastPckRecvdBySvr(int& number, bool afterReceiveFailure);
  bool resendPckSentByClnt(int first, int& resent);
  bool sendLastPckRecvdByClnt();
  bool rerecvPckSentBySvr(std::shared_ptr<Packet>& packet);
  bool traceRoute();

  // Copies the payload, or throws VI18NError 8150 when the buffer is short.
  void PacketMemcpyWithCheck(int bufferLength, const void* source, int sourceLength,
                             const char* calledFrom, void* buffer);

  // One RPC call over the packets of channel 0: the call status.
  int32_t clnt_call(ClientHandle* client, uint32_t procedure, xdrproc_t encodeArgs, void* args,
                    xdrproc_t decodeResults, void* results, int32_t timeoutMs, bool replyless);
  // The read-block budget in milliseconds, at least twice the time-out.
  int32_t getTimeToWaitForServer(int32_t timeoutMs) const;
  // Whether a reply that did not come in its time-out may still come: the
  // transport holds bytes, or a reconnection could resend it.
  bool replyRecoverable();

  VProgress* reporter = nullptr;
  unsigned char serverAddress[16] = {};
  uint32_t sessionId = 0;
  NetTransport* transport = nullptr;
  uint32_t flags = kComputeChecksums | kCheckChecksums;
  int32_t recvTimeoutSec = 120;
  // Not owned.
  ReadBlockWait* readBlockWait = &ReadBlockWait::Process();

 private:
  // tcpRecv into the room the transport asks of `room`.
  int32_t receiveInto(ReceiveRoom& room, int length);
  template <class Step>
  int32_t runRecovery(Step step, const char* operation);
  void waitBeforeAttempt();
  void reportAttempt(int attempt, int progressNumber);
  void reportRecovered();
  Packet controlPacket(uint32_t number) const;
};
