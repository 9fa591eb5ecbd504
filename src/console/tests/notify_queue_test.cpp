// The notification request queue with an injected clock.

#include "console/notify_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/test_support.h"

namespace vorn {
namespace {

using csl_test::LoggedNumbers;
using csl_test::MakeTime;

class ClockedQueue : public NotifyQueue {
 public:
  isotime now() override { return clock; }
  isotime clock = MakeTime(2026, 3, 1, 12, 0, 0);
};

std::shared_ptr<NotifyRequest> Request(int type) {
  return std::make_shared<NotifyRequest>(type, 0);
}

// The types popped until the immediate queue is empty.
std::vector<int> Drain(NotifyQueue& queue) {
  std::vector<int> types;
  while (auto request = queue.pop()) types.push_back(request->type);
  return types;
}

// Each case schedules (due offset in seconds from now, type) in order, then
// promotes at the given offset; the types that come out, in order.
TEST(NotifyQueue, ScheduleAndPromoteDue) {
  struct Filed {
    int dueOffset;
    int type;
  };
  struct Case {
    const char* name;
    std::vector<Filed> filed;
    int promoteAt;
    std::vector<int> out;
  } cases[] = {
      {"equal due times keep filing order", {{60, 1}, {60, 2}, {60, 3}}, 60, {1, 2, 3}},
      {"earlier due times first", {{90, 1}, {30, 2}, {60, 3}}, 90, {2, 3, 1}},
      {"a key equal to now is due; later ones wait", {{30, 1}, {31, 2}}, 30, {1}},
      {"a past due time is filed under now", {{-3600, 1}, {1, 2}}, 0, {1}},
      // Filed under now, the past request comes after an earlier-due one.
      {"a past due time sorts as now", {{-10, 1}, {-3600, 2}}, 0, {1, 2}},
      {"nothing due", {{1, 1}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockedQueue queue;
    const isotime start = queue.clock;
    for (const Filed& f : c.filed) {
      isotime due = start;
      if (f.dueOffset >= 0)
        VDateTime::AddSeconds(&due, static_cast<uint32_t>(f.dueOffset));
      else
        VDateTime::SubtractSeconds(&due, static_cast<uint32_t>(-f.dueOffset));
      queue.schedule(due, Request(f.type));
    }
    EXPECT_EQ(queue.pop(), nullptr) << "pop ignores the schedule";
    VDateTime::AddSeconds(&queue.clock, static_cast<uint32_t>(c.promoteAt));
    queue.promoteDue();
    EXPECT_EQ(Drain(queue), c.out);
  }
}

TEST(NotifyQueue, DueRequestsQueueBehindImmediateOnes) {
  ClockedQueue queue;
  queue.schedule(queue.clock, Request(11));
  queue.push(1, 0);
  queue.push(1, 0);  // the same type twice: two requests
  queue.promoteDue();
  queue.push(2, 0);
  EXPECT_EQ(Drain(queue), (std::vector<int>{1, 1, 11, 2}));

  queue.schedule(queue.clock, Request(3));
  queue.push(4, 0);
  queue.clear();
  queue.promoteDue();
  EXPECT_EQ(queue.pop(), nullptr);
}

TEST(NotifyQueue, PushesShareOrCopy) {
  ClockedQueue queue;
  NotifyRequest original(6, 300);
  original.parameters = {"J1", "J2"};
  queue.pushCopy(original);
  original.parameters.push_back("J3");
  original.type = 7;
  auto shared = std::make_shared<NotifyRequest>(9, 0);
  queue.pushRequest(shared);

  auto copy = queue.pop();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type, 6);
  EXPECT_EQ(copy->repeatSeconds, 300);
  EXPECT_EQ(copy->getParameters(), (std::vector<std::string>{"J1", "J2"}));
  EXPECT_EQ(queue.pop(), shared);
}

TEST(NotifyQueue, TypeNames) {
  EXPECT_EQ(NotifyRequest(18, 0).typeName(), "JOB_STATUS_XML");
  EXPECT_EQ(NotifyRequest(16, 0).typeName(), "CHECK_FOR_AUTO_UPGRADE");
  EXPECT_EQ(NotifyRequest(17, 0).typeName(), "UNKNOWN");
  EXPECT_EQ(NotifyRequest(20, 0).typeName(), "UNKNOWN");
}

// Nothing drains the queue here: past the bound the oldest request goes, with
// one log line each time, and the producer sees nothing of it.
TEST(NotifyQueue, BoundDropsTheOldestRequest) {
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scoped(&logger);
  ClockedQueue queue;
  queue.schedule(queue.clock, Request(19));
  for (std::size_t i = 0; i + 1 < kMaxNotifyRequests; ++i) queue.push(static_cast<int>(i % 2), 0);
  EXPECT_EQ(LoggedNumbers(logger), "");

  queue.push(11, 0);  // drops the first immediate request (type 0)
  queue.push(12, 0);  // drops the second (type 1)
  EXPECT_EQ(LoggedNumbers(logger), std::to_string(msg::kNotifyRequestDropped) + " " +
                                       std::to_string(msg::kNotifyRequestDropped) + " ");
  EXPECT_NE(logger.texts[0].find("SYSTEM_INFO"), std::string::npos) << logger.texts[0];

  queue.promoteDue();
  std::vector<int> out = Drain(queue);
  ASSERT_EQ(out.size(), kMaxNotifyRequests);
  EXPECT_EQ(out[0], 0);  // the third push
  EXPECT_EQ(out[out.size() - 3], 11);
  EXPECT_EQ(out[out.size() - 2], 12);
  EXPECT_EQ(out.back(), 19);

  // With nothing immediate, the earliest scheduled request makes room.
  ClockedQueue scheduled;
  isotime later = scheduled.clock;
  for (std::size_t i = 0; i < kMaxNotifyRequests; ++i) {
    VDateTime::AddSeconds(&later, 1);
    scheduled.schedule(later, Request(static_cast<int>(i)));
  }
  scheduled.push(5000, 0);
  scheduled.clock = later;
  scheduled.promoteDue();
  out = Drain(scheduled);
  ASSERT_EQ(out.size(), kMaxNotifyRequests);
  EXPECT_EQ(out[0], 5000);
  EXPECT_EQ(out[1], 1);
}

// The shared time skew (a day here) moves the agent's clock, not this one.
TEST(NotifyQueue, NowIsTheSystemUtcTimeWithoutSkew) {
  NotifyQueue queue;
  const std::int32_t savedSkew = *openTimeSkewMemory();
  *openTimeSkewMemory() = 86400;
  isotime before{};
  VDateTime::SetToSystemTime(&before);
  const isotime now = queue.now();
  isotime after{};
  VDateTime::SetToSystemTime(&after);
  *openTimeSkewMemory() = savedSkew;
  EXPECT_EQ(now.zone, 0);
  EXPECT_NE(VDateTime::Compare(&now, &before), 1);
  EXPECT_NE(VDateTime::Compare(&after, &now), 1);
}

}  // namespace
}  // namespace vorn
