#include "vault/conn_mgr.h"

#include <poll.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_progress.h"
#include "platform/socket_library.h"
#include "vault/netxxx_socket.h"
#include "vault/reconnect_hook.h"
#include "vault/socket_helpers.h"
#include "vault/tcp_transport.h"

namespace conn_mgr {

const char* const kBrtp = "BRTP";
const char* const kBkup = "BKUP";
constexpr int kMessageTooLong = 10040;
// A non-null pointer for empty payloads.
const unsigned char kNoPayload[1] = {0};

void logError(VI18NError error) { error.Log(nullptr, std::string()); }

// A line of the "NET" trace category.
void tracef(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void tracef(int line, const char* format, ...) {
  if (!csl::TraceCategory::NET) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  csl::OVTrace trace;
  trace.Begin(__FILE__, "ClntConnMgr", line) << text;
}

bool isNothingReceived(const VI18NError& error) {
  return error.GetMessage() != nullptr &&
         error.GetMessage()->GetNumber() == msg::kVaultConnectionFailed;
}

}  // namespace conn_mgr

// --- ConnMgr ---------------------------------------------------------------

ConnMgr::ConnMgr()
    : sendStore(std::make_unique<PacketFactory>()),
      // Only the newest received packet is ever sent back (after a receive
      // failure), so the older ones are not kept.
      recvStore(std::make_unique<PacketFactory>(PacketFactory::Keeping::NewestPacket)) {}

ConnMgr::~ConnMgr() = default;

void ConnMgr::sleepSeconds(int64_t seconds) const {
  for (int64_t i = 0; i < seconds; ++i) timings.Sleep(timings.second);
}

void ConnMgr::buildAckHeader(int channel, bool& needsResponse) {
  if (ackSuspended) return;
  needsResponse = false;
  std::unique_ptr<HeaderExtension>& header = ackHeader[channel];
  if (header) {
    auto answers = std::make_unique<HeaderExtension>(*this);
    for (const HeaderExtension::Entry& entry : header->entries()) {
      const uint32_t type = (entry.code + 1) % 4;
      if (type == AH_ASK_LAST_SENT) continue;
      const uint32_t value = type == AH_LAST_SENT    ? sendStore->lastStoredNumber()
                             : type == AH_LAST_RECVD ? recvStore->lastStoredNumber()
                                                     : 0;
      // A vault sending more entries than a packet carries back gets the
      // answers to its first ones.
      if (!answers->append(type, value)) break;
      if (type == AH_LAST_SENT || type == AH_LAST_RECVD) needsResponse = true;
    }
    header = answers->entries().empty() ? nullptr : std::move(answers);
  }
  if (sendStore->size() < capacityThird()) return;
  if (skipNextAckRequest) {
    skipNextAckRequest = false;
    return;
  }
  if (!header) header = std::make_unique<HeaderExtension>(*this);
  const auto& entries = header->entries();
  const bool asked =
      std::any_of(entries.begin(), entries.end(),
                  [](const HeaderExtension::Entry& e) { return e.code == AH_LAST_SENT; });
  if (!asked) header->append(AH_LAST_SENT, sendStore->lastStoredNumber());
  needsResponse = true;
}

void ConnMgr::readAckHeader(const Packet& packet, int channel) {
  if (ackSuspended || packet.pckHdrLen() == static_cast<uint32_t>(Packet::kHeaderLength)) return;
  const uint32_t extensionLength = packet.pckHdrLen() - Packet::kHeaderLength;
  // The entries act on the stores while the record is built.
  ackHeader[channel].reset();
  ackHeader[channel] = std::make_unique<HeaderExtension>(*this, extensionLength,
                                                         packet.data() + Packet::kHeaderLength);
}

void ConnMgr::throttleOnAck(uint32_t lastReceived) {
  if (sendStore->contains(lastReceived)) {
    const int64_t delayMs = (int64_t{sendStore->lastStoredNumber()} - lastReceived) * 20;
    if (delayMs > 0) sleepSeconds(delayMs / 1000);
    return;
  }
  sleepSeconds(static_cast<int64_t>(sendStore->capacity()) * 10 / 1000);
}

namespace conn_mgr {
// Erases up to min(n, top, limit) where limit is the end of the second, else
// the first, third of the capacity counted from the oldest held packet.
void releaseThirds(PacketFactory& store, uint32_t n, uint32_t third) {
  const uint32_t top = store.lastStoredNumber();
  const uint32_t held = static_cast<uint32_t>(store.size());
  const uint32_t b = top - held + third;
  const uint32_t f = b + third - 1;
  const uint32_t limit = store.contains(f) ? f : store.contains(b) ? b : 0;
  if (limit == 0) return;
  store.erase(std::min({n, top, limit}));
}
}  // namespace conn_mgr

void ConnMgr::releaseAckedSentPackets(uint32_t lastReceived) {
  conn_mgr::releaseThirds(*sendStore, lastReceived, capacityThird());
}

void ConnMgr::releaseAckedReceivedPackets() {
  conn_mgr::releaseThirds(*recvStore, recvStore->lastStoredNumber(), capacityThird());
}

// --- ClntConnMgr: packets ----------------------------------------------------

ClntConnMgr::ClntConnMgr() = default;

ClntConnMgr::~ClntConnMgr() = default;

void ClntConnMgr::setConnInfo(const void* address, int length) {
  if (length != static_cast<int>(sizeof serverAddress)) {
    throw tracedI18NError(
        __FILE__, "ClntConnMgr::setConnInfo", __LINE__,
        VI18NError(facility::kBrtp, msg::kVaultAddressInvalid, csl::kSeverityError));
  }
  std::memcpy(serverAddress, address, sizeof serverAddress);
}

bool ClntConnMgr::setTransport(NetTransport* newTransport) {
  transport = newTransport;
  const bool secure = transport != nullptr && transport->isSecure();
  if (secure) flags &= ~(kComputeChecksums | kCheckChecksums);
  return secure;
}

int32_t ClntConnMgr::getSocketDescriptor() const {
  if (transport == nullptr || transport->getSocket() == nullptr) return -1;
  return transport->getSocket()->getDescriptor();
}

Packet ClntConnMgr::controlPacket(uint32_t number) const {
  return Packet::create(conn_mgr::kNoPayload, 0, number, flags, nullptr, 0);
}

int32_t ClntConnMgr::tcpSend(const void* data, int length, int) {
  if (transport == nullptr) return -1;
  try {
    return transport->tcpSend(data, length);
  } catch (...) {
    return -1;
  }
}

int32_t ClntConnMgr::tcpRecv(void* buffer, int length) {
  FixedReceiveRoom room(buffer);
  return receiveInto(room, length);
}

int32_t ClntConnMgr::receiveInto(ReceiveRoom& room, int length) {
  if (transport == nullptr) {
    chkRecvdErr(-1, length);
    return -1;
  }
  try {
    return transport->tcpRecvPacket(room, length, recvTimeoutSec);
  } catch (const TransportError& error) {
    conn_mgr::tracef(__LINE__, "ClntConnMgr::tcpRecv transport error %d count %d",
                     error.getErrorCode(), error.getCount());
    if (error.getErrorCode() == 104) {
      throw tracedI18NError(__FILE__, "ClntConnMgr::tcpRecv", __LINE__,
                            VI18NConnError(msg::kVaultBadPacketLength, csl::kSeverityError,
                                           VI18NConnError::kReceiveFailed));
    }
    if (error.getErrorCode() == 103 || error.getErrorCode() == 106) {
      chkRecvdErr(0, 0);
    } else {
      chkRecvdErr(error.getCount(), length);
    }
  }
  return -1;
}

int32_t ClntConnMgr::chkRecvdErr(int result, int length) {
  if (result == kSocketTimedOut) {
    throw tracedI18NError(__FILE__, "ClntConnMgr::chkRecvdErr", __LINE__,
                          VI18NConnError(msg::kVaultReceiveTimedOut, csl::kSeverityError,
                                         VI18NConnError::kReceiveFailed));
  }
  if (result < 0) {
    VI18NConnError error(VI18NConnError::kReceiveFailed, msg::kVaultReceiveFailed,
                         netxxx_strerror());
    if (result == -1 && platform::lastSocketError() == conn_mgr::kMessageTooLong) return length;
    throw tracedI18NError(__FILE__, "ClntConnMgr::chkRecvdErr", __LINE__, error);
  }
  if (result == 0) {
    throw tracedI18NError(__FILE__, "ClntConnMgr::chkRecvdErr", __LINE__,
                          VI18NConnError(msg::kVaultClosedConnection, csl::kSeverityError,
                                         VI18NConnError::kServerClosed));
  }
  return result;
}

void ClntConnMgr::PacketMemcpyWithCheck(int bufferLength, const void* source, int sourceLength,
                                        const char* calledFrom, void* buffer) {
  if (bufferLength >= sourceLength) {
    if (sourceLength > 0) std::memcpy(buffer, source, static_cast<size_t>(sourceLength));
    return;
  }
  conn_mgr::tracef(__LINE__,
                   "ERROR: Recv buffer smaller than packet length buffer_len %d payload_length %d "
                   "called_from %s",
                   bufferLength, sourceLength, calledFrom);
  throw tracedI18NError(__FILE__, "ClntConnMgr::PacketMemcpyWithCheck", __LINE__,
                        VI18NError(facility::kBrtp, msg::kVaultReceiveFailed, csl::kSeverityError,
                                   I18NMessage::Parameter("ClntConnMgr::PacketMemcpyWithCheck")));
}

int32_t ClntConnMgr::sendPck(const void* data, int length, int redo, int channel) {
  const uint32_t oldTop = sendStore->lastStoredNumber();
  std::shared_ptr<Packet> packet;
  try {
    std::vector<unsigned char> extension;
    if (ackHeader[channel]) extension = ackHeader[channel]->bytes();
    const void* payload = data != nullptr ? data : conn_mgr::kNoPayload;
    packet = std::make_shared<Packet>(Packet::create(
        payload, length, redo != 0 ? oldTop : oldTop + 1, flags & 0xFF,
        extension.empty() ? nullptr : extension.data(), static_cast<uint32_t>(extension.size())));
    ackHeader[channel].reset();
    sendStore->store(packet, flags);
  } catch (...) {
    if (sendStore->lastStoredNumber() != oldTop + 1) {
      I18NMessage::LogMessage(msg::kPacketNotStored, conn_mgr::kBrtp, csl::kSeverityInformation,
                              I18NMessage::Parameter(oldTop),
                              I18NMessage::Parameter(sendStore->lastStoredNumber()));
      I18NMessage::LogMessage(msg::kPacketNotSent, conn_mgr::kBrtp, csl::kSeverityInformation);
      return -999;
    }
  }
  conn_mgr::tracef(
      __LINE__,
      "@@@ ConnMgr::sendPck() @@@ : pckNo = %d, pckLen = %d, hdrLen = %d, sock = %d, redo = %d",
      static_cast<int>(packet->pckNo()), static_cast<int>(packet->pckLen()),
      static_cast<int>(packet->pckHdrLen()), -1, redo);
  const int32_t sent = tcpSend(packet->data(), packet->length(), 0);
  if (sent == packet->length()) return static_cast<int32_t>(packet->pckLen() - packet->pckHdrLen());
  throw tracedI18NError(
      __FILE__, "ClntConnMgr::sendPck", __LINE__,
      VI18NConnError(VI18NConnError::kSendFailed,
                     sent < 0 ? msg::kVaultSendFailed : msg::kVaultSendShort, netxxx_strerror()));
}

void ClntConnMgr::recvPck(std::shared_ptr<Packet>& packet) {
  // Straight into the packet's own buffer: no copy on the way in.
  PacketRoom room;
  const int32_t count = receiveInto(room, Packet::kMaxReceiveLength);
  try {
    packet = std::make_shared<Packet>(room.take(count, flags));
  } catch (const VI18NError& error) {
    throw VI18NError(error);
  }
  if (packet->pckHdrLen() > static_cast<uint32_t>(Packet::kHeaderLength)) {
    conn_mgr::tracef(__LINE__,
                     "@@@ ConnMgr::recvPck() @@@ : pckNo = %d, pckLen = %d, hdrLen = %d, sock = %d",
                     static_cast<int>(packet->pckNo()), static_cast<int>(packet->pckLen()),
                     static_cast<int>(packet->pckHdrLen()), getSocketDescriptor());
  }
}

// --- ClntConnMgr: sending and receiving with recovery ---------------------------

template <class Step>
int32_t ClntConnMgr::runRecovery(Step step, const char* operation) {
  int32_t rounds = 0;
  for (;;) {
    try {
      if (recvStore->lastStoredNumber() < 1)
        throw tracedI18NError(__FILE__, operation, __LINE__, VI18NConnError());
      ackSuspended = true;
      const int32_t result = step();
      ackSuspended = false;
      skipNextAckRequest = true;
      return result;
    } catch (const VI18NConnError& error) {
      // Nothing received yet: no session to resume.
      if (conn_mgr::isNothingReceived(error)) {
        conn_mgr::logError(error);
        return -1;
      }
      if (error.getConnErrorCode() == VI18NConnError::kNoClass) {
        conn_mgr::logError(error);
        if (++rounds < maxReconnectAttempts) continue;
        I18NMessage::LogMessage(msg::kVaultReconnectExhausted, conn_mgr::kBrtp,
                                csl::kSeverityError);
        return -1;
      }
      if (error.getConnErrorCode() != VI18NConnError::kServerClosed) conn_mgr::logError(error);
      return -1;
    } catch (const VI18NError& error) {
      conn_mgr::logError(error);
      return -1;
    } catch (...) {
      return -1;
    }
  }
}

int32_t ClntConnMgr::cmsend(const void* data, int length, int, int redo, bool* needsResponse,
                            int channel, int oneWay) {
  bool ignored = false;
  bool& needs = needsResponse != nullptr ? *needsResponse : ignored;
  if (channel != 0 && channel != 1) return -1;
  try {
    buildAckHeader(channel, needs);
    if (!ackHeader[channel] && length == 0) return 0;
    return sendPck(data, length, redo, channel);
  } catch (const VI18NError&) {
  } catch (...) {
    I18NMessage::LogMessage(msg::kVaultSendUnexpected, conn_mgr::kBrtp, csl::kSeverityWarning);
    return -1;
  }
  return runRecovery(
      [&] {
        int result = 0;
        synchWithSvrOnSendFail(result);
        if (data != nullptr) needs = oneWay == 0;
        return result;
      },
      "ClntConnMgr::cmsend");
}

int32_t ClntConnMgr::cmrecv(void* buffer, int length, int, int* isOOB, int, int channel) {
  int ignored = 0;
  int& oob = isOOB != nullptr ? *isOOB : ignored;
  if (channel != 0 && channel != 1) return -1;
  std::shared_ptr<Packet> packet;
  try {
    recvPck(packet);
    readAckHeader(*packet, channel);
    if (packet->pckLen() == packet->pckHdrLen()) {
      oob = 1;
      return 0;
    }
    if (recvStore->contains(packet->pckNo())) return 0;
    recvStore->store(packet, flags);
    int32_t payloadLength = 0;
    const unsigned char* payload = packet->payload(payloadLength);
    PacketMemcpyWithCheck(length, payload, payloadLength, "ClntConnMgr::cmrecv 1", buffer);
    return payloadLength;
  } catch (const VI18NError&) {
  } catch (...) {
    I18NMessage::LogMessage(msg::kVaultReceiveUnexpected, conn_mgr::kBrtp, csl::kSeverityWarning);
    return -1;
  }
  return runRecovery(
      [&] {
        packet.reset();
        synchWithSvrOnRecvFail(packet);
        if (!packet) return 0;
        ackSuspended = false;
        readAckHeader(*packet, channel);
        if (packet->pckLen() == packet->pckHdrLen()) {
          oob = 1;
          return 0;
        }
        if (recvStore->contains(packet->pckNo())) return 0;
        int32_t payloadLength = 0;
        const unsigned char* payload = packet->payload(payloadLength);
        PacketMemcpyWithCheck(length, payload, payloadLength, "ClntConnMgr::cmrecv 2", buffer);
        recvStore->store(packet, flags);
        return payloadLength;
      },
      "ClntConnMgr::cmrecv");
}

// --- ClntConnMgr: recovery ---------------------------------------------------

void ClntConnMgr::waitBeforeAttempt() {
  const int32_t seconds = reconnectWaitMs / 1000;
  for (int32_t i = 0; i < seconds; ++i) {
    if (reconnectionExitMode().load() == kLeaveReconnectionLoop) {
      reconnectionExitBehavior()->HandleExitFromReconnectionLoop();
    }
    sleepSeconds(1);
  }
}

void ClntConnMgr::reportAttempt(int attempt, int progressNumber) {
  const int32_t seconds = reconnectWaitMs / 1000;
  I18NMessage::LogMessage(msg::kReconnectAttempt, conn_mgr::kBkup, csl::kSeverityInformation,
                          I18NMessage::Parameter(attempt),
                          I18NMessage::Parameter(maxReconnectAttempts),
                          I18NMessage::Parameter(seconds));
  if (reporter == nullptr) return;
  if (progressNumber == msg::kReconnectAttempt) {
    reporter->showMessage(
        progressNumber,
        {I18NMessage::Parameter(attempt), I18NMessage::Parameter(maxReconnectAttempts),
         I18NMessage::Parameter(seconds)},
        false);
  } else {
    reporter->showMessage(
        progressNumber,
        {I18NMessage::Parameter(attempt), I18NMessage::Parameter(maxReconnectAttempts)}, false);
  }
}

void ClntConnMgr::reportRecovered() {
  I18NMessage::LogMessage(msg::kReconnectDone, conn_mgr::kBkup, csl::kSeverityInformation);
  if (reporter != nullptr) reporter->showMessage(msg::kOperationRunning, {}, false);
}

void ClntConnMgr::synchWithSvrOnSendFail(int& result) {
  if (reporter != nullptr) reporter->showMessage(msg::kConnectionLost, {}, false);
  I18NMessage::LogMessage(msg::kReconnectAfterSendFailure, conn_mgr::kBkup,
                          csl::kSeverityInformation);
  for (int attempt = 1; attempt <= maxReconnectAttempts; ++attempt) {
    if (attempt > 1) waitBeforeAttempt();
    reportAttempt(attempt, msg::kReconnectAttempt);
    int last = 0;
    if (cmreconnect() && recvLastPckRecvdBySvr(last, false) &&
        resendPckSentByClnt(last + 1, result)) {
      reportRecovered();
      return;
    }
  }
  traceRoute();
  throw tracedI18NError(__FILE__, "ClntConnMgr::synchWithSvrOnSendFail", __LINE__,
                        VI18NConnError(msg::kVaultReconnectExhausted, csl::kSeverityError,
                                       VI18NConnError::kReconnectExhausted));
}

void ClntConnMgr::synchWithSvrOnRecvFail(std::shared_ptr<Packet>& packet) {
  if (reporter != nullptr) reporter->showMessage(msg::kConnectionLost, {}, false);
  I18NMessage::LogMessage(msg::kReconnectAfterReceiveFailure, conn_mgr::kBkup,
                          csl::kSeverityInformation);
  for (int attempt = 1; attempt <= maxReconnectAttempts; ++attempt) {
    waitBeforeAttempt();
    reportAttempt(attempt, msg::kReconnectProgress);
    int last = 0;
    int resent = 0;
    if (cmreconnect() && recvLastPckRecvdBySvr(last, true) &&
        resendPckSentByClnt(last + 1, resent) && (resent != 0 || sendLastPckRecvdByClnt()) &&
        rerecvPckSentBySvr(packet)) {
      reportRecovered();
      return;
    }
  }
  traceRoute();
  conn_mgr::tracef(__LINE__, "%s", "exhausted all reconnection attempts");
  throw tracedI18NError(__FILE__, "ClntConnMgr::synchWithSvrOnRecvFail", __LINE__,
                        VI18NConnError(msg::kVaultReconnectExhausted, csl::kSeverityError,
                                       VI18NConnError::kReconnectExhausted));
}

bool ClntConnMgr::cmreconnect() {
  if (recvStore->lastStoredNumber() == 0) {
    throw tracedI18NError(__FILE__, "ClntConnMgr::cmreconnect", __LINE__, VI18NConnError());
  }
  if (transport == nullptr || !redialRasConnection()) return false;
  const int descriptor = netxxx_socket("tcp");
  if (descriptor < 0) return false;
  auto socket = std::make_shared<NetxxxSocket>(descriptor);
  if (setSocketWindowSize(descriptor, 1, 1) == 0) return false;
  if (clntxxx_connect(descriptor, reinterpret_cast<const sockaddr*>(serverAddress),
                      sizeof serverAddress, timings.connectWait) != 0) {
    return false;
  }
  transport->setSocket(socket);

  const unsigned char id[4] = {
      static_cast<unsigned char>(sessionId >> 24), static_cast<unsigned char>(sessionId >> 16),
      static_cast<unsigned char>(sessionId >> 8), static_cast<unsigned char>(sessionId)};
  const Packet reconnection = Packet::create(id, sizeof id, PCKNO_EXCEPTION, flags, nullptr, 0);
  // Never through the session cipher: in clear, or inside TLS.
  NetTransport* base = transport->baseTransport();
  int sent = -1;
  if (base->isSecure()) {
    try {
      sent = base->tcpSend(reconnection.data(), reconnection.length());
    } catch (const TransportError&) {
      sent = -1;
    }
  } else {
    sent = socket->sendBytes(reconnection.data(), reconnection.length());
  }
  if (sent != reconnection.length()) return false;

  try {
    std::shared_ptr<Packet> answer;
    recvPck(answer);
    if (answer->pckLen() == reconnection.pckLen()) return true;
    conn_mgr::tracef(__LINE__, "%s", "*** error in received packet");
    return false;
  } catch (const VI18NConnError& error) {
    conn_mgr::logError(error);
    if (error.getConnErrorCode() == VI18NConnError::kServerClosed) {
      I18NMessage::LogMessage(msg::kReconnectRefused, conn_mgr::kBkup, csl::kSeverityInformation);
      throw VI18NConnError(error);
    }
    return false;
  }
}

bool ClntConnMgr::recvLastPckRecvdBySvr(int& number, bool afterReceiveFailure) {
  const Packet query = controlPacket(afterReceiveFailure ? PCKNO_QUERY_AFTER_RECV_FAIL
                                                         : PCKNO_QUERY_AFTER_SEND_FAIL);
  if (tcpSend(query.data(), query.length(), 0) < 0) {
    conn_mgr::tracef(__LINE__, "%s", "Failed");
    return false;
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecvBufferSize]);
  int32_t count = 0;
  try {
    count = tcpRecv(buffer.get(), Packet::kMaxReceiveLength);
  } catch (const VI18NError&) {
    return false;
  }
  if (count < 0) return false;
  try {
    const Packet answer(buffer.get(), count, flags);
    number = answer.pckNo() == PCKNO_EXCEPTION ? 0 : static_cast<int>(answer.pckNo());
    return true;
  } catch (const VI18NConnError& error) {
    throw VI18NConnError(error);
  } catch (const VI18NError& error) {
    throw VI18NConnError(error);
  }
}

bool ClntConnMgr::resendPckSentByClnt(int first, int& resent) {
  const int64_t top = sendStore->lastStoredNumber();
  const int64_t held = static_cast<int64_t>(sendStore->size());
  if (first == top + 1) {
    conn_mgr::tracef(__LINE__, "%s", "resuming immediately: no resending done");
    const Packet resume = controlPacket(PCKNO_EXCEPTION);
    tcpSend(resume.data(), resume.length(), 0);
    resent = 0;
    return true;
  }
  if (first < top - held + 1 || first > top + 1) {
    throw tracedI18NError(__FILE__, "ClntConnMgr::resendPckSentByClnt", __LINE__,
                          VI18NConnError(I18NMessage::Parameter(static_cast<long>(top - held)),
                                         I18NMessage::Parameter(static_cast<long>(top)),
                                         I18NMessage::Parameter(first)));
  }
  for (int64_t n = first; n <= top; ++n) {
    const std::shared_ptr<Packet> packet = sendStore->getPacket(static_cast<uint32_t>(n));
    if (!packet) return false;
    resent = static_cast<int>(packet->pckLen() - packet->pckHdrLen());
    if (tcpSend(packet->data(), packet->length(), 0) < 0) return false;
  }
  return true;
}

bool ClntConnMgr::sendLastPckRecvdByClnt() {
  const std::shared_ptr<Packet> newest = recvStore->lastPacket();
  if (newest) return tcpSend(newest->data(), newest->length(), 0) >= 0;
  const Packet resume = controlPacket(PCKNO_EXCEPTION);
  return tcpSend(resume.data(), resume.length(), 0) >= 0;
}

bool ClntConnMgr::rerecvPckSentBySvr(std::shared_ptr<Packet>& packet) {
  pollfd waiter{getSocketDescriptor(), POLLIN, 0};
  const int ready = ::poll(&waiter, 1, static_cast<int>(timings.rerecvWait.count()));
  if (ready == 0) {
    conn_mgr::tracef(__LINE__, "%s", "returning from indefinit loop TIMED-OUT waiting to recv");
    packet.reset();
    return true;
  }
  if (ready < 0) return false;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecvBufferSize]);
  int32_t count = 0;
  try {
    count = tcpRecv(buffer.get(), Packet::kMaxReceiveLength);
  } catch (const VI18NError&) {
    return false;
  }
  // The transport hands over whole packets: fewer bytes than announced is a
  // broken packet, not one to read on.
  if (count < Packet::kHeaderLength ||
      static_cast<uint32_t>(count) < packetLengthPrefix(buffer.get()))
    return false;
  std::shared_ptr<Packet> received;
  try {
    received = std::make_shared<Packet>(buffer.get(), count, flags);
  } catch (const VI18NConnError& error) {
    throw VI18NConnError(error);
  } catch (const VI18NError& error) {
    throw VI18NConnError(error);
  }
  if (received->pckNo() == PCKNO_EXCEPTION) {
    throw tracedI18NError(__FILE__, "ClntConnMgr::rerecvPckSentBySvr", __LINE__,
                          VI18NConnError(msg::kVaultRepeatRefused, csl::kSeverityError,
                                         VI18NConnError::kRepeatRefused));
  }
  packet = std::move(received);
  return true;
}

bool ClntConnMgr::traceRoute() {
  sockaddr_in address{};
  std::memcpy(&address, serverAddress, sizeof address);
  if (address.sin_family != AF_INET) return false;
  return traceRouteToAddress(address);
}
