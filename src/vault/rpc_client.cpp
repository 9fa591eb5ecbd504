#include "vault/rpc_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "cipher/enc_dispatch.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "platform/socket_library.h"
#include "vault/socket_helpers.h"

std::atomic<int32_t> clnt_create_error{0};
std::atomic<int32_t> clnt_sockcall_slice_ms{kDefaultCallSliceMs};

namespace rpc_client {

constexpr int32_t kClientCipherId = 4;
// The smallest reply: size, xid, direction, reply status, reject status and
// one more word.
constexpr uint32_t kSmallestReply = 24;

void destroyCipher(ClientPrivate* priv) {
  delete priv->cipher;
  priv->cipher = nullptr;
  std::memset(priv->passPhrase, 0, sizeof priv->passPhrase);
}

void destroyHandle(ClientHandle* handle) {
  if (handle == nullptr) return;
  ClientPrivate* priv = handle->priv;
  if (handle->socket != -1 && priv != nullptr && priv->keepSocket == 0) {
    if (netxxx_close(handle->socket) != 0) logSocketError();
  }
  auth_destroy(handle->auth);
  if (priv != nullptr) {
    xdr_stream_destroy(&priv->stream);
    delete[] priv->buffer;
    destroyCipher(priv);
    delete priv;
  }
  delete handle;
}

// A handle over the socket with both sizes the larger of the two asked for
// (0 standing for rpc_maxmsgsize).
ClientHandle* makeHandle(int sock, uint32_t program, uint32_t version, uint64_t sendSize,
                         uint64_t recvSize) {
  auto* handle = new (std::nothrow) ClientHandle;
  if (handle == nullptr) {
    I18NMessage::LogMessage(msg::kOutOfMemory, "CLNT", 4, I18NMessage::Parameter(56));
    return nullptr;
  }
  handle->socket = sock;
  if (sendSize == 0) sendSize = rpc_maxmsgsize.load();
  if (recvSize == 0) recvSize = rpc_maxmsgsize.load();
  const uint64_t size = std::min<uint64_t>(std::max(sendSize, recvSize), INT32_MAX);
  auto* priv = new (std::nothrow) ClientPrivate;
  if (priv != nullptr) {
    priv->sendSize = priv->recvSize = size;
    priv->buffer = new (std::nothrow) unsigned char[size]();
    if (priv->buffer == nullptr ||
        !xdr_stream_create(&priv->stream, priv->buffer, static_cast<int32_t>(size))) {
      delete[] priv->buffer;
      delete priv;
      priv = nullptr;
    }
  }
  if (priv == nullptr) {
    handle->socket = -1;  // the caller still owns the socket
    destroyHandle(handle);
    return nullptr;
  }
  handle->priv = priv;
  handle->auth = authnone_create();
  if (handle->auth == nullptr) {
    I18NMessage::LogMessage(msg::kOutOfMemory, "CLNT", 4, I18NMessage::Parameter(56));
    handle->socket = -1;
    destroyHandle(handle);
    return nullptr;
  }
  handle->program = program;
  handle->version = version;
  return handle;
}

// Enciphers (direction 1) or deciphers bytes 4 to length - 1 in place.
bool cryptBody(ClientPrivate* priv, int direction, uint32_t length) {
  if (priv->cipher->open(direction, priv->passPhrase) == 0) return false;
  if (length <= 4) return true;
  return priv->cipher->crypt(priv->buffer + 4, length - 4) != 0;
}

// Waits for the socket to become readable in slices: 1 readable, 0 timed
// out, -1 failed (last socket error set).
int waitReadable(int sock, int64_t timeoutMs) {
  int64_t remaining = timeoutMs;
  for (;;) {
    const int32_t slice = clnt_sockcall_slice_ms.load();
    const int wait = remaining < 0 ? -1 : static_cast<int>(std::min<int64_t>(remaining, slice));
    pollfd waiter{sock, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, wait);
    if (ready > 0) return 1;
    if (ready < 0) {
      if (errno == EINTR) continue;
      platform::recordSocketErrno();
      return -1;
    }
    if (remaining >= 0) {
      remaining -= slice;
      if (remaining <= 0) return 0;
    }
  }
}

// Replaces the authentication object by one whose credentials are the
// reply's verifier (taken over with its body).
bool adoptVerifier(ClientHandle* handle, AuthBlock& verifier) {
  auth_destroy(handle->auth);
  handle->auth = authnone_create();
  if (handle->auth == nullptr) return false;
  handle->auth->credentials = verifier;
  verifier = AuthBlock{};
  return true;
}

int32_t decodeReply(ClientHandle* handle, RpcMessage& reply, xdrproc_t decodeResults,
                    void* results) {
  XdrStream& xdrs = handle->priv->stream;
  xdrs.x_ops->setPos(&xdrs, 0);
  if (!xdr_replymsg(&xdrs, &reply)) return kRpcCantDecodeRes;
  _rpc_msg_trace(&reply);
  if (reply.rm_xid != handle->cl_xid) return kRpcPriorFail;
  return rpcReplyStatus(handle, reply, decodeResults, results);
}

int32_t receiveAndDecode(ClientHandle* handle, xdrproc_t decodeResults, void* results) {
  ClientPrivate* priv = handle->priv;
  XdrStream& xdrs = priv->stream;
  xdrs.x_op = XDR_DECODE;
  const auto room = static_cast<uint32_t>(xdrs.size);
  const int32_t timeout =
      priv->timeoutSeconds == 0 ? kDefaultCallTimeoutSeconds : priv->timeoutSeconds;
  uint32_t received = 0;
  uint32_t expected = 0;  // rm_siz, 0 until known
  while (expected == 0 || received < expected) {
    const int ready = waitReadable(handle->socket, int64_t{timeout} * 1000);
    if (ready == 0) return kRpcTimedOut;
    if (ready < 0) {
      logSocketError();
      return kRpcFailed;
    }
    const ssize_t n = ::recv(handle->socket, priv->buffer + received, room - received, 0);
    if (n == 0) return kRpcClosed;
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::recordSocketErrno();
      logSocketError();
      return kRpcCantRecv;
    }
    received += static_cast<uint32_t>(n);
    if (expected == 0 && received >= 4) {
      xdrs.x_ops->setPos(&xdrs, 0);
      if (!xdr_uint32(&xdrs, &expected)) return kRpcCantDecodeRes;
      // A size the buffer cannot hold, or below any reply, is never reached.
      if (expected < kSmallestReply || expected > room) return kRpcCantDecodeRes;
    }
  }
  if (priv->cipher != nullptr && !cryptBody(priv, 0, received)) return kRpcCantDecodeArgs;
  RpcMessage reply;
  const int32_t status = decodeReply(handle, reply, decodeResults, results);
  delete[] reply.rm_reply.rp_acpt.ar_verf.body;
  return status;
}

}  // namespace rpc_client

ClientHandle* clnt_create(const ServiceDescriptor* descriptor, const sockaddr* address,
                          socklen_t addressLength, uint32_t program, uint32_t version,
                          int32_t flags) {
  if (descriptor == nullptr) {
    clnt_create_error.store(kRpcUnknownProto);
    return nullptr;
  }
  if (address == nullptr) {
    clnt_create_error.store(kRpcUnknownAddr);
    return nullptr;
  }
  const int sock = netxxx_socket(descriptor->protocolName);
  if (sock == -1) {
    logSocketError();
    return nullptr;
  }
  ClientHandle* handle = nullptr;
  if (descriptor->type == kDatagramService) {
    const uint32_t datagram = socketLibraryMaxDatagram();
    const uint64_t size = datagram != 0 ? datagram : rpc_maxmsgsize.load();
    handle = rpc_client::makeHandle(sock, program, version, size, size);
  } else if (descriptor->type == kStreamService) {
    if (setSocketWindowSize(sock, 1, 0) == 0 || setSocketWindowSize(sock, 0, 1) == 0) {
      netxxx_close(sock);
      return nullptr;
    }
    const uint64_t size = rpc_maxmsgsize.load();
    handle = rpc_client::makeHandle(sock, program, version, size, size);
    if (handle != nullptr && clntxxx_connect(sock, address, addressLength) != 0) {
      const int severity = (flags & kCreateQuietConnect) != 0 ? 2 : 3;
      I18NMessage::LogMessage(msg::kNetworkOperationFailed, "CLNT", severity,
                              makeSocketErrorParameter());
      rpc_client::destroyHandle(handle);
      return nullptr;
    }
  }
  if (handle == nullptr) {
    netxxx_close(sock);
    return nullptr;
  }
  handle->protocolName = descriptor->protocolName;
  if (descriptor->secondText != nullptr) handle->secondText = descriptor->secondText;
  return handle;
}

int clnt_control(ClientHandle* handle, void* info, void*, int request) {
  if (handle == nullptr || handle->priv == nullptr) return 1;
  ClientPrivate* priv = handle->priv;
  switch (request) {
    case 0:
      std::memcpy(priv->settings, info, kClientSettingsSize);
      break;
    case 1:
      priv->timeoutSeconds = *static_cast<int32_t*>(info);
      break;
    case 3:
      *static_cast<uint64_t*>(info) = priv->recvSize;
      break;
    case 4:
      *static_cast<uint64_t*>(info) = priv->sendSize;
      break;
    case 5:
      *static_cast<int*>(info) = handle->socket;
      break;
    case 6:
      *static_cast<unsigned char*>(info) = 0;
      break;
    case 7:
      priv->keepSocket = 0;
      break;
    case 8:
      priv->keepSocket = 1;
      break;
    case 9:
      priv->value = *static_cast<int32_t*>(info);
      break;
    case 10:
      *static_cast<int32_t*>(info) = priv->value;
      break;
    case 13: {
      setSocketWindowSize(handle->socket, 1, 0);
      const uint64_t requested = *static_cast<uint64_t*>(info);
      if (requested != 0 && requested < priv->recvSize) priv->recvSize = requested;
      if (priv->sendSize < static_cast<uint64_t>(priv->stream.size))
        priv->stream.size = static_cast<int32_t>(priv->sendSize);
      break;
    }
    case 14: {
      setSocketWindowSize(handle->socket, 0, 1);
      const uint64_t requested = *static_cast<uint64_t*>(info);
      if (requested != 0 && requested < priv->sendSize) {
        priv->sendSize = requested;
        priv->stream.size = static_cast<int32_t>(requested);
      }
      break;
    }
    default:
      break;
  }
  return 1;
}

void clnt_destroy(ClientHandle* handle) { rpc_client::destroyHandle(handle); }

void clnt_setvers(ClientHandle* handle, int32_t level) {
  if (handle != nullptr && handle->priv != nullptr) handle->priv->stream.vers = level;
}

int clnt_setcipher(ClientHandle* handle, const char* passPhrase) {
  if (handle == nullptr || handle->priv == nullptr) return 0;
  ClientPrivate* priv = handle->priv;
  rpc_client::destroyCipher(priv);
  // A longer pass phrase would not fit the field; cutting it would key a
  // cipher the peer does not have.
  if (passPhrase == nullptr || std::strlen(passPhrase) > kPassPhraseMax) return 0;
  priv->cipher = enc_open(rpc_client::kClientCipherId, 0).release();
  if (priv->cipher == nullptr) return 0;
  std::strcpy(priv->passPhrase, passPhrase);
  return 1;
}

int clnt_clearcipher(ClientHandle* handle) {
  if (handle != nullptr && handle->priv != nullptr) rpc_client::destroyCipher(handle->priv);
  return 1;
}

int32_t rpcReplyStatus(ClientHandle* handle, RpcMessage& reply, xdrproc_t decodeResults,
                       void* results) {
  XdrStream& xdrs = handle->priv->stream;
  if (reply.rm_direction != kRpcReply) return kRpcFailed;
  if (reply.rm_reply.rp_stat == kMsgAccepted) {
    RpcAcceptedReply& accepted = reply.rm_reply.rp_acpt;
    switch (accepted.ar_stat) {
      case kAcceptSuccess:
        if (accepted.ar_verf.flavour != kAuthNone &&
            !rpc_client::adoptVerifier(handle, accepted.ar_verf))
          return kRpcSystemError;
        if (decodeResults != nullptr && !decodeResults(&xdrs, results)) return kRpcCantDecodeRes;
        return kRpcSuccess;
      case 1:
        return kRpcProgUnavail;
      case 2:
        return kRpcProgVersMismatch;
      case 3:
        return kRpcProcUnavail;
      case 4:
        return kRpcCantDecodeArgs;
      case 5:
        return kRpcSystemError;
      default:
        return kRpcFailed;
    }
  }
  if (reply.rm_reply.rp_stat == kMsgDenied) {
    switch (reply.rm_reply.rp_rjct.rj_stat) {
      case kRejectRpcMismatch:
        return kRpcVersMismatch;
      case kRejectAuthError:
        return kRpcAuthError;
      default:
        return kRpcFailed;
    }
  }
  return kRpcFailed;
}

int32_t rpcEncodeCall(ClientHandle* handle, uint32_t procedure, xdrproc_t encodeArgs, void* args,
                      uint32_t& length) {
  ++handle->cl_xid;
  RpcMessage call;
  call.rm_xid = handle->cl_xid;
  call.rm_direction = kRpcCall;
  call.rm_call.cb_rpcvers = kRpcVersion;
  call.rm_call.cb_prog = handle->program;
  call.rm_call.cb_vers = handle->version;
  call.rm_call.cb_proc = procedure;
  call.rm_call.cb_cred = handle->auth->credentials;
  call.rm_call.cb_verf = handle->auth->verifier;

  XdrStream& xdrs = handle->priv->stream;
  xdrs.x_op = XDR_ENCODE;
  xdrs.x_ops->setPos(&xdrs, 0);
  xdrs.error = 0;
  if (!xdr_callmsg(&xdrs, &call)) return kRpcCantEncodeArgs;
  if (encodeArgs != nullptr && !encodeArgs(&xdrs, args))
    return xdrs.error != 0 ? xdrs.error : kRpcCantEncodeArgs;
  length = xdrs.x_ops->getPos(&xdrs);
  xdrs.x_ops->setPos(&xdrs, 0);
  if (!xdr_uint32(&xdrs, &length)) return kRpcCantEncodeArgs;
  call.rm_siz = length;
  _rpc_msg_trace(&call);
  return kRpcSuccess;
}

int32_t clnt_sockcall(ClientHandle* handle, uint32_t procedure, xdrproc_t encodeArgs, void* args,
                      xdrproc_t decodeResults, void* results) {
  if (handle == nullptr || handle->priv == nullptr || handle->auth == nullptr) return kRpcFailed;
  ClientPrivate* priv = handle->priv;
  uint32_t length = 0;
  const int32_t encoded = rpcEncodeCall(handle, procedure, encodeArgs, args, length);
  if (encoded != kRpcSuccess) return encoded;
  if (priv->cipher != nullptr && !rpc_client::cryptBody(priv, 1, length)) return kRpcCantEncodeArgs;

  const ssize_t sent = ::send(handle->socket, priv->buffer, length, MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(length)) {
    if (sent == -1) {
      platform::recordSocketErrno();
      logSocketError();
    }
    return kRpcCantSend;
  }
  return rpc_client::receiveAndDecode(handle, decodeResults, results);
}

int clnt_getlocaladdress(ClientHandle* handle, char* buffer, size_t size) {
  if (buffer == nullptr || size < 16) return 0;
  buffer[0] = '\0';
  if (handle == nullptr) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(handle->socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    platform::recordSocketErrno();
    logSocketError();
    return 0;
  }
  if (local.sin_family != AF_INET) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(&local.sin_addr);
  std::snprintf(buffer, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return 1;
}
