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

// ClusApi and Resutils over the repository's cluster namespace.
exports::GetNodeClusterState GetNodeClusterState;
exports::OpenCluster OpenCluster;
exports::CloseCluster CloseCluster;
exports::ClusterOpenEnum ClusterOpenEnum;
exports::ClusterEnum ClusterEnum;
exports::ClusterCloseEnum ClusterCloseEnum;
exports::OpenClusterResource OpenClusterResource;
exports::CloseClusterResource CloseClusterResource;
exports::ClusterResourceControl ClusterResourceControl;
exports::OpenClusterGroup OpenClusterGroup;
exports::CloseClusterGroup CloseClusterGroup;
exports::ClusterGroupOpenEnum ClusterGroupOpenEnum;
exports::ClusterGroupEnum ClusterGroupEnum;
exports::ClusterGroupCloseEnum ClusterGroupCloseEnum;
exports::ClusterResourceOpenEnum ClusterResourceOpenEnum;
exports::ClusterResourceEnum ClusterResourceEnum;
exports::ClusterResourceCloseEnum ClusterResourceCloseEnum;
exports::GetClusterGroupState GetClusterGroupState;
exports::ResUtilFindSzProperty ResUtilFindSzProperty;
exports::ResUtilFindBinaryProperty ResUtilFindBinaryProperty;

vss::CreateVssBackupObject CreateVssBackupObject;
vss::DeleteVssBackupObject DeleteVssBackupObject;

}  // namespace platform::standin
