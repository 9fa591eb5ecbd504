#pragma once
// What the Exchange VSS (code 13) and Exchange 2010 (code 15) plug-ins
// answer about their selections. Each loads its plug-in on demand; when it
// cannot be loaded the answer is empty or false and its error is swallowed.
#include <string>
#include <vector>

std::string exchangeVssServerName();
std::string exchange2010ServerName();
// `converted` is emptied first.
void convertExchangeVssSelections(const std::vector<std::string>& paths,
                                  const std::string& serverName,
                                  std::vector<std::string>& converted);
void convertExchange2010Selections(const std::vector<std::string>& paths,
                                   const std::string& serverName,
                                   std::vector<std::string>& converted);
std::string exchangeVssTaskPath(const std::string& path);
std::string exchange2010TaskPath(const std::string& path);
std::string exchange2010RestoreDestination(const std::string& path);
// The VSS plug-in reports state 2; the 2010 plug-in state 0 or 1.
bool isExchangeVssUsable();
bool isExchange2010Usable();
