// The option text that ends a backup line of "Schedule.cfg":
// "/keyword=value" tokens separated by blanks, the job-specific ones by the
// options' job type.
#include <cstdlib>
#include <locale>
#include <string>

#include "agent/config/conversions.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/schedule_entries.h"
#include "agent/config/task_data_values.h"
#include "management/enumerations/job_enumerations.h"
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

// Splits at blanks, tabs, CR and LF; an empty token ends the list.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t at = 0;
  for (;;) {
    const size_t end = vorm::findScheduleSeparator(text, at);
    std::string token = text.substr(at, end == std::string::npos ? end : end - at);
    if (token.empty()) return tokens;
    tokens.push_back(std::move(token));
    if (end == std::string::npos) return tokens;
    at = vorm::skipScheduleSeparators(text, end);
    if (at == std::string::npos) return tokens;
  }
}

// The keyword from the token's second character, compared on its
// lower-cased copy for exactly the keyword's length.
bool KeywordIs(const std::string& lower, const char* keyword) {
  return lower.compare(1, std::char_traits<char>::length(keyword), keyword) == 0;
}

// The token from a fixed position; a bare keyword has an empty value.
std::string ValueFrom(const std::string& token, size_t position) {
  return position < token.size() ? token.substr(position) : std::string();
}

}  // namespace schedule_option_text

hw_string agentdata__ScheduleOptions::to_str() {
  using namespace schedule_option_text;
  if (compressionLevelCode == kUnknownCompression)
    throw vorm::PelmarException(kUnknownCompressionStatus, compressionLevel);
  std::string text = "/deferafter=" + std::to_string(deferAfter);
  text += std::string(" /delta=") + TrueFalse(deltaProcessing);
  text += std::string(" /quickscan=") + TrueFalse(quickFileScan);
  text += " /retention=" + retention;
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
  using namespace schedule_option_text;
  const auto& classic = std::use_facet<std::ctype<char>>(std::locale::classic());
  for (const std::string& token : Tokens(text)) {
    std::string lower = token;
    classic.tolower(lower.data(), lower.data() + lower.size());
    const auto flag = [&](const char* name, size_t position) {
      vorm::addPairListCustomInfo(customInfo, name,
                                  TrueFalse(vorm::stringToBool(ValueFrom(token, position))));
    };
    if (KeywordIs(lower, "quickscan")) {
      quickFileScan = vorm::stringToBool(ValueFrom(token, 11));
    } else if (KeywordIs(lower, "deferafter")) {
      deferAfter = std::atoi(ValueFrom(token, 12).c_str());
    } else if (KeywordIs(lower, "retention")) {
      retention = ValueFrom(token, 11);
    } else if (KeywordIs(lower, "type")) {
      if (jobTypeCode != kExch && jobTypeCode != kSqlServer)
        backupTypeCode = vorm::BackupType::from_str(ValueFrom(token, 6));
    } else if (KeywordIs(lower, "compression")) {
      compressionLevelCode = vorm::CompressionLevel::from_str(ValueFrom(token, 13));
      if (compressionLevelCode == kUnknownCompression) compressionLevelCode = kFasterCompression;
    } else if (KeywordIs(lower, "sqltype")) {
      if (jobTypeCode == kSqlServer)
        backupTypeCode = vorm::BackupType::from_str(ValueFrom(token, 9));
    } else if (KeywordIs(lower, "exchtype")) {
      if (jobTypeCode == kExch || IsExchangeVss(jobTypeCode))
        backupTypeCode = vorm::BackupType::from_str(ValueFrom(token, 10));
    } else if (KeywordIs(lower, "delexchlog")) {
      if (jobTypeCode == kExch) deleteDataSourceLogs = vorm::stringToBool(ValueFrom(token, 12));
    } else if (lower.compare(0, 7, "/delta=") == 0) {
      deltaProcessing = vorm::stringToBool(ValueFrom(token, 7));
    } else if (KeywordIs(lower, "validatedb")) {
      if (IsExchangeVss(jobTypeCode)) flag(kValidateExchangeDb, 12);
    } else if (KeywordIs(lower, "sqltranslog")) {
      if (jobTypeCode == kSql2012) flag(kIncludeTransactionLogs, 13);
    } else if (KeywordIs(lower, "sqlbackuptype")) {
      if (jobTypeCode == kSql2012)
        backupTypeCode = vorm::BackupType::from_str(ValueFrom(token, 15));
    } else if (KeywordIs(lower, "sqltruncatelog")) {
      if (jobTypeCode == kVolumeImage) flag(kTruncateDatabaseLog, 16);
    }
  }
  return 0;
}
