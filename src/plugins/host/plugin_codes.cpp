#include "plugins/host/plugin_codes.h"

#include <strings.h>

#include <cstring>

const char* const pluginNames[kPluginNameCount] = {
    "EXCH",     "EXCHMAPI",     "SQLSERVER_70", "ORACLE",        "ORACLE_RMAN", "OTM",
    "VAULT",    "CLUSTER",      "SMS",          "VMWARE",        "SS",          "SHAREPOINT",
    "SV",       "EXCHANGE_VSS", "DPM",          "EXCHANGE_2010", "VSPHERE",     "FAKE_PLUGIN",
    "SQL_2012", "VOLUMEIMAGE",  "HYPERV",       "AGENTWORKER",   "ZID",         "NULL_RESTORE",
    ""};

namespace {

constexpr PluginTableRow kRows[kPluginNameCount] = {
    {"EXCH", "WyvExchPlg.dll"},
    {"EXCHMAPI", "WyvExchMapiPlg.dll"},
    {"SQLSERVER_70", "WyvSqlPlg.dll"},
    {"ORACLE", "WyvOraclePlg.dll"},
    {"ORACLE_RMAN", "WyvRmanPlg.dll"},
    {"OTM", "WyvOtmPlg.dll"},
    {"VAULT", "WyvVaultPlg.dll"},
    {"CLUSTER", "WyvClusterPlg.dll"},
    {"SMS", "WyvSmsPlg.dll"},
    {"VMWARE", "WyvVmwarePlg.dll"},
    {"SS", "WyvSsPlg.dll"},
    {"SHAREPOINT", "WyvSharePointPlg.dll"},
    {"SV", "WyvSvPlg.dll"},
    {"EXCHANGE_VSS", "WyvExchVssPlg.dll"},
    {"DPM", "WyvDpmPlg.dll"},
    {"EXCHANGE_2010", "WyvExch2010Plg.dll"},
    {"VSPHERE", "WyvVspherePlg.dll"},
    {"FAKE_PLUGIN", "WyvFakePlg.dll"},
    {"SQL_2012", "WyvSql2012Plg.dll"},
    {"VOLUMEIMAGE", "WyvVolImgPlg.dll"},
    {"HYPERV", "WyvHyperVPlg.dll"},
    {"AGENTWORKER", "WyvAgentWorkerPlg.dll"},
    {"ZID", "WyvZidPlg.dll"},
    {"NULL_RESTORE", "WyvNullRestorePlg.dll"},
    {"", ""},
};

}  // namespace

const PluginTableRow& findPluginInfo(int code) {
  // A constant table needs no lock of its own.
  if (code < 0 || code >= kNoPluginCode) return kRows[kNoPluginCode];
  return kRows[code];
}

int string2code(const char* name) {
  if (name == nullptr || *name == '\0') return kNoPluginCode;
  for (int code = 0; code < kNoPluginCode; ++code) {
    if (strcasecmp(name, pluginNames[code]) == 0) return code;
  }
  if (std::strcmp(name, "ORACLE_8I_SOLARIS") == 0) return 3;
  return kNoPluginCode;
}

int string2code(const std::string& name) { return string2code(name.c_str()); }

int credentialConsumerOfPlugin(int pluginCode) {
  switch (pluginCode) {
    case 0:
    case 1:
      return 0;
    case 3:
      return 2;
    case 16:
      return 8;
    default:
      return 11;
  }
}
