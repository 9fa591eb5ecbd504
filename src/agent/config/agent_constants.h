#pragma once

#include "ovccl/encoding.h"
#include "ovccl/path_utils.h"
#include "ovccl/string_utils.h"

// Constants the management side shares; set before main runs, never changed.
namespace vorm {

// Jobs, vaults and processes.
inline constexpr const char* kBypassSatelliteOption = "BypassSatellite";
inline constexpr const char* kNumberListSeparator = ",";
inline constexpr const char* kGeneratedNameSeparator = "~";
inline constexpr const char* kRemoteOperatorOption = "/operator=remote";
inline constexpr const char* kDefaultExchangeSourceName = "Exchange";

// Selections.
inline constexpr const char* kWholeDataSourcePattern = ":\\.\\*.*";
inline constexpr const char* kRsmPrefix = "$RSM$";
inline constexpr const char* kRsmSelection = "$RSM$:\\.\\*.*";
inline constexpr const char* kEventLogsPrefix = "$EVTL$";
inline constexpr const char* kEventLogsSelection = "$EVTL$:\\.\\*.*";
inline constexpr const char* kTerminalServicesPrefix = "$TS$";
inline constexpr const char* kTerminalServicesSelection = "$TS$:\\.\\*.*";
inline constexpr const char* kDefaultSqlInstance = "$DEFAULT$";
inline constexpr const char* kDefaultSqlDatabase = "$DEFAULT$";
inline constexpr const char* kSql2012Selection = "$SQL2012$:\\.\\*.*";
inline constexpr const char* kSql2012Prefix = "$SQL2012$:\\";
inline constexpr const char* kDotAllFilesPattern = "\\.\\*.*";
inline constexpr const char* kDisabledScheduleLinePrefix = "#!!";

// Pairs that describe one live object of a plug-in.
inline constexpr const char* kLiveObjectId = "id";
inline constexpr const char* kLiveObjectType = "type";
inline constexpr const char* kLiveObjectHidden = "hidden";
inline constexpr const char* kLiveObjectSelectable = "selectable";
inline constexpr const char* kLiveObjectDisplayName = "displayName";
inline constexpr const char* kLiveObjectInternalName = "internalName";
inline constexpr const char* kLiveObjectObjects = "objects";
inline constexpr const char* kLiveObjectSize = "size";
inline constexpr const char* kRestoreToServerAvailable = "RestoreToServerAvailable";
inline constexpr const char* kRestoreToFileAvailable = "RestoreToFileAvailable";
inline constexpr const char* kAbbreviatedLogLine = "This file has been abbreviated for viewing.";

// Text handling: the white-space set and the default encoding are the
// utility library's.
using ovccl::kWhiteSpace;
inline ovccl::Encoding::Info defaultTextEncoding() { return ovccl::Encoding::defaultInfo(); }

// Paths: the utility library's fixed texts, plus these.
using ovccl::kAllFilesPattern;
using ovccl::kDotMarker;
using ovccl::kDriveSeparator;
using ovccl::kGlobalRootDevicePrefix;
using ovccl::kLongPathPrefix;
using ovccl::kLongUncPrefix;
using ovccl::kPathSeparator;
using ovccl::kShadowCopyPrefix;
using ovccl::kSlashDotMarker;
using ovccl::kSlashSeparator;
using ovccl::kUncPrefix;
using ovccl::kWideDriveSeparator;
using ovccl::kWideLongPathPrefix;
using ovccl::kWideLongUncPrefix;
using ovccl::kWideUncPrefix;
using ovccl::kWildcardCharacters;
inline constexpr const char* kExtensionSeparator = ".";
inline constexpr const char* kMatchEverything = "*";
inline constexpr const char* kSelectAllWildcard = "*";

// Console tunnel.
inline constexpr const char* kSoapContentType = "text/xml; charset=utf-8";

}  // namespace vorm
