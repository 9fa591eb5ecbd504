#include "messaging/zmq_message_pump.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/testing/test_support.h"
#include "messaging/zmq_socket.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/win/threadpool.h"

namespace tavro {
namespace {

using test::ErrorText;

class ZMQMessagePumpTest : public ::testing::Test {
 protected:
  ZMQContext context;
  test::RecordingStrategy strategy;
  patterns::win::Threadpool pool{strategy};
  std::shared_ptr<ZMQMessagePump> pump =
      test::MakeOwned<ZMQMessagePump>([&](test::TestLifetime& lifetime) {
        return std::make_unique<ZMQMessagePump>(context, pool, lifetime, strategy,
                                                &patterns::win::NewGuidString);
      });
  std::string endpoint = "inproc://" + patterns::win::NewGuidString();

  ~ZMQMessagePumpTest() override { pump->Stop(); }

  // A PAIR socket bound to the endpoint and handed to the pump, recording
  // what arrives.
  SocketRef AddRecordingSocket(test::Waiter& waiter,
                               std::vector<std::vector<std::string>>& received) {
    ZMQSocket socket(context, ZMQ_PAIR);
    socket.Bind(endpoint);
    const SocketRef handle(socket);
    pump->AddSocket(std::move(socket), [&](MessageInterface** parts, std::size_t count) {
      std::vector<std::string> message;
      for (std::size_t i = 0; i < count; ++i) {
        message.emplace_back(static_cast<const char*>(parts[i]->Data()),
                             static_cast<std::size_t>(parts[i]->Size()));
      }
      if (message[0] == "throw") throw std::runtime_error("callback failed");
      waiter.Change([&] { received.push_back(message); });
    });
    return handle;
  }
};

std::string Receive(ZMQSocket& socket) {
  ZMQMessage m = socket.Receive(0);
  return std::string(static_cast<const char*>(m.Data()), static_cast<std::size_t>(m.Size()));
}

TEST_F(ZMQMessagePumpTest, DeliversMultipartMessagesQueuedBeforeStart) {
  test::Waiter waiter;
  std::vector<std::vector<std::string>> received;
  AddRecordingSocket(waiter, received);
  ZMQSocket peer(context, ZMQ_PAIR);
  peer.Connect(endpoint);
  for (const char* part : {"a", "b"}) {
    ZMQMessage m(part, 1);
    peer.Send(m, ZMQ_SNDMORE);
  }
  ZMQMessage last("c", 1);
  peer.Send(last, 0);
  pump->Start();
  ASSERT_TRUE(waiter.WaitFor([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW(pump->Start(), std::logic_error);
}

TEST_F(ZMQMessagePumpTest, ThrowingCallbackIsReportedAndTheLoopGoesOn) {
  test::Waiter waiter;
  std::vector<std::vector<std::string>> received;
  AddRecordingSocket(waiter, received);
  ZMQSocket peer(context, ZMQ_PAIR);
  peer.Connect(endpoint);
  pump->Start();
  for (const char* text : {"throw", "next"}) {
    ZMQMessage m(text, std::strlen(text));
    peer.Send(m, 0);
  }
  ASSERT_TRUE(waiter.WaitFor([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0][0], "next");
  ASSERT_TRUE(strategy.WaitForCount(1));
  EXPECT_EQ(strategy.texts, std::vector<std::string>{"callback failed"});
}

TEST_F(ZMQMessagePumpTest, SendsFromOtherThreadsAndFromTheLoopItself) {
  ZMQSocket socket(context, ZMQ_PAIR);
  socket.Bind(endpoint);
  const SocketRef handle(socket);
  // Echo on the loop thread: the pump must send at once, not deadlock.
  pump->AddSocket(std::move(socket), [&](MessageInterface** parts, std::size_t) {
    pump->SendMessage(handle, parts[0]->Data(), static_cast<std::size_t>(parts[0]->Size()), 0);
  });
  ZMQSocket peer(context, ZMQ_PAIR);
  peer.Connect(endpoint);
  pump->SendMessage(handle, "before", 6, 0);  // runs in the caller before Start
  EXPECT_EQ(Receive(peer), "before");
  pump->Start();
  pump->SendMessage(handle, "running", 7, 0);
  EXPECT_EQ(Receive(peer), "running");
  ZMQMessage ping("ping", 4);
  peer.Send(ping, 0);
  EXPECT_EQ(Receive(peer), "ping");
}

// Threads send at once while the loop goes from waiting to working and back:
// a loop about to sleep as a send is queued must still take it, so every
// message arrives, each thread's in its order.
TEST_F(ZMQMessagePumpTest, SendsFromManyThreadsAreNeitherLostNorReordered) {
  // No high-water mark: the pump drops what a full pipe will not take.
  ZMQSocket socket(context, ZMQ_PAIR);
  socket.SetOption(ZMQ_SNDHWM, 0);
  socket.Bind(endpoint);
  const SocketRef handle(socket);
  pump->AddSocket(std::move(socket), [](MessageInterface**, std::size_t) {});
  ZMQSocket peer(context, ZMQ_PAIR);
  peer.SetOption(ZMQ_RCVHWM, 0);
  peer.SetOption(ZMQ_RCVTIMEO, 30000);  // a lost send fails the test, not the run
  peer.Connect(endpoint);
  pump->Start();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        pump->SendMessage(handle, text.data(), text.size(), 0);
        // Now and then a pause long enough for the loop to go to sleep.
        if (i % (t + 2) == 0) std::this_thread::yield();
      }
    });
  }
  std::vector<int> next(kThreads, 0);
  std::string wrong;
  for (int received = 0; received < kThreads * kEach && wrong.empty(); ++received) {
    ZMQMessage m;
    if (zmq_msg_recv(m.Handle(), peer.Handle(), 0) < 0) {
      wrong = "nothing more after " + std::to_string(received) + " messages";
      break;
    }
    const std::string text(static_cast<const char*>(m.Data()), m.Size());
    const int t = std::stoi(text.substr(0, text.find(':')));
    if (text != std::to_string(t) + ":" + std::to_string(next[t]++)) wrong = "got " + text;
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(wrong, "");
}

// Callbacks send at once on the socket being served and on another one,
// over TCP; what arrives on either afterwards is still read. Each step waits
// for the one before, so a message left unread or unsent stops the exchange
// (the peers time out instead of waiting for ever).
TEST_F(ZMQMessagePumpTest, SocketsSentOnFromTheLoopAreStillReadOverTcp) {
  auto bound = [&](SocketRef& handle, std::string& address) {
    ZMQSocket socket(context, ZMQ_PAIR);
    socket.Bind("tcp://127.0.0.1:*");
    char text[256] = {};
    std::size_t length = sizeof text;
    zmq_getsockopt(socket.Handle(), ZMQ_LAST_ENDPOINT, text, &length);
    address = text;
    handle = SocketRef(socket);
    return socket;
  };
  SocketRef front;
  SocketRef back;
  std::string frontAddress;
  std::string backAddress;
  ZMQSocket frontSocket = bound(front, frontAddress);
  ZMQSocket backSocket = bound(back, backAddress);
  // A request goes on to the back and is acknowledged on the socket it
  // came by; the back's answer returns through the front. An empty message
  // only says that its peer is connected (a PAIR drops what it cannot send).
  test::Waiter waiter;
  int connected = 0;
  auto hello = [&](MessageInterface& part) {
    if (part.Size() != 0) return false;
    waiter.Change([&] { ++connected; });
    return true;
  };
  pump->AddSocket(std::move(frontSocket), [&](MessageInterface** parts, std::size_t) {
    if (hello(*parts[0])) return;
    pump->SendMessage(back, parts[0]->Data(), static_cast<std::size_t>(parts[0]->Size()), 0);
    pump->SendMessage(front, "ack", 3, 0);
  });
  pump->AddSocket(std::move(backSocket), [&](MessageInterface** parts, std::size_t) {
    if (hello(*parts[0])) return;
    pump->SendMessage(front, parts[0]->Data(), static_cast<std::size_t>(parts[0]->Size()), 0);
  });
  auto peer = [&](const std::string& address) {
    ZMQSocket socket(context, ZMQ_PAIR);
    socket.SetOption(ZMQ_LINGER, 0);
    socket.SetOption(ZMQ_RCVTIMEO, 30000);
    socket.Connect(address);
    return socket;
  };
  ZMQSocket frontPeer = peer(frontAddress);
  ZMQSocket backPeer = peer(backAddress);
  pump->Start();
  for (ZMQSocket* socket : {&frontPeer, &backPeer}) socket->Send(ZMQMessage(), 0);
  ASSERT_TRUE(waiter.WaitFor([&] { return connected == 2; }));
  for (int i = 0; i < 2000; ++i) {
    const std::string request = std::to_string(i);
    frontPeer.Send(ZMQMessage(request.data(), request.size()), 0);
    ASSERT_EQ(Receive(frontPeer), "ack") << "step " << i;
    ASSERT_EQ(Receive(backPeer), request) << "step " << i;
    const std::string answer = "re " + request;
    backPeer.Send(ZMQMessage(answer.data(), answer.size()), 0);
    ASSERT_EQ(Receive(frontPeer), answer) << "step " << i;
  }
}

// What callbacks leave for the end of their pass runs on the loop after
// every message the pass read; a failing action is reported and the rest
// still run; from another thread an action runs at once.
TEST_F(ZMQMessagePumpTest, ActionsLeftForTheEndOfAPassRunAfterItsMessages) {
  test::Waiter waiter;
  int delivered = 0;
  std::vector<int> seenByActions;
  std::thread::id loop;
  bool otherThreads = false;
  ZMQSocket socket(context, ZMQ_PAIR);
  socket.Bind(endpoint);
  pump->AddSocket(std::move(socket), [&](MessageInterface** parts, std::size_t) {
    const std::string text(static_cast<const char*>(parts[0]->Data()),
                           static_cast<std::size_t>(parts[0]->Size()));
    waiter.Change([&] {
      ++delivered;
      loop = std::this_thread::get_id();
    });
    pump->AfterPass([&, text] {
      if (text == "throw") throw std::runtime_error("action failed");
      waiter.Change([&] {
        seenByActions.push_back(delivered);
        otherThreads = otherThreads || std::this_thread::get_id() != loop;
      });
    });
  });
  ZMQSocket peer(context, ZMQ_PAIR);
  peer.Connect(endpoint);
  // Queued before the start: the first pass reads all three.
  for (const char* text : {"a", "throw", "c"}) {
    ZMQMessage m(text, std::strlen(text));
    peer.Send(m, 0);
  }
  pump->Start();
  ASSERT_TRUE(waiter.WaitFor([&] { return seenByActions.size() == 2; }));
  {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    EXPECT_EQ(seenByActions, (std::vector<int>{3, 3}));
    EXPECT_FALSE(otherThreads);
  }
  ASSERT_TRUE(strategy.WaitForCount(1));
  EXPECT_EQ(strategy.texts, std::vector<std::string>{"action failed"});
  bool ran = false;
  pump->AfterPass([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(ZMQMessagePumpTest, StopBeforeStartClosesSocketsAndRefusesLaterUse) {
  bool destroyed = false;
  struct Flag {
    explicit Flag(bool* f) : flag(f) {}
    bool* flag;
    ~Flag() { *flag = true; }
  };
  auto flag = std::make_shared<Flag>(&destroyed);
  ZMQSocket socket(context, ZMQ_PAIR);
  const SocketRef handle =
      pump->AddSocket(std::move(socket), [flag](MessageInterface**, std::size_t) {});
  flag.reset();
  pump->Stop();
  EXPECT_TRUE(destroyed);
  pump->Stop();
  EXPECT_THROW(pump->Start(), std::logic_error);
  try {
    pump->SendMessage(handle, "x", 1, 0);
    FAIL() << "no error";
  } catch (const VI18NError& e) {
    EXPECT_EQ(ErrorText(e), "4644");
  }
}

TEST_F(ZMQMessagePumpTest, RemovingASocketDestroysItsCallbackAndUnknownSocketsAreIgnored) {
  pump->Start();
  test::Waiter waiter;
  bool destroyed = false;
  struct Flag {
    Flag(test::Waiter* w, bool* f) : waiter(w), flag(f) {}
    test::Waiter* waiter;
    bool* flag;
    ~Flag() {
      waiter->Change([&] { *flag = true; });
    }
  };
  auto flag = std::make_shared<Flag>(&waiter, &destroyed);
  ZMQSocket socket(context, ZMQ_PAIR);
  const SocketRef handle =
      pump->AddSocket(std::move(socket), [flag](MessageInterface**, std::size_t) {});
  flag.reset();
  ZMQSocket unrelated(context, ZMQ_PAIR);
  pump->RemoveSocket(SocketRef(unrelated));
  pump->RemoveSocket(handle);
  EXPECT_TRUE(waiter.WaitFor([&] { return destroyed; }));
}

}  // namespace
}  // namespace tavro
