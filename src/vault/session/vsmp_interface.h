#pragma once
// The client of the local operator-request service (RPC program 600000002,
// version 8301, RPC records straight on TCP): version check, temporary
// session key for services of version 4200 or later (every later call then
// enciphered), operator requests and their answers. One thread uses an
// interface object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "csl/v_date_time.h"
#include "csl/v_shared_string.h"
#include "vault/xdr_stream.h"

struct ClientHandle;
class RandomGenerator;

inline constexpr uint32_t kVsmpProgram = 600000002;
inline constexpr uint32_t kVsmpVersion = 8301;
inline constexpr uint32_t kVsmpGetVersion = 1;
inline constexpr uint32_t kVsmpDisconnect = 2;
inline constexpr uint32_t kVsmpSetOperatorRequest = 17;
inline constexpr uint32_t kVsmpGetOperatorAnswer = 20;
inline constexpr uint32_t kVsmpKeyExchange = 76;
// Services from this version on agree on a temporary key.
inline constexpr int32_t kVsmpKeyExchangeVersion = 4200;
// The operator request carries its last value from this stream version on.
inline constexpr int32_t kVsmpSecondValueVersion = 7;
// The largest key-exchange reply accepted.
inline constexpr uint64_t kVsmpKeyReplyMax = 256;

struct VSMPGetVerReply {
  int32_t first = 0;
  int32_t version = 0;
  int32_t status = 0;
};

struct VSMPDisconnectReply {
  isotime time{};
  int32_t status = 0;
};

struct VSMPOperRequest {
  int32_t number = 0;
  int32_t code = 0;
  VSharedString question;
  VSharedString answers;
  int32_t value = 0;
  // Sent only at stream version 7 or more; decodes as 0 below.
  int32_t value2 = 0;
};

struct VSMPSetOperReqParam {
  int32_t requesterId = 0;
  VSMPOperRequest request;
};

struct VSMPSetOperReqReply {
  int32_t status = 0;
};

struct VSMPOperAnswerReply {
  VSharedString answer;
  int32_t status = 0;
};

bool xdr_VSMPGetVerReply(XdrStream* xdrs, VSMPGetVerReply* reply);
bool xdr_VSMPDisconnectReply(XdrStream* xdrs, VSMPDisconnectReply* reply);
bool xdr_VSMPOperRequest(XdrStream* xdrs, VSMPOperRequest* request);
bool xdr_VSMPSetOperReqParam(XdrStream* xdrs, VSMPSetOperReqParam* param);
bool xdr_VSMPSetOperReqReply(XdrStream* xdrs, VSMPSetOperReqReply* reply);
bool xdr_VSMPOperAnswerReply(XdrStream* xdrs, VSMPOperAnswerReply* reply);

// Logs "VSMP" 4104 with the call status.
void reportVsmpError(int32_t status);

struct VsmpConnection {
  std::string host;
  std::string protocol = "TCP";
  uint16_t port = 808;
  // Used when the port is 0.
  std::string serviceName;
};

class VSMPInterface {
 public:
  explicit VSMPInterface(VsmpConnection descriptor = {});
  // Disconnects; a handle the disconnect call could not release is
  // destroyed all the same.
  ~VSMPInterface();
  VSMPInterface(const VSMPInterface&) = delete;
  VSMPInterface& operator=(const VSMPInterface&) = delete;

  // 1 connected, -1 otherwise. Only loopback addresses are connected to:
  // the key exchange rests on a constant every installation shares.
  int Connect();
  // 1 when the handle was released, -1 when the disconnect call failed.
  int Disconnect();
  // The reply's status, or -1 when the call failed.
  int GetRPCVersion(int32_t* first, int32_t* version);
  // 1 when a temporary session key is in force, 0 otherwise.
  int getTempSessionKey();
  // The reply's status with the answer text, or -1 when the call failed.
  int GetOperatorAnswer(int32_t requesterId, std::string& answer);
  // The reply's status, or -1 when the call failed.
  int SetOperatorRequest(VSMPSetOperReqParam& param);

  int32_t lastStatus() const { return lastStatus_; }
  int32_t serviceVersion() const { return serviceVersion_; }
  ClientHandle* handle() const { return handle_; }
  uint64_t largestPayload() const { return largestPayload_; }

  // Where the key exchange draws its challenge from (null: a new
  // self-seeded generator each time); tests pin it.
  using GeneratorSource = std::function<std::unique_ptr<RandomGenerator>()>;
  void setGeneratorSource(GeneratorSource source) { generatorSource_ = std::move(source); }

 private:
  int32_t call(uint32_t procedure, xdrproc_t encode, void* args, xdrproc_t decode, void* results);
  // Ends a failed connection: the disconnect call, then whatever is left.
  void abandon();
  void destroyHandle();

  VsmpConnection descriptor_;
  int32_t lastStatus_ = 0;
  ClientHandle* handle_ = nullptr;
  uint64_t sendSize_ = 0;
  uint64_t recvSize_ = 0;
  uint64_t largestPayload_ = 0;
  char socketLibrary_[32] = {};
  bool socketLibraryLoaded_ = false;
  int32_t serviceVersion_ = 0;
  GeneratorSource generatorSource_;
};

// Makes VSMPInterface the channel of operator requests.
void installOperatorRequestChannel();
void removeOperatorRequestChannel();
