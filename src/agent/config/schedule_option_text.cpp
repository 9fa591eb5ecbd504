// The option text that ends a backup line of "Schedule.cfg":
// "/keyword=value" tokens separated by blanks, the job-specific ones by the
// options' job type.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/config/conversions.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/schedule_entries.h"
#include "agent/config/task_data_values.h"
#include "management/enumerations/job_enumerations.h"
#include "platform/ascii_case.h"
#include "soapH.h"

namespace schedule_option_text {

enum JobTypeCode : int32_t {
  kExch = 3,
  kSqlServer = 5,
  kVault = 8,
  kExchangeVss = 11,
  kExchange2010 = 13,
  kSql2012 = 15,
  kVolumeImage = 16,
};

enum BackupTypeCode : int32_t {
  kFull = 1,
  kIncremental = 2,
  kDifferential = 3,
  kTransactionLog = 4,
  kUnknownBackupType = 5,
};

constexpr int32_t kUnknownCompression = 10;
constexpr int32_t kFasterCompression = 0;
// Thrown with the positive code, the compression name as its argument.
constexpr int kUnknownCompressionStatus = 752;
constexpr int kPairListCode = 0;
constexpr const char* kValidateExchangeDb = "ValidateExchangeDB";
constexpr const char* kIncludeTransactionLogs = "IncludeTransactionLogs";
constexpr const char* kTruncateDatabaseLog = "TruncateDatabaseLog";

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

bool IsExchangeVss(int32_t jobType) { return jobType == kExchangeVss || jobType == kExchange2010; }

// The value of the last pair named "ValidateExchangeDB" (any case), one per
// pair list: the first in each list.
std::string ValidateDbValue(const std::vector<agentdata__CustomObject>& customInfo) {
  std::string value = "false";
  const vorm::PairNameMatcher matcher(kValidateExchangeDb, true);
  for (const agentdata__CustomObject& object : customInfo) {
    if (object.objectIdCode != kPairListCode) continue;
    vorm::PairTexts pairs;
    vorm::PairListFromXmlText(object.xmlObject, pairs);
    for (const auto& [field, text] : pairs) {
      if (!matcher.nameMatches(agentdata__Pair(field, text))) continue;
      value = text;
      break;
    }
  }
  return value;
}

enum class Keyword {
  kNone,
  kQuickScan,
  kDeferAfter,
  kRetention,
  kType,
  kCompression,
  kSqlType,
  kExchType,
  kDelExchLog,
  kDelta,
  kValidateDb,
  kSqlTransLog,
  kSqlBackupType,
  kSqlTruncateLog,
};

// The keyword at the token's second character, in any case ("/delta=" with
// its slash). No keyword starts another, so at most one matches and the
// first letter picks the ones to compare.
Keyword KeywordOf(std::string_view token) {
  if (token.size() < 2) return Keyword::kNone;
  const std::string_view word = token.substr(1);
  const auto is = [word](std::string_view keyword) {
    return platform::StartsWithIgnoringCase(word, keyword);
  };
  switch (platform::LowerAscii(word[0])) {
    case 'q':
      if (is("quickscan")) return Keyword::kQuickScan;
      break;
    case 'd':
      if (is("deferafter")) return Keyword::kDeferAfter;
      if (is("delexchlog")) return Keyword::kDelExchLog;
      if (token[0] == '/' && is("delta=")) return Keyword::kDelta;
      break;
    case 'r':
      if (is("retention")) return Keyword::kRetention;
      break;
    case 't':
      if (is("type")) return Keyword::kType;
      break;
    case 'c':
      if (is("compression")) return Keyword::kCompression;
      break;
    case 's':
      if (is("sqltype")) return Keyword::kSqlType;
      if (is("sqltranslog")) return Keyword::kSqlTransLog;
      if (is("sqlbackuptype")) return Keyword::kSqlBackupType;
      if (is("sqltruncatelog")) return Keyword::kSqlTruncateLog;
      break;
    case 'e':
      if (is("exchtype")) return Keyword::kExchType;
      break;
    case 'v':
      if (is("validatedb")) return Keyword::kValidateDb;
      break;
    default:
      break;
  }
  return Keyword::kNone;
}

// The token from a fixed position; a bare keyword has an empty value.
std::string_view ValueFrom(std::string_view token, size_t position) {
  return position < token.size() ? token.substr(position) : std::string_view();
}

}  // namespace schedule_option_text

hw_string agentdata__ScheduleOptions::to_str() {
  using namespace schedule_option_text;
  // A line stored without "/compression=" loads as unknown and is written
  // back without it, also after a console's round trip ("UNKNOWN"); a name
  // the agent does not know is refused.
  const bool compressionAbsent =
      compressionLevelCode == kUnknownCompression &&
      (compressionLevel.empty() ||
       platform::EqualsIgnoringCase(compressionLevel,
                                    vorm::CompressionLevel::to_str(kUnknownCompression)));
  if (compressionLevelCode == kUnknownCompression && !compressionAbsent)
    throw vorm::PelmarException(kUnknownCompressionStatus, compressionLevel);
  std::string text = "/deferafter=" + std::to_string(deferAfter);
  text += std::string(" /delta=") + TrueFalse(deltaProcessing);
  text += std::string(" /quickscan=") + TrueFalse(quickFileScan);
  text += " /retention=" + retention;
  if (!compressionAbsent)
    text += " /compression=" + vorm::CompressionLevel::to_str(compressionLevelCode);
  if (jobTypeCode == kVault) {
    if (backupTypeCode == kTransactionLog || backupTypeCode == kUnknownBackupType)
      backupTypeCode = kFull;
    text += " /type=" + vorm::BackupType::to_str(backupTypeCode);
  } else {
    text += " /type=FULL";
  }
  const char* exchType = backupTypeCode == kIncremental ? "Incr" : "Full";
  if (jobTypeCode == kExch) {
    if (deleteDataSourceLogs) text += " /delEXCHlog=yes";
    text += std::string(" /EXCHtype=") + exchType;
  }
  if (IsExchangeVss(jobTypeCode)) {
    text += std::string(" /EXCHtype=") + exchType;
    text += " /VALIDATEDB=" + ValidateDbValue(customInfo);
  }
  if (jobTypeCode == kSqlServer) {
    text += std::string(" /sqltype=") + (backupTypeCode == kDifferential     ? "Differential"
                                         : backupTypeCode == kTransactionLog ? "TransactionLog"
                                                                             : "Full");
  }
  if (jobTypeCode == kSql2012) {
    text +=
        std::string(" /sqlbackuptype=") + (backupTypeCode == kIncremental ? "Incremental" : "Full");
    text += std::string(" /sqltranslog=") +
            TrueFalse(vorm::getCustomInfoBool(customInfo, kIncludeTransactionLogs));
  }
  if (jobTypeCode == kVolumeImage) {
    text += std::string(" /sqltruncatelog=") +
            TrueFalse(vorm::getCustomInfoBool(customInfo, kTruncateDatabaseLog));
  }
  return text;
}

int agentdata__ScheduleOptions::parse(const hw_string& text) {
  return vorm::parseScheduleOptions(*this, text);
}

namespace vorm {

int parseScheduleOptions(agentdata__ScheduleOptions& options, std::string_view text) {
  using namespace schedule_option_text;
  const int32_t jobType = options.jobTypeCode;
  // Tokens are the runs between blanks, tabs, CR and LF; an empty token (a
  // text that starts with a separator) ends the list.
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(findScheduleSeparator(text, at), text.size());
    const std::string_view token = text.substr(at, end - at);
    if (token.empty()) break;
    const auto flag = [&](const char* name, size_t position) {
      addPairListCustomInfo(options.customInfo, name,
                            TrueFalse(stringToBool(ValueFrom(token, position))));
    };
    switch (KeywordOf(token)) {
      case Keyword::kQuickScan:
        options.quickFileScan = stringToBool(ValueFrom(token, 11));
        break;
      case Keyword::kDeferAfter:
        options.deferAfter = std::atoi(std::string(ValueFrom(token, 12)).c_str());
        break;
      case Keyword::kRetention:
        options.retention = ValueFrom(token, 11);
        break;
      case Keyword::kType:
        if (jobType != kExch && jobType != kSqlServer)
          options.backupTypeCode = BackupType::from_str(std::string(ValueFrom(token, 6)));
        break;
      case Keyword::kCompression:
        options.compressionLevelCode =
            CompressionLevel::from_str(std::string(ValueFrom(token, 13)));
        if (options.compressionLevelCode == kUnknownCompression)
          options.compressionLevelCode = kFasterCompression;
        break;
      case Keyword::kSqlType:
        if (jobType == kSqlServer)
          options.backupTypeCode = BackupType::from_str(std::string(ValueFrom(token, 9)));
        break;
      case Keyword::kExchType:
        if (jobType == kExch || IsExchangeVss(jobType))
          options.backupTypeCode = BackupType::from_str(std::string(ValueFrom(token, 10)));
        break;
      case Keyword::kDelExchLog:
        if (jobType == kExch) options.deleteDataSourceLogs = stringToBool(ValueFrom(token, 12));
        break;
      case Keyword::kDelta:
        options.deltaProcessing = stringToBool(ValueFrom(token, 7));
        break;
      case Keyword::kValidateDb:
        if (IsExchangeVss(jobType)) flag(kValidateExchangeDb, 12);
        break;
      case Keyword::kSqlTransLog:
        if (jobType == kSql2012) flag(kIncludeTransactionLogs, 13);
        break;
      case Keyword::kSqlBackupType:
        if (jobType == kSql2012)
          options.backupTypeCode = BackupType::from_str(std::string(ValueFrom(token, 15)));
        break;
      case Keyword::kSqlTruncateLog:
        if (jobType == kVolumeImage) flag(kTruncateDatabaseLog, 16);
        break;
      case Keyword::kNone:
        break;
    }
    if (end == text.size()) break;
    at = skipScheduleSeparators(text, end);
  }
  return 0;
}

}  // namespace vorm
