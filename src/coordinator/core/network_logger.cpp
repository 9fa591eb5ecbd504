#include "coordinator/core/network_logger.h"

#include "csl/i18n_message.h"
#include "csl/message_ids.h"

namespace agent::coordinator {

void NetworkLogger::OnClientConnected(tavro::BrokerServiceInterface&, const std::string&,
                                      const std::string& address) {
  writer_.Write(I18NMessage::Message(msg::kWorkerConnected, address));
}

void NetworkLogger::OnClientDisconnected(tavro::BrokerServiceInterface&, const std::string&,
                                         const std::string& address) {
  writer_.Write(I18NMessage::Message(msg::kWorkerDisconnected, address));
}

}  // namespace agent::coordinator
