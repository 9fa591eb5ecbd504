#include "agent/config/browsing_hooks.h"

#include <atomic>

namespace vorm {
namespace {

std::atomic<ExchangeMapiServerNamer> installedNamer{nullptr};
std::atomic<ScheduleScriptLister> installedLister{nullptr};

}  // namespace

void installExchangeMapiServerNamer(ExchangeMapiServerNamer namer) { installedNamer.store(namer); }

void installScheduleScriptLister(ScheduleScriptLister lister) { installedLister.store(lister); }

std::string exchangeMapiServerName(const AgentInfo& info) {
  const ExchangeMapiServerNamer namer = installedNamer.load();
  return namer != nullptr ? namer(info) : std::string();
}

std::vector<std::string> listScheduleScripts(const AgentInfo& info) {
  const ScheduleScriptLister lister = installedLister.load();
  return lister != nullptr ? lister(info) : std::vector<std::string>();
}

}  // namespace vorm
