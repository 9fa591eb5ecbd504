#include "coordinator/workers/host_information_service.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/serializer_interface.h"
#include "messaging/synchronous_request_callback.h"

namespace agent::coordinator {

HostInformationService::HostInformationService(tavro::BrokerInterface& broker,
                                               patterns::LifetimeManagerInterface&,
                                               patterns::TraceWriterInterface& trace,
                                               int answerSeconds)
    : broker_(broker), trace_(trace), answerSeconds_(answerSeconds) {
  static patterns::NullTraceWriter discardedTrace;
  protobuf_ = std::make_unique<tavro::ProtobufSerializer>(discardedTrace);
}

HostInformationService::~HostInformationService() = default;

bool HostInformationService::testSnapshotAccessibility(const std::string& host,
                                                       const std::string& snapshotData) {
  tavro::HostInformationRequestMessage request;
  request.type = 0;
  request.contents.assign(snapshotData.begin(), snapshotData.end());
  std::shared_ptr<tavro::MessageInterface> bytes = protobuf_->Serialize(request);
  auto callback = std::make_shared<tavro::SynchronousRequestCallback>();
  broker_.RequestAsync(host, "HostInformation", bytes->Data(), bytes->Size(), callback);
  std::shared_ptr<tavro::MessageInterface> reply = callback->WaitForReplyOrTimeout(answerSeconds_);
  if (!reply) {
    throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                     "Timed out waiting for snapshot accessibility response from " + host + ".");
  }
  tavro::HostInformationResponseMessage response;
  protobuf_->Deserialize(reply->Data(), reply->Size(), &response);
  trace_.Trace(3, "Test for VSS snapshot accessibility on host '" + host + " returned " +
                      (response.result ? "1" : "0"));
  return response.result;
}

}  // namespace agent::coordinator
