// What one TCP client can send the broker: raw wire parts, envelopes inside
// its TLS session and multi-part messages, fed to an in-process broker whose
// pump hands the router callback straight to this harness. Each input starts
// a new session under the same identity, so the client table must stay at
// the in-process service and that one peer.
//
// Input: pieces of [kind][length, 2 bytes little-endian][bytes]:
//   kind % 4 == 0  the bytes as one raw wire part
//   kind % 4 == 1  the bytes as one envelope, encrypted by the client session
//   kind % 4 == 2  the bytes split into a three-part message
//   kind % 4 == 3  an envelope built from the bytes (type, destination,
//                  payload), encrypted by the client session
#include <zmq.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "csl/v_error.h"
#include "messaging/message_frame.h"
#include "messaging/openssl_context.h"
#include "messaging/tls_identity.h"
#include "messaging/tls_protocol.h"
#include "messaging/zmq_broker_service.h"
#include "messaging/zmq_context.h"
#include "messaging/zmq_message.h"
#include "messaging/zmq_message_pump.h"
#include "messaging/zmq_socket.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/win/sockets.h"
#include "patterns/win/threadpool.h"
#include "patterns/xlog_writer_interface.h"

namespace {

using Bytes = std::vector<char>;

// Keeps the router callback and what the broker sends, by identity.
class CapturingPump : public tavro::ZMQMessagePumpInterface {
 public:
  void Start() override {}
  void Stop() override {}
  tavro::SocketRef AddSocket(tavro::ZMQSocket&& socket,
                             const tavro::MessageCallback& callback) override {
    if (!router) router = callback;
    const tavro::SocketRef added(socket);
    sockets.push_back(std::move(socket));
    return added;
  }
  void RemoveSocket(tavro::SocketRef) override {}
  void SendMessage(tavro::SocketRef, const void* data, std::size_t size, int flags) override {
    const char* bytes = static_cast<const char*>(data);
    if (flags & ZMQ_SNDMORE) {
      identity.assign(bytes, size);
    } else {
      sent[identity].emplace_back(bytes, bytes + size);
    }
  }
  void SendMessage(tavro::SocketRef socket, tavro::ZMQMessage&& message, int flags) override {
    SendMessage(socket, message.Data(), static_cast<std::size_t>(message.Size()), flags);
  }
  std::vector<Bytes> Take(const std::string& to) {
    std::vector<Bytes> out = std::move(sent[to]);
    sent.erase(to);
    return out;
  }

  tavro::MessageCallback router;
  std::vector<tavro::ZMQSocket> sockets;
  std::string identity;
  std::map<std::string, std::vector<Bytes>> sent;
};

class QuietStrategy : public patterns::ExceptionStrategyInterface {
 public:
  void HandleException(std::exception_ptr, std::int32_t) override {}
};

class CountingXLog : public patterns::XLogWriterInterface {
 public:
  void Write(const I18NMessage::Message&) override { ++lines; }
  std::size_t lines = 0;
};

class OwnedLifetime : public patterns::LifetimeManagerInterface {
 public:
  std::shared_ptr<void> GetOwner() override { return std::shared_ptr<void>(owner); }
  std::weak_ptr<void> GetWeakOwner() override { return owner; }
  void OnCreated(const std::function<void()>& action) override { action(); }
  std::weak_ptr<void> owner;
};

const std::string kPeer = "peer";
const std::string kService = "_svc";

struct Harness {
  tavro::ZMQContext context;
  QuietStrategy strategy;
  patterns::win::Threadpool pool{strategy};
  patterns::JSONI18NMessageSerializer serializer;
  CountingXLog xlog;
  patterns::NullTraceWriter trace;
  patterns::win::Sockets sockets;
  tavro::TlsIdentity identity = tavro::GenerateTlsIdentity("fuzz broker");
  tavro::OpenSSLContext clientTls;
  tavro::OpenSSLContext serverTls{identity.certificatePem.data(), identity.certificatePem.size(),
                                  identity.privateKeyPem.data(), identity.privateKeyPem.size()};
  CapturingPump pump;
  OwnedLifetime lifetime;
  std::shared_ptr<tavro::ZMQBrokerService> broker;

  Harness() {
    tavro::BrokerServiceConfiguration configuration;
    broker = std::make_shared<tavro::ZMQBrokerService>(
        context, pump, lifetime, pool, serializer, xlog, trace, sockets,
        [](const std::string&) -> std::shared_ptr<tavro::BrokerInterface> { return nullptr; },
        [this]() -> std::shared_ptr<tavro::MessageProtocolInterface> {
          return std::make_shared<tavro::TLSProtocol>(serverTls, xlog, trace);
        },
        [] {
          static int n = 0;
          return "fuzz-broker-" + std::to_string(++n);
        },
        configuration);
    lifetime.owner = broker;
    broker->Start();
    tavro::MessageFrame publish;
    publish.type = tavro::PUBLISH_SERVICE;
    publish.service = "Echo";
    publish.version = tavro::FRAME_VERSION;
    auto encoded = publish.Encode();
    FromService(Bytes(static_cast<const char*>(encoded->Data()),
                      static_cast<const char*>(encoded->Data()) + encoded->Size()));
  }

  void Deliver(const std::string& from,
               std::vector<std::unique_ptr<tavro::MessageInterface>>& data) {
    std::vector<std::unique_ptr<tavro::MessageInterface>> parts;
    parts.push_back(std::make_unique<tavro::ZMQMessage>(from.data(), from.size()));
    for (auto& part : data) parts.push_back(std::move(part));
    std::vector<tavro::MessageInterface*> raw;
    for (auto& part : parts) raw.push_back(part.get());
    try {
      pump.router(raw.data(), raw.size());
    } catch (const VI18NError&) {
      // The pump hands these to its exception strategy and goes on.
    }
  }
  // Over TCP: a part that is not a ZMQ message carries no in-process mark.
  void FromPeer(const Bytes& bytes) {
    std::vector<std::unique_ptr<tavro::MessageInterface>> data;
    data.push_back(std::make_unique<tavro::VectorMessage>(bytes.data(), bytes.size()));
    Deliver(kPeer, data);
  }
  void FromService(const Bytes& bytes) {
    std::vector<std::unique_ptr<tavro::MessageInterface>> data;
    data.push_back(std::make_unique<tavro::ZMQMessage>(bytes.data(), bytes.size()));
    Deliver(kService, data);
  }
};

Harness& TheHarness() {
  static Harness* harness = new Harness();
  return *harness;
}

// The client's side of the session: sends what its session owes and takes
// in what the broker sent it, until both are quiet.
struct Client {
  Harness& h;
  tavro::TLSProtocol session;
  bool broken = false;

  explicit Client(Harness& harness)
      : h(harness), session(harness.clientTls, harness.xlog, harness.trace) {}

  void Exchange() {
    for (int round = 0; round < 8; ++round) {
      bool moved = false;
      while (!broken) {
        auto chunk = session.GetDataToSend();
        if (!chunk) break;
        const char* bytes = static_cast<const char*>(chunk->Data());
        h.FromPeer(Bytes(bytes, bytes + chunk->Size()));
        moved = true;
      }
      for (const Bytes& reply : h.pump.Take(kPeer)) {
        moved = true;
        tavro::VectorMessage message(reply.data(), reply.size());
        if (!broken && !session.ReceiveData(message)) broken = true;
        while (session.ReadMessage()) {
        }
      }
      h.pump.Take(kService);
      if (!moved) return;
    }
  }

  void Send(const Bytes& envelope) {
    if (broken) {
      h.FromPeer(envelope);
    } else {
      tavro::VectorMessage message(envelope.data(), envelope.size());
      try {
        session.WriteMessage(message);
      } catch (const VI18NError&) {
        broken = true;
      }
    }
    try {
      Exchange();
    } catch (const VI18NError&) {
      broken = true;
    }
  }
};

Bytes BuiltEnvelope(const Bytes& bytes) {
  static const char* const kDestinations[] = {"_svc", "peer", "absent", ""};
  tavro::MessageFrame frame;
  frame.type = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 7;
  frame.destination =
      kDestinations[bytes.size() < 2 ? 0 : static_cast<unsigned char>(bytes[1]) % 4];
  frame.service = bytes.size() > 2 && (bytes[2] & 1) ? "Other" : "Echo";
  frame.requestId = static_cast<std::int32_t>(bytes.size());
  frame.version =
      bytes.size() > 3 && (bytes[3] & 1) ? tavro::LEGACY_FRAME_VERSION : tavro::FRAME_VERSION;
  if (bytes.size() > 4) frame.payload.assign(bytes.begin() + 4, bytes.end());
  auto encoded = frame.Encode();
  const char* data = static_cast<const char*>(encoded->Data());
  return Bytes(data, data + encoded->Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  Client client(h);
  client.Exchange();
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t kind = data[at];
    std::size_t length = data[at + 1] | (std::size_t{data[at + 2]} << 8);
    at += 3;
    if (length > size - at) length = size - at;
    const Bytes bytes(reinterpret_cast<const char*>(data) + at,
                      reinterpret_cast<const char*>(data) + at + length);
    at += length;
    switch (kind % 4) {
      case 0:
        h.FromPeer(bytes);
        client.Exchange();
        break;
      case 1:
        client.Send(bytes);
        break;
      case 2: {
        std::vector<std::unique_ptr<tavro::MessageInterface>> parts;
        const std::size_t third = bytes.size() / 3;
        parts.push_back(std::make_unique<tavro::VectorMessage>(bytes.data(), third));
        parts.push_back(std::make_unique<tavro::VectorMessage>(bytes.data() + third, third));
        parts.push_back(std::make_unique<tavro::VectorMessage>(bytes.data() + 2 * third,
                                                               bytes.size() - 2 * third));
        h.Deliver(kPeer, parts);
        break;
      }
      default:
        client.Send(BuiltEnvelope(bytes));
        break;
    }
  }
  h.pump.Take(kPeer);
  h.pump.Take(kService);
  // The in-process service and the one peer: nothing else may be kept.
  if (h.broker->ClientCount() > 2) std::abort();
  return 0;
}
