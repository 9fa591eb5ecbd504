#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/event_logger.h"
#include "coordinator/core/network_logger.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace {

using agent::coordinator::BackupPlanInventory;
using agent::coordinator::BackupPlanInventoryObserverInterface;
using agent::coordinator::EventLogger;
using agent::coordinator::NetworkLogger;

// Keeps number, facility, severity and parameter texts of each entry.
struct LoggersRecordingWriter : patterns::XLogWriterInterface {
  void Write(const I18NMessage::Message& m) override { entries.push_back(m.Serialize()); }
  std::vector<std::string> entries;
};

std::string Entry(int number, const char* facility, char severity) {
  return std::string("<M ID=\"") + std::to_string(number) + "\" C=\"" + facility + "\" S=\"" +
         severity + "\"";
}

TEST(EventLogger, NotificationsByError) {
  struct Case {
    agent::OperationError error;
    std::string expected;  // empty: nothing written
  };
  const Case cases[] = {
      {agent::GeneralFailure, ""},
      {agent::ObjectDeferred, "vm-1"},
      {agent::ObjectCancelled, "BACKUP 7"},
      {agent::ObjectNotFound, "Worker could not find object 'vm-1' in operation 'BACKUP 7'"},
      {agent::ObjectBusy, "Worker object 'vm-1' is busy in operation 'BACKUP 7'"},
      {agent::NetworkFailure,
       "A network failure occurred while attempting to deliver a message for operation 'BACKUP 7'"},
      {agent::ObjectInProgress, ""},
      {agent::WorkerTimeoutFailure, ""},
  };
  agent::testing::FakeOperation operation("BACKUP 7");
  for (const Case& c : cases) {
    LoggersRecordingWriter writer;
    EventLogger logger(writer);
    logger.notify(operation, "vm-1", c.error);
    SCOPED_TRACE(static_cast<int>(c.error));
    if (c.expected.empty()) {
      EXPECT_TRUE(writer.entries.empty());
    } else {
      ASSERT_EQ(writer.entries.size(), 1u);
      EXPECT_NE(writer.entries[0].find(c.expected), std::string::npos) << writer.entries[0];
    }
  }
}

TEST(EventLogger, CompletionSeverityByState) {
  struct Case {
    std::int32_t state;
    char severity;
    const char* text;
  };
  const Case cases[] = {
      {agent::COMPLETE, 'I', "COMPLETE"},
      {agent::CANCELLED, 'I', "CANCELLED"},
      {agent::DEFERRED, 'W', "DEFERRED"},
      {agent::USER_REQUEST, 'W', ""},
      {agent::makeFailureState(agent::ObjectBusy), 'E', "FAILED_"},
  };
  agent::testing::FakeOperation operation("RESTORE 2", agent::RESTORE);
  for (const Case& c : cases) {
    LoggersRecordingWriter writer;
    EventLogger logger(writer);
    agent::OperationStatus status;
    status.operationState = static_cast<agent::OperationState>(c.state);
    logger.completed(operation, status, "");
    ASSERT_EQ(writer.entries.size(), 1u);
    EXPECT_EQ(writer.entries[0].rfind(Entry(msg::kOperationEnded, "NONE", c.severity), 0), 0u)
        << writer.entries[0];
    EXPECT_NE(writer.entries[0].find("RESTORE 2"), std::string::npos);
    EXPECT_NE(writer.entries[0].find(c.text), std::string::npos) << writer.entries[0];
  }
}

TEST(EventLogger, CheckpointsOfCompletedObjectsOnly) {
  agent::testing::FakeOperation operation("BACKUP 9");
  LoggersRecordingWriter writer;
  EventLogger logger(writer);
  agent::OperationStatus status;
  status.objectName = "id-1";
  status.objectDescription = "web01";
  status.objectState = agent::COMPLETE;
  status.numberOfWarnings = 2;
  logger.checkpoint(operation, status);
  status.numberOfWarnings = 0;
  logger.checkpoint(operation, status);
  status.objectState = agent::RUNNING;
  logger.checkpoint(operation, status);
  ASSERT_EQ(writer.entries.size(), 2u);
  EXPECT_EQ(writer.entries[0].rfind(Entry(msg::kFreeText, "OSTV", 'I'), 0), 0u);
  EXPECT_NE(writer.entries[0].find(
                "Object web01 [id-1] successfully completed in operation 'BACKUP 9' with warnings"),
            std::string::npos);
  EXPECT_NE(writer.entries[1].find("successfully completed in operation 'BACKUP 9'"),
            std::string::npos);
  EXPECT_EQ(writer.entries[1].find("with warnings"), std::string::npos);
}

TEST(EventLogger, StartAndScheduleEntries) {
  agent::testing::FakeOperation operation("BACKUP 1");
  LoggersRecordingWriter writer;
  EventLogger logger(writer);
  logger.started(operation);
  logger.onPlanSaving("plan-1");
  logger.onPlanSaved("plan-1");
  ASSERT_EQ(writer.entries.size(), 3u);
  EXPECT_EQ(writer.entries[0].rfind(Entry(msg::kOperationStarted, "NONE", 'I'), 0), 0u);
  EXPECT_EQ(writer.entries[1].rfind(Entry(msg::kBackupPlanSaving, "NONE", 'I'), 0), 0u);
  EXPECT_EQ(writer.entries[2].rfind(Entry(msg::kBackupPlanSaved, "NONE", 'I'), 0), 0u);
}

// Attached to a plan inventory, the logger writes one entry around each
// save and removal of a plan.
TEST(EventLogger, ObservesThePlanInventory) {
  platform::testing::TempFolder temp;
  patterns::win::FileStorage storage(temp.path());
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer json(plain, patterns::JSONPropertySetSerializer::kIndented);
  LoggersRecordingWriter inventoryLog;
  BackupPlanInventory plans(storage, json, inventoryLog);
  LoggersRecordingWriter writer;
  auto logger = std::make_shared<EventLogger>(writer);
  plans.attach(std::weak_ptr<BackupPlanInventoryObserverInterface>(logger));
  patterns::InMemoryPropertySet plan;
  patterns::WriteString(plan, "BackupPlanName", "Nightly");
  plans.save("plan-1", plan);
  ASSERT_TRUE(plans.remove("plan-1"));
  const int expected[] = {msg::kBackupPlanSaving, msg::kBackupPlanSaved, msg::kBackupPlanRemoving,
                          msg::kBackupPlanRemoved};
  ASSERT_EQ(writer.entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(writer.entries[i].rfind(Entry(expected[i], "NONE", 'I'), 0), 0u) << writer.entries[i];
    EXPECT_NE(writer.entries[i].find("plan-1"), std::string::npos) << writer.entries[i];
  }
}

TEST(NetworkLogger, ConnectAndDisconnectEntries) {
  LoggersRecordingWriter writer;
  NetworkLogger logger(writer);
  struct NoService : tavro::BrokerServiceInterface {
    std::shared_ptr<tavro::BrokerInterface> CreateLocalConnection() override { return nullptr; }
    void Start() override {}
    void Stop() override {}
    void Attach(const std::weak_ptr<tavro::BrokerServiceObserverInterface>&) override {}
    void Detach(const std::weak_ptr<tavro::BrokerServiceObserverInterface>&) override {}
    std::string GetClientSystemUUID(const std::string&) override { return ""; }
  } service;
  logger.OnClientConnected(service, "", "10.0.0.5:50123");
  logger.OnServicePublished(service, "worker", "BackupAndRestore");
  logger.OnClientDisconnected(service, "", "10.0.0.5:50123");
  ASSERT_EQ(writer.entries.size(), 2u);
  EXPECT_EQ(writer.entries[0].rfind(Entry(msg::kWorkerConnected, "NONE", 'I'), 0), 0u);
  EXPECT_NE(writer.entries[0].find("10.0.0.5:50123"), std::string::npos);
  EXPECT_EQ(writer.entries[1].rfind(Entry(msg::kWorkerDisconnected, "NONE", 'I'), 0), 0u);
}

}  // namespace
