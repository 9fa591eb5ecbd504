#include "console/zad_server_entry.h"

#include "soapH.h"

namespace ZAD {

std::vector<ZadReconnection> reconnectionSchedule(
    const std::vector<agentdata__ZADReconnection>& profile) {
  std::vector<ZadReconnection> schedule;
  schedule.reserve(profile.size());
  for (const agentdata__ZADReconnection& stage : profile)
    schedule.push_back(ZadReconnection{stage.retryAttempts, stage.retryWait});
  return schedule;
}

ZadTlsTrust tlsTrust(const agentdata__ZADServer& server, std::string caFile, bool allowUnverified) {
  ZadTlsTrust trust;
  trust.caFile = std::move(caFile);
  trust.allowUnverified = allowUnverified;
  if (server.certificate.__ptr != nullptr && server.certificate.__size > 0) {
    trust.serverCertificate.assign(server.certificate.__ptr,
                                   server.certificate.__ptr + server.certificate.__size);
  }
  return trust;
}

}  // namespace ZAD
