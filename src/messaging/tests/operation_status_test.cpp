#include "messaging/operation_status.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace agent {
namespace {

TEST(OperationText, StatesFromText) {
  const struct {
    const char* text;
    std::int32_t state;
  } cases[] = {
      {"complete", COMPLETE},
      {"STARTING", STARTING},
      {"Deferred", DEFERRED},
      {"FAILED_ObjectBusy", static_cast<std::int32_t>(0x80000004u)},
      {"failed_objectbusy", static_cast<std::int32_t>(0x80000004u)},
      {"FAILED_WorkerTimeoutFailure", static_cast<std::int32_t>(0x8000000Au)},
      {"FAILED_NoSuchError", FAILED},
      {"FAILED", FAILED},
      {"FAILED_", FAILED},
      {"FAILEDXObjectBusy", static_cast<std::int32_t>(0x80000004u)},  // the separator is not examined
      {"UNKNOWN", UNKNOWN_STATE},
      {"", UNKNOWN_STATE},
      {"X_FAILED_ObjectBusy", UNKNOWN_STATE},
  };
  for (const auto& c : cases) EXPECT_EQ(operationStateFromString(c.text), c.state) << c.text;
}

TEST(OperationText, StatesAndErrorsToText) {
  EXPECT_EQ(operationStateToString(static_cast<OperationState>(0x80000003u)), "FAILED_ObjectNotFound");
  EXPECT_EQ(operationStateToString(static_cast<OperationState>(6)), "UNKNOWN");
  EXPECT_EQ(operationStateToString(RUNNING), "RUNNING");
  EXPECT_THROW(operationStateToString(static_cast<OperationState>(0x8000000Bu)), std::invalid_argument);
  EXPECT_EQ(makeFailureState(ObjectBusy), static_cast<std::int32_t>(0x80000004u));
  EXPECT_EQ(operationErrorFromString("WorkerTimeoutFailure"), WorkerTimeoutFailure);
  EXPECT_EQ(operationErrorFromString("generalfailure"), GeneralFailure);
  try {
    operationErrorFromString("Nope");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The value 'Nope' is not a valid operation error code.");
  }
}

TEST(OperationText, TypesPlatformsAndCompression) {
  EXPECT_EQ(operationTypeFromString("restore"), RESTORE);
  EXPECT_EQ(operationTypeToString(BACKUP), "Backup");
  try {
    operationTypeToString(static_cast<OperationType>(2));
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "2 is not a valid operation type value");
  }
  try {
    operationTypeFromString("Copy");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Copy is not a valid operation type string");
  }
  EXPECT_EQ(compressionLevelFromString("NONE"), CompressionNone);
  EXPECT_EQ(compressionLevelToString(CompressionSmaller), "Smaller");
  EXPECT_THROW(compressionLevelToString(static_cast<CompressionLevel>(9)), std::logic_error);
  EXPECT_THROW(compressionLevelFromString("Tiny"), std::logic_error);
  EXPECT_EQ(backupPlatformFromString("hyper-v"), HYPERV);
  EXPECT_EQ(backupPlatformToString(VMWARE), "VMware");
  try {
    backupPlatformFromString("Hyper V");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Hyper V is not a valid backup platform string");
  }
  try {
    backupPlatformToString(static_cast<BackupPlatform>(7));
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "7 is not a valid backup platform value");
  }
}

}  // namespace
}  // namespace agent
