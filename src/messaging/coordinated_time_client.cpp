#include "messaging/coordinated_time_client.h"

#include <limits>
#include <stdexcept>

#include "csl/message_ids.h"
#include "messaging/epoch_seconds.h"
#include "messaging/proto/coordinated_time.pb.h"
#include "messaging/protobuf_payload.h"
#include "messaging/synchronous_request_callback.h"
#include "messaging/tvo_error.h"
#include "patterns/lifetime_manager.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/system_clock_interface.h"

namespace tavro {

namespace {

const char kCoordinatedTimeService[] = "CoordinatedTimeService";

}  // namespace

CoordinatedTimeClient::CoordinatedTimeClient(BrokerInterface& broker, std::string destination,
                                             int timeoutSeconds)
    : broker_(broker), destination_(std::move(destination)), timeoutSeconds_(timeoutSeconds) {}

std::chrono::duration<std::int64_t> CoordinatedTimeClient::GetTime() {
  coordinated_time::MessageBase request;
  request.MutableExtension(coordinated_time::GetTimeRequest::ID);
  const std::string bytes = request.SerializeAsString();
  auto callback = std::make_shared<SynchronousRequestCallback>();
  broker_.RequestAsync(destination_, kCoordinatedTimeService, bytes.data(), bytes.size(), callback);
  auto reply = callback->WaitForReplyOrTimeout(timeoutSeconds_);
  if (!reply) throw MakeTvoError(msg::kRequestTimedOut);
  coordinated_time::MessageBase response;
  if (!ParsePayload(response, reply->Data(), reply->Size()) ||
      !response.HasExtension(coordinated_time::GetTimeResponse::ID)) {
    throw std::logic_error("Unable to retrieve current time - invalid server response");
  }
  return std::chrono::duration<std::int64_t>(static_cast<std::int64_t>(
      response.GetExtension(coordinated_time::GetTimeResponse::ID).time()));
}

CoordinatedTimeService::CoordinatedTimeService(BrokerInterface& broker,
                                               patterns::LifetimeManagerInterface& lifetime,
                                               patterns::SystemClockInterface& clock)
    : clock_(clock) {
  lifetime.OnCreated([this, &broker, &lifetime] {
    std::shared_ptr<MessageHandlerInterface> self =
        patterns::ShareWithLifetime(lifetime, static_cast<MessageHandlerInterface*>(this));
    broker.PublishService(kCoordinatedTimeService, self, std::numeric_limits<std::size_t>::max());
  });
}

std::shared_ptr<MessageInterface> CoordinatedTimeService::OnRequest(const std::string&,
                                                                    const void* data,
                                                                    std::size_t size) {
  coordinated_time::MessageBase request;
  if (!ParsePayload(request, data, size))
    throw std::logic_error("Invalid coordinated time message");
  if (!request.HasExtension(coordinated_time::GetTimeRequest::ID)) {
    throw std::logic_error("Unrecognized coordinated time message");
  }
  coordinated_time::MessageBase response;
  response.MutableExtension(coordinated_time::GetTimeResponse::ID)
      ->set_time(SecondsSinceEpoch(clock_.UniversalNow()));
  return EncodePayload(response);
}

void CoordinatedTimeService::OnNotify(const std::string&, const void*, std::size_t) {}

}  // namespace tavro
