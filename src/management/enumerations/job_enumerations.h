#pragma once

// Jobs and job settings. Converters between
// names and codes; see enumeration_table.h for the rules they share.

#include <cstdint>
#include <string>
#include <vector>

namespace vorm {

// The kind of a backup.
struct BackupType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Carried by agentdata__JobProcessing and agentdata__ScheduleOptions member compressionLevel.
struct CompressionLevel {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The cipher of a job's backups. Code 10 (any other text) has no name: a
// caller must refuse it, never back up without a cipher in its place.
struct EncryptionMethod {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::string> names();
};

// The name under which a job definition file keeps the encryption password hint.
struct EncryptionParameterName {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Names of the performance parameters of a job in the job definition and job parameter files.
struct PerformanceParameterName {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Names of the application backup options that a schedule's options keep as name and value pairs.
struct ApplicationBackupOption {
  static std::string to_str(const std::int32_t& code);
};

// Names of the backup and restore parameters of a job.
struct JobParameterName {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static bool is_known(std::string text);
};

// Carried by agentdata__JobLogSettings member format.
struct JobLogFormat {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Carried by agentdata__JobLogSettings member level.
struct JobLogLevel {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::string> names();
};

// What a job run does.
struct JobOperation {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Carried by agentdata__JobEvent member operationType and agentdata__JobStatus member type.
struct JobOperationType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The outcome or state of a job run.
struct JobResult {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// What started a job run.
struct JobTrigger {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The kind of a job, after its data source.
struct JobType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Whether a job's schedule was loaded with its definition.
struct ScheduleLoadState {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

}  // namespace vorm
