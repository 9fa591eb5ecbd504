// Hand-written members of the job processing and log settings.

#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "soapH.h"

agentdata__JobProcessing::agentdata__JobProcessing()
    : compressionLevel(),
      nameEncoding(),
      destination(),
      retentionId(),
      deltaBlockSize(0),
      deferAfter(0),
      deltaProcessing(false),
      quickFileScan(false),
      backupOpenFiles(false),
      createLocalCatalog(false),
      disablePrescan(false),
      customInfo(),
      soap(nullptr),
      compressionLevelCode(10),
      nameEncodingCode(0) {}

int agentdata__JobProcessing::set(struct soap*) {
  compressionLevel = vorm::CompressionLevel::to_str(compressionLevelCode);
  nameEncoding = vorm::NameEncoding::to_str(nameEncodingCode);
  return 0;
}

int agentdata__JobProcessing::get(struct soap*) {
  compressionLevelCode = vorm::CompressionLevel::from_str(compressionLevel);
  nameEncodingCode = vorm::NameEncoding::from_str(nameEncoding);
  return 0;
}

agentdata__JobLogSettings::agentdata__JobLogSettings()
    : createLog(true),
      level(),
      format(),
      purgeExpiredOnly(false),
      maxLogCopies(0),
      customInfo(),
      soap(nullptr),
      levelCode(5),
      formatCode(5) {}

int agentdata__JobLogSettings::set(struct soap*) {
  level = vorm::JobLogLevel::to_str(levelCode);
  format = vorm::JobLogFormat::to_str(formatCode);
  return 0;
}

int agentdata__JobLogSettings::get(struct soap*) {
  levelCode = vorm::JobLogLevel::from_str(level);
  formatCode = vorm::JobLogFormat::from_str(format);
  return 0;
}
