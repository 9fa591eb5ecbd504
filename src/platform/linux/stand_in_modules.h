#pragma once
// The exports of the stand-in system libraries, defined beside the platform
// calls they share state with.

#include <cstdint>

#include "platform/stand_in_exports.h"
#include "platform/vss_library.h"

namespace platform::standin {

int32_t RtlGetVersion(OsVersionInfo* info);
exports::NtQueryInformationFile NtQueryInformationFile;
exports::NtQuerySecurityObject NtQuerySecurityObject;
exports::RtlLengthSecurityDescriptor RtlLengthSecurityDescriptor;
exports::RtlInitializeBitMap RtlInitializeBitMap;
exports::RtlClearBits RtlClearBits;
void GetNativeSystemInfo(SystemInfo* info);
bool GetComputerNameExW(int format, char* buffer, uint32_t* size);
exports::GlobalAddAtomA GlobalAddAtomA;
exports::GlobalFindAtomA GlobalFindAtomA;

exports::NetShareEnum NetShareEnum;
exports::NetShareGetInfo NetShareGetInfo;
exports::NetShareAdd NetShareAdd;
exports::NetShareDel NetShareDel;
exports::NetApiBufferFree NetApiBufferFree;
exports::OpenSCManagerW OpenSCManagerW;
exports::OpenServiceW OpenServiceW;
exports::QueryServiceStatus QueryServiceStatus;
exports::CloseServiceHandle CloseServiceHandle;

vss::CreateVssBackupObject CreateVssBackupObject;
vss::DeleteVssBackupObject DeleteVssBackupObject;

}  // namespace platform::standin
