#include "csl/facility.h"

namespace {

// Indexed by facility number; records of up to four characters.
constexpr const char* kFacilityTags[kFacilityTableSize] = {
    "NONE", "VADI", "OPSY", "VADI", "DAEM", "MIGR", "UPDT", "SSIN", "SSOT", "GENC",  // 0
    "COPY", "BKUP", "REST", "MERG", "LIST", "DEVC", "BFFR", "SIDF", "DELT", "NDIR",  // 10
    "NCFG", "CLNT", "SRVC", "CXXX", "SXXX", "RPCE", "CMPR", "CRCK", "DATE", "HEDR",  // 20
    "CTLG", "VIMA", "DISK", "TAPE", "SOCK", "ACCT", "SYNC", "ENCR", "BILL", "LOGS",  // 30
    "FNAM", "VACS", "SSET", "SYST", "LIBR", "PARS", "VRFY", "PURG", "COMP", "RSYN",  // 40
    "RGST", "NDSV", "BIND", "QMGR", "POOL", "BSTR", "PMGR", "PIDX", "PFLL", "ALYZ",  // 50
    "UTIL", "PROG", "SMGR", "ROBL", "DBUT", "PIPE", "PTGR", "ROBA", "SCSI", "ROBT",  // 60
    "ACNT", "ACSM", "SCRB", "LIBN", "SERG", "VSTR", "JMGR", "CONV", "FLM ", "BRTP",  // 70
    "HTML", "INDX", "SS  ", "SCAN", "VSMP", "RENM", "PLGN", "EXDB", "EXMA", "    ",  // 80
    "GCFG", "MGMT", "RSM ", "EVTL", "TS  ", "VSS ", "FLT ", "CLUS", "PWHD", "SQL ",  // 90
    "SOAP", "CAT ", "SMS ", "VM30", "SPP ", "BMR ", "QFS ", "ENVC", "VSPH", "VSSR",  // 100
    "RQLB", "RDLL", "MNTE", "CATB", "AGWK", "HYPV", "OSTV", "PLIB", "TVO ", "APAW",  // 110
    "VMDK", "ZID",  "DSIG",                                                          // 120
};

constexpr const char* kPluginFacilityTags[kPluginFacilityTableSize] = {
    "EXDB", "EXMA", "MSQL", "ORCL", "RMAN", "OTM ", "VBA ", "CLUS", "SMS ", "VMWR",  // 200
    "SS  ", "SPP ", "SV  ", "EXVS", "DPM ", "EX10", "VSPH", "FPLN", "SQ12", "VIMG",  // 210
    "HYPV", "AWRK", "ZID",  "NR",   "",                                              // 220
};

}  // namespace

const char* GetFacilityName(int facility) {
  if (facility >= 0 && facility < kFacilityTableSize) return kFacilityTags[facility];
  // The plug-in host registers nothing with this table, so it need not be
  // started before a plug-in tag is read.
  if (facility >= kPluginFacilityBase &&
      facility < kPluginFacilityBase + kPluginFacilityTableSize) {
    return kPluginFacilityTags[facility - kPluginFacilityBase];
  }
  return kUnknownFacilityTag;
}
