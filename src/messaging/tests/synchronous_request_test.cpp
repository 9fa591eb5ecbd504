#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "messaging/broker_mock.h"
#include "messaging/synchronous_request_callback.h"
#include "messaging/tvo_error.h"

namespace tavro {
namespace {

TEST(SynchronousRequestCallback, ReplyBeforeWaitAndEmptyReply) {
  auto callback = std::make_shared<SynchronousRequestCallback>();
  EXPECT_EQ(callback->WaitForReplyOrTimeout(0), nullptr);
  callback->OnReply("abc", 3);
  auto reply = callback->WaitForReplyOrTimeout(0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::string(static_cast<const char*>(reply->Data()), reply->Size()), "abc");
  EXPECT_EQ(callback->WaitForReply(), reply) << "every wait sees the same result";

  auto empty = std::make_shared<SynchronousRequestCallback>();
  empty->OnReply(nullptr, 0);
  ASSERT_TRUE(empty->WaitForReply());
  EXPECT_EQ(empty->WaitForReply()->Size(), 0u);
}

TEST(SynchronousRequestCallback, ErrorIsRethrownByEveryWaitAndWins) {
  auto callback = std::make_shared<SynchronousRequestCallback>();
  callback->OnReply("x", 1);
  callback->OnRequestError(MakeTvoError(msg::kNoSuchClient));
  for (int i = 0; i < 2; ++i) {
    try {
      i == 0 ? callback->WaitForReply() : callback->WaitForReplyOrTimeout(1);
      FAIL();
    } catch (const VI18NError& e) {
      EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kNoSuchClient);
      EXPECT_EQ(e.GetMessage()->GetFacility(), "TVO ");
    }
  }
}

TEST(SynchronousRequestCallback, TimesOutAndWakesWaitersFromAnotherThread) {
  auto silent = std::make_shared<SynchronousRequestCallback>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent->WaitForReplyOrTimeout(1), nullptr);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  EXPECT_LT(waited, std::chrono::seconds(3));

  auto callback = std::make_shared<SynchronousRequestCallback>();
  std::thread waiter([&] { EXPECT_TRUE(callback->WaitForReplyOrTimeout(10)); });
  std::thread other([&] { EXPECT_TRUE(callback->WaitForReply()); });
  callback->OnReply("r", 1);
  waiter.join();
  other.join();
}

TEST(BrokerMock, RecordsAndRepliesImmediately) {
  mocks::BrokerMock broker;
  broker.PublishService("S", {}, 1);
  broker.PublishService("S", {}, 2);
  EXPECT_EQ(broker.publishedServices, (std::vector<std::string>{"S", "S"}));

  auto first = std::make_shared<SynchronousRequestCallback>();
  broker.RequestAsync("c", "s", "ab", 2, first);
  EXPECT_EQ(first->WaitForReplyOrTimeout(0), nullptr);
  broker.replyImmediately = true;
  auto second = std::make_shared<SynchronousRequestCallback>();
  broker.RequestAsyncTimeout("c", "s", nullptr, 0, 5, second);
  auto reply = second->WaitForReplyOrTimeout(0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Size(), 0u);
  ASSERT_EQ(broker.requests.size(), 2u);
  EXPECT_EQ(broker.requests[0]->Size(), 2u);
  EXPECT_EQ(broker.requests[1]->Data(), nullptr);
  EXPECT_EQ(broker.callbacks[0], first);
  broker.Notify("c", "s", "n", 1);
  mocks::BrokerMock copy(broker);
  EXPECT_EQ(copy.notifications.size(), 1u);
  EXPECT_TRUE(copy.replyImmediately);
}

}  // namespace
}  // namespace tavro
