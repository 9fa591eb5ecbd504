#include "coordinator/core/network_logger.h"

#include "csl/i18n_message.h"

namespace agent::coordinator {

void NetworkLogger::OnClientConnected(tavro::BrokerServiceInterface&, const std::string&, const std::string& address) {
  writer_.Write(I18NMessage::Message(10161, address));
}

void NetworkLogger::OnClientDisconnected(tavro::BrokerServiceInterface&, const std::string&,
                                         const std::string& address) {
  writer_.Write(I18NMessage::Message(10162, address));
}

}  // namespace agent::coordinator
