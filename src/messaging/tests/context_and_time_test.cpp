#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "messaging/coordinated_time_client.h"
#include "messaging/operation_context_client.h"
#include "messaging/proto/coordinated_time.pb.h"
#include "messaging/proto/operation_context.pb.h"
#include "messaging/testing/test_support.h"
#include "messaging/tests/loopback_broker.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/system_clock_interface.h"

namespace tavro {
namespace {

class FixedClock : public patterns::SystemClockInterface {
 public:
  isotime UniversalNow() override { return now; }
  isotime LocalNow() override { return now; }
  std::int64_t PerformanceTicks() override { return 0; }
  void Attach(std::shared_ptr<patterns::SystemClockObserverInterface>) override {}
  void Detach(std::shared_ptr<patterns::SystemClockObserverInterface>) override {}
  isotime now{};
};

using test::MakeTime;

template <class F>
std::string Failure(F&& call) {
  try {
    call();
  } catch (const VI18NError& e) {
    return test::ErrorText(e);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(CoordinatedTime, ClientAndServiceThroughTheBroker) {
  test::LoopbackBroker broker;
  FixedClock clock;
  auto service =
      test::MakeOwned<CoordinatedTimeService>([&](patterns::LifetimeManagerInterface& lifetime) {
        return std::make_unique<CoordinatedTimeService>(broker, lifetime, clock);
      });
  EXPECT_EQ(broker.publishedServices, std::vector<std::string>{"CoordinatedTimeService"});
  CoordinatedTimeClient client(broker, "__COORDINATOR");
  const struct {
    isotime now;
    std::int64_t seconds;
  } cases[] = {
      {MakeTime(1970, 1, 1, 0, 0, 0), 0},
      {MakeTime(1970, 1, 2, 0, 0, 1), 86401},
      {MakeTime(1969, 12, 31, 23, 59, 59), 0},
      {MakeTime(2020, 2, 29, 12, 0, 0), 1582977600},
  };
  for (const auto& c : cases) {
    clock.now = c.now;
    EXPECT_EQ(client.GetTime().count(), c.seconds);
  }
  clock.now = MakeTime(1970, 1, 1, 1, 0, 0);
  clock.now.zone = zoneWordFor(60);
  EXPECT_EQ(client.GetTime().count(), 0) << "01:00 at +01:00 is the epoch";

  EXPECT_EQ(Failure([&] { service->OnRequest("c", nullptr, 0); }),
            "Unrecognized coordinated time message");
  EXPECT_EQ(Failure([&] { service->OnRequest("c", "\xFF", 1); }),
            "Invalid coordinated time message");
}

// Answers every request with a fixed reply.
class AnsweringBroker : public mocks::BrokerMock {
 public:
  void RequestAsync(const std::string&, const std::string&, const void*, std::size_t,
                    const std::shared_ptr<RequestCallbackInterface>& callback) override {
    if (error) {
      callback->OnRequestError(MakeTvoText("Unrecognized coordinated time message"));
    } else {
      callback->OnReply(reply.data(), reply.size());
    }
  }
  std::string reply;
  bool error = false;
};

TEST(CoordinatedTime, ClientFailures) {
  AnsweringBroker answering;
  CoordinatedTimeClient client(answering, "x");
  EXPECT_EQ(Failure([&] { client.GetTime(); }),
            "Unable to retrieve current time - invalid server response");
  answering.error = true;
  EXPECT_EQ(Failure([&] { client.GetTime(); }), "Unrecognized coordinated time message");

  mocks::BrokerMock silent;
  CoordinatedTimeClient waiting(silent, "x", 1);
  EXPECT_EQ(Failure([&] { waiting.GetTime(); }), "9931");
  ASSERT_EQ(silent.requests.size(), 1u);
  EXPECT_EQ(
      std::string(static_cast<const char*>(silent.requests[0]->Data()), silent.requests[0]->Size()),
      std::string("\xA2\x06\x00", 3));
}

// A context that keeps values in memory.
class MemoryContext : public agent::OperationContextInterface {
 public:
  std::string GetId() override { return "ctx"; }
  void Publish(const std::string& name, const patterns::PropertyValue& value) override {
    values[name] = value;
  }
  bool Retrieve(const std::string& name, patterns::PropertyValue* value) override {
    auto found = values.find(name);
    if (found == values.end()) return false;
    *value = found->second;
    return true;
  }
  std::map<std::string, patterns::PropertyValue> values;
};

class OperationContextTest : public ::testing::Test {
 protected:
  OperationContextTest() {
    service =
        test::MakeOwned<OperationContextService>([&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<OperationContextService>(
              broker, lifetime, json,
              [this](const std::string& id) { return id == "ctx" ? context : nullptr; });
        });
  }
  std::string Send(const operation_context::MessageBase& message) {
    const std::string bytes = message.SerializePartialAsString();
    return Failure([&] { service->OnRequest("w", bytes.data(), bytes.size()); });
  }

  test::LoopbackBroker broker;
  patterns::NullPropertySetSerializationStrategy strategy;
  patterns::JSONPropertySetSerializer json{strategy, patterns::JSONPropertySetSerializer::kCompact};
  std::shared_ptr<MemoryContext> context = std::make_shared<MemoryContext>();
  std::shared_ptr<OperationContextService> service;
};

TEST_F(OperationContextTest, PublishAndRetrieveAcrossClients) {
  EXPECT_EQ(broker.publishedServices, std::vector<std::string>{"OperationContextService"});
  OperationContextClient reader(broker, json, "__COORDINATOR", "ctx");
  OperationContextClient writer(broker, json, "__COORDINATOR", "ctx");
  EXPECT_EQ(reader.GetId(), "ctx");
  patterns::PropertyValue value;
  EXPECT_FALSE(reader.Retrieve("disk", &value));
  writer.Publish("disk", patterns::PropertyValue(std::string("C:")));
  EXPECT_EQ(context->values["disk"].GetString(0), "C:");
  ASSERT_TRUE(reader.Retrieve("disk", &value));
  EXPECT_EQ(value.GetString(0), "C:");

  const std::size_t sent = broker.requests.size();
  ASSERT_TRUE(writer.Retrieve("disk", &value));
  EXPECT_EQ(broker.requests.size(), sent) << "a published name is answered from the cache";
  writer.Publish("count", patterns::PropertyValue(std::int32_t{7}));
  ASSERT_TRUE(reader.Retrieve("count", &value));
  EXPECT_EQ(value.GetInteger(0), 7);
}

TEST_F(OperationContextTest, ServiceRejections) {
  operation_context::MessageBase unknownContext;
  unknownContext.set_operation_context_id("other");
  unknownContext.MutableExtension(operation_context::RetrieveRequest::ID)->set_name("n");
  EXPECT_EQ(Send(unknownContext), "No such operation context");
  operation_context::MessageBase bare;
  bare.set_operation_context_id("ctx");
  EXPECT_EQ(Send(bare), "Unrecognized operation context message");
  operation_context::MessageBase empty;
  auto* publish = empty.MutableExtension(operation_context::PublishRequest::ID);
  empty.set_operation_context_id("ctx");
  publish->set_name("n");
  publish->set_value("{}");
  EXPECT_EQ(Send(empty), "Publication has no value");
  EXPECT_EQ(Failure([&] { service->OnRequest("w", "\xFF", 1); }),
            "Invalid operation context message");
}

TEST_F(OperationContextTest, ClientFailuresLeaveTheCacheAlone) {
  mocks::BrokerMock silent;
  OperationContextClient client(silent, json, "x", "ctx", 1);
  EXPECT_EQ(Failure([&] { client.Publish("n", patterns::PropertyValue(true)); }), "9931");
  silent.replyImmediately = true;  // an empty reply is no retrieve response
  patterns::PropertyValue value;
  EXPECT_EQ(Failure([&] { client.Retrieve("n", &value); }),
            "Unable to retrieve published value - invalid server response");

  AnsweringBroker answering;
  operation_context::MessageBase response;
  response.MutableExtension(operation_context::RetrieveResponse::ID)->set_content("{\"Other\":1}");
  answering.reply = response.SerializeAsString();
  OperationContextClient odd(answering, json, "x", "ctx");
  EXPECT_EQ(Failure([&] { odd.Retrieve("n", &value); }),
            "The server response did not contain a published value");
}

}  // namespace
}  // namespace tavro
