#include "messaging/zmq_socket.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <cerrno>
#include <string>

#include "messaging/testing/test_support.h"

namespace tavro {
namespace {

using test::ErrorText;

// Fails every call with a chosen error, and records option lengths.
class FailingContext : public ZMQContext {
 public:
  int error = EINVAL;
  bool failSocket = false;
  std::size_t lastOptionLength = 0;
  int zmq_errno() override { return error; }
  void* zmq_socket(int type) override {
    return failSocket ? nullptr : ZMQContext::zmq_socket(type);
  }
  int zmq_setsockopt(void* socket, int option, const void* value, std::size_t length) override {
    lastOptionLength = length;
    return ZMQContext::zmq_setsockopt(socket, option, value, length);
  }
  int zmq_msg_send(zmq_msg_t*, void*, int) override { return -1; }
};

template <class F>
std::string ThrownText(F&& f) {
  try {
    f();
  } catch (const VI18NError& error) {
    return ErrorText(error);
  }
  return "no error";
}

TEST(ZMQSocketTest, CreationFailuresNameTheSocketType) {
  FailingContext context;
  context.failSocket = true;
  context.error = EINVAL;
  EXPECT_EQ(ThrownText([&] { ZMQSocket s(context, 11); }),
            "Unable to create ZMQ socket; socket type 11 is invalid.");
  context.error = EMFILE;
  EXPECT_EQ(ThrownText([&] { ZMQSocket s(context, 11); }),
            "Unable to create ZMQ UNKNOWN (11) socket; the socket limit has been reached.");
  context.error = ENOMEM;
  EXPECT_EQ(ThrownText([&] { ZMQSocket s(context, ZMQ_DEALER); }),
            "Failed to create ZMQ DEALER socket (error code " + std::to_string(ENOMEM) + ").");
}

TEST(ZMQSocketTest, BindingABusyEndpointSaysTheAddressIsInUse) {
  ZMQContext context;
  ZMQSocket first(context, ZMQ_ROUTER);
  first.Bind("tcp://127.0.0.1:*");
  char endpoint[256];
  std::size_t length = sizeof endpoint;
  ASSERT_EQ(zmq_getsockopt(first.Handle(), ZMQ_LAST_ENDPOINT, endpoint, &length), 0);
  ZMQSocket second(context, ZMQ_ROUTER);
  EXPECT_EQ(ThrownText([&] { second.Bind(endpoint); }),
            std::string("Unable to bind ZMQ socket to endpoint '") + endpoint +
                "'; the endpoint address is in use.");
  EXPECT_EQ(ThrownText([&] { second.Connect("bogus://x"); }),
            "Unable to connect socket to endpoint 'bogus://x'; the protocol is unsupported.");
  EXPECT_EQ(ThrownText([&] { second.SetOption(9999, 1); }),
            "Unable to set socket option 9999; either the name is unknown or it does not accept an "
            "integer value.");
}

TEST(ZMQSocketTest, StringOptionsPassTheirBytesWithoutTerminator) {
  FailingContext context;
  ZMQSocket socket(context, ZMQ_DEALER);
  socket.SetOption(ZMQ_IDENTITY, std::string("abc"));
  EXPECT_EQ(context.lastOptionLength, 3u);
}

TEST(ZMQSocketTest, FailedSendCarriesTheErrorCode) {
  FailingContext context;
  context.error = EAGAIN;
  ZMQSocket socket(context, ZMQ_DEALER);
  ZMQMessage message("x", 1);
  try {
    socket.Send(message, 0);
    FAIL() << "no error";
  } catch (const ZeroMQException& e) {
    EXPECT_EQ(e.code, EAGAIN);
    EXPECT_EQ(ErrorText(e), "Unable to send message due to an unexpected error (error code " +
                                std::to_string(EAGAIN) + ") (calling function zmq_msg_send).");
  }
}

TEST(ZMQSocketTest, ReleasedSocketStaysOpenAndMessagesRoundTrip) {
  ZMQContext context;
  void* released = nullptr;
  {
    ZMQSocket server(context, ZMQ_PAIR);
    server.Bind("inproc://release-test");
    released = server.Release();
  }
  ZMQSocket client(context, ZMQ_PAIR);
  client.Connect("inproc://release-test");
  ZMQMessage out("hello", 5);
  client.Send(out, 0);
  zmq_msg_t in;
  zmq_msg_init(&in);
  ASSERT_EQ(zmq_msg_recv(&in, released, 0), 5);
  EXPECT_EQ(std::string(static_cast<char*>(zmq_msg_data(&in)), 5), "hello");
  zmq_msg_close(&in);
  zmq_close(released);
  ZMQMessage copy(out);
  EXPECT_EQ(socketTypeName(ZMQ_ROUTER), "ROUTER");
}

}  // namespace
}  // namespace tavro
