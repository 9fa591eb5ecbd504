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
      {"FAILED_NoSuchError", FAILED_GeneralFailure},
      {"FAILED", FAILED_GeneralFailure},
      {"FAILED_", FAILED_GeneralFailure},
      {"FAILEDXObjectBusy",
       static_cast<std::int32_t>(0x80000004u)},  // the separator is not examined
      {"UNKNOWN", UNKNOWN_STATE},
      {"", UNKNOWN_STATE},
      {"X_FAILED_ObjectBusy", UNKNOWN_STATE},
  };
  for (const auto& c : cases) EXPECT_EQ(operationStateFromString(c.text), c.state) << c.text;
}

TEST(OperationText, StatesToText) {
  struct Case {
    std::int32_t state;
    const char* text;
  } cases[] = {{0, "STARTING"},
               {1, "USER_REQUEST"},
               {2, "RUNNING"},
               {3, "COMPLETE"},
               {4, "CANCELLED"},
               {5, "DEFERRED"},
               {6, "UNKNOWN"},
               {0xFFFF, "UNKNOWN"},
               {static_cast<std::int32_t>(0x80000000u), "FAILED_GeneralFailure"},
               {static_cast<std::int32_t>(0x80000003u), "FAILED_ObjectNotFound"},
               {static_cast<std::int32_t>(0x8000000Au), "FAILED_WorkerTimeoutFailure"}};
  for (const auto& c : cases) EXPECT_EQ(operationStateToString(c.state), c.text) << c.state;
  try {
    operationStateToString(static_cast<std::int32_t>(0x8000000Bu));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid operation error value");
  }
}

TEST(OperationText, ErrorsFromText) {
  EXPECT_EQ(operationErrorFromString("WorkerTimeoutFailure"), WorkerTimeoutFailure);
  EXPECT_EQ(operationErrorFromString("generalfailure"), GeneralFailure);
  try {
    operationErrorFromString("Nope");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The value 'Nope' is not a valid operation error code.");
  }
}

TEST(OperationText, StopAndFailureStates) {
  for (std::int32_t s : {3, 4, 5, -1, INT32_MIN}) EXPECT_TRUE(isStopState(s)) << s;
  for (std::int32_t s : {0, 1, 2, 6, 0xFFFF, INT32_MAX}) EXPECT_FALSE(isStopState(s)) << s;
  EXPECT_TRUE(isFailureState(FAILED_GeneralFailure));
  EXPECT_FALSE(isFailureState(UNKNOWN_STATE));
  EXPECT_EQ(makeFailureState(ObjectBusy), static_cast<std::int32_t>(0x80000004u));
  EXPECT_EQ(makeFailureState(0x12345), static_cast<std::int32_t>(0x80002345u));
  EXPECT_EQ(failureStateError(makeFailureState(BadParameters)), BadParameters);
  try {
    failureStateError(COMPLETE);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The given state is not a failure state.");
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
  EXPECT_EQ(backupPlatformToString(HYPERV), "Hyper-V");
  EXPECT_EQ(backupPlatformToString(VMWARE), "VMware");
  EXPECT_EQ(backupPlatformFromString("hyper-v"), HYPERV);
  EXPECT_EQ(backupPlatformFromString("VMWARE"), VMWARE);
  try {
    backupPlatformFromString("Hyper V");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Hyper V is not a valid backup platform string");
  }
  try {
    backupPlatformToString(7);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "7 is not a valid backup platform value");
  }
}

}  // namespace
}  // namespace agent
