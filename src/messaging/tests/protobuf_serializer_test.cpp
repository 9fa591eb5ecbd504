#include "messaging/protobuf_serializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "messaging/testing/test_support.h"

namespace tavro {
namespace {

std::string Hex(const MessageInterface& m) {
  std::string out;
  char buffer[4];
  const auto* p = static_cast<const unsigned char*>(m.Data());
  for (std::uint64_t i = 0; i < m.Size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%02X", out.empty() ? "" : " ", p[i]);
    out += buffer;
  }
  return out;
}

std::string SerializedBytes(const MessageInterface& m) {
  return std::string(static_cast<const char*>(m.Data()), m.Size());
}

class SerializerTest : public ::testing::Test {
 protected:
  test::RecordingTrace trace;
  ProtobufSerializer serializer{trace};

  template <class T>
  std::shared_ptr<OperationMessage> RoundTrip(const T& message) {
    auto payload = serializer.Serialize(static_cast<const OperationMessage&>(message));
    std::shared_ptr<OperationMessage> back;
    serializer.Deserialize(payload->Data(), payload->Size(), &back);
    return back;
  }
  std::string LastTrace() { return trace.lines.empty() ? "" : trace.lines.back().second; }
};

TEST_F(SerializerTest, HostInformation) {
  HostInformationRequestMessage request;
  EXPECT_EQ(Hex(*serializer.Serialize(request)), "08 00");
  request.contents = {'a', 'b', 'c'};
  auto payload = serializer.Serialize(request);
  EXPECT_EQ(Hex(*payload), "08 00 12 03 61 62 63");
  HostInformationRequestMessage back;
  back.contents = {'z', 'z', 'z', 'z'};
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  EXPECT_EQ(std::string(back.contents.begin(), back.contents.end()), "abc");
  EXPECT_EQ(trace.lines.back().second.rfind("pb deserialize:\n", 0), 0u);

  HostInformationRequestMessage odd;
  odd.type = 5;
  payload = serializer.Serialize(odd);
  EXPECT_EQ(Hex(*payload), "08 05");
  HostInformationRequestMessage unlisted;
  unlisted.type = 7;
  serializer.Deserialize(payload->Data(), payload->Size(), &unlisted);
  EXPECT_EQ(unlisted.type, 7) << "an unlisted type is kept as an unknown field, not as the type";

  HostInformationResponseMessage response;
  EXPECT_EQ(Hex(*serializer.Serialize(response)), "08 00");
  response.result = true;
  EXPECT_EQ(Hex(*serializer.Serialize(response)), "08 01");
  HostInformationResponseMessage kept;
  kept.result = true;
  serializer.Deserialize(nullptr, 0, &kept);
  EXPECT_TRUE(kept.result);
}

TEST_F(SerializerTest, LogUploadTagsTimesAndBriefTrace) {
  LogUploadRequestMessage upload;
  upload.container = "c";
  upload.logName = "l";
  upload.tags = {"t1", "t2"};
  upload.logOffset = 7;
  upload.logContents = "secret";
  upload.lastModifiedTime = isotime{};  // the null date
  auto payload = serializer.Serialize(upload);
  const std::string bytes = SerializedBytes(*payload);
  EXPECT_NE(bytes.find("00-000-0000 00:00:00 +0000"), std::string::npos);
  EXPECT_EQ(
      LastTrace(),
      "pb serialize: \n[log_upload.LogUploadRequest] (byte_size=" +
          std::to_string(payload->Size()) +
          ", field_count=7, fields=[container:string,log_name:string,tags:string,"
          "log_offset:int64,log_contents:bytes,creation_time:string,last_modified_time:string])\n");

  LogUploadRequestMessage back;
  back.tags = {"old"};
  isotime marker{};
  marker.year = 2001;
  back.lastModifiedTime = marker;
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  EXPECT_EQ(back.tags, (std::vector<std::string>{"old", "t1", "t2"}));
  EXPECT_EQ(back.logOffset, 7);
  EXPECT_EQ(back.logContents, "secret");
  EXPECT_FALSE(back.creationTime.has_value());
  ASSERT_TRUE(back.lastModifiedTime.has_value());
  EXPECT_TRUE(isNullDateTime(*back.lastModifiedTime));
  EXPECT_EQ(back.lastModifiedTime->year, 0);

  isotime when{};
  when.year = 2014;
  when.month = 3;
  when.day = 5;
  when.hour = 13;
  when.minute = 45;
  when.second = 7;
  when.hundredths = 12;
  when.zone = zoneWordFor(60);
  upload.creationTime = when;
  payload = serializer.Serialize(upload);
  EXPECT_NE(SerializedBytes(*payload).find("05-MAR-2014 13:45:07.12 +0100"), std::string::npos);
  LogUploadRequestMessage timed;
  serializer.Deserialize(payload->Data(), payload->Size(), &timed);
  ASSERT_TRUE(timed.creationTime.has_value());
  EXPECT_EQ(timed.creationTime->year, 2014);
  EXPECT_EQ(timed.creationTime->hundredths, 12);
  EXPECT_EQ(zoneOffsetOf(*timed.creationTime), 60);
}

TEST_F(SerializerTest, SnapshotManagement) {
  vsphere::ManageSnapshotRequestMessage request;
  request.type = 2;
  try {
    serializer.Serialize(request);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unrecognized ManageSnapshotRequestType");
  }
  EXPECT_TRUE(trace.lines.empty());

  request.type = 1;
  request.requestIdentifier = "r";
  request.snapshotInfo = vsphere::VirtualMachineSnapshotInfo{"u", "d", std::nullopt};
  auto payload = serializer.Serialize(request);
  EXPECT_EQ(Hex(*payload), "08 02 12 01 72 1A 06 0A 01 75 12 01 64");
  vsphere::ManageSnapshotRequestMessage back;
  back.snapshotInfo = vsphere::VirtualMachineSnapshotInfo{"x", "y", std::string("moref")};
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  EXPECT_EQ(back.type, 1);
  EXPECT_EQ(back.snapshotInfo->vmUuid, "u");
  EXPECT_FALSE(back.snapshotInfo->snapshotMoref.has_value());

  vsphere::ManageSnapshotRequestMessage bare;
  bare.requestIdentifier = "q";
  payload = serializer.Serialize(bare);
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  EXPECT_EQ(back.type, 0);
  EXPECT_EQ(back.requestIdentifier, "q");
  EXPECT_EQ(back.snapshotInfo->vmUuid, "u") << "kept when the payload carries none";
}

TEST_F(SerializerTest, EveryDeserializeRejectsGarbage) {
  const char garbage[] = {'\xFF', '\xFF', '\xFF'};
  vsphere::ManageSnapshotRequestMessage snapshot;
  LogUploadRequestMessage upload;
  HostInformationRequestMessage request;
  HostInformationResponseMessage response;
  std::shared_ptr<FileTransferMessage> transfer;
  std::shared_ptr<OperationMessage> operation;
  const std::function<void()> calls[] = {
      [&] { serializer.Deserialize(garbage, 3, &snapshot); },
      [&] { serializer.Deserialize(garbage, 3, &upload); },
      [&] { serializer.Deserialize(garbage, 3, &request); },
      [&] { serializer.Deserialize(garbage, 3, &response); },
      [&] { serializer.Deserialize(garbage, 3, &transfer); },
      [&] { serializer.Deserialize(garbage, 3, &operation); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const VI18NError& e) {
      EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kMessageUnparsable);
      EXPECT_EQ(e.GetMessage()->GetFacility(), "SYST");
      EXPECT_EQ(e.GetMessage()->GetParameters().at(0).GetText(),
                "tavro::ProtobufSerializer::Deserialize");
    }
  }
  EXPECT_FALSE(transfer);
  EXPECT_FALSE(operation);
}

TEST_F(SerializerTest, OperationGoldenBytesAndErrorCodes) {
  EXPECT_EQ(Hex(*serializer.Serialize(AcknowledgeResponse())), "A2 07 00");
  EXPECT_EQ(Hex(*serializer.Serialize(RestartRequest())), "AA 07 00");

  OperationErrorRequest error;
  error.operationId = "o";
  error.error = agent::WorkerTimeoutFailure;
  auto payload = serializer.Serialize(error);
  EXPECT_NE(Hex(*payload).find("18 01 20 FF FF FF FF FF FF FF FF FF 01"), std::string::npos);
  EXPECT_EQ(std::static_pointer_cast<OperationErrorRequest>(RoundTrip(error))->error,
            agent::GeneralFailure);
  error.error = agent::ObjectNotFound;
  auto back = std::static_pointer_cast<OperationErrorRequest>(RoundTrip(error));
  EXPECT_EQ(back->type, kOperationErrorRequestKind);
  EXPECT_EQ(back->error, agent::ObjectNotFound);

  GetStatusRequest status;
  status.operationId = "abc";
  EXPECT_EQ(Hex(*serializer.Serialize(status)), "C2 06 05 0A 03 61 62 63");
  EXPECT_EQ(std::static_pointer_cast<GetStatusRequest>(RoundTrip(status))->objectName, "");
  status.objectName = "vm";
  EXPECT_EQ(std::static_pointer_cast<GetStatusRequest>(RoundTrip(status))->objectName, "vm");
}

TEST_F(SerializerTest, OperationRoundTrips) {
  OperationCompleteRequest complete;
  complete.operationId = "op";
  complete.finalStatus.objectName = "vm1";
  complete.finalStatus.objectState = agent::makeFailureState(agent::ObjectBusy);
  complete.finalStatus.operationState = agent::COMPLETE;
  complete.finalStatus.totalProgress = 1ull << 40;
  complete.finalStatus.numberOfErrors = 3;
  complete.finalStatus.statusMessage = "done";
  auto done = std::static_pointer_cast<OperationCompleteRequest>(RoundTrip(complete));
  EXPECT_EQ(done->finalStatus.objectName, "vm1");
  EXPECT_EQ(done->finalStatus.objectState, agent::makeFailureState(agent::ObjectBusy));
  EXPECT_EQ(done->finalStatus.operationState, agent::COMPLETE);
  EXPECT_EQ(done->finalStatus.totalProgress, 1ull << 40);
  EXPECT_EQ(done->finalStatus.numberOfErrors, 3u);
  EXPECT_EQ(done->finalStatus.statusMessage, "done");
  EXPECT_TRUE(done->payload.empty());

  CleanupVMRequest cleanup;
  cleanup.virtualMachineName = "n";
  cleanup.virtualMachineMorefId = "m";
  cleanup.virtualMachineUuid = "u";
  cleanup.cleanupOptions = {'x'};
  auto cleaned = std::static_pointer_cast<CleanupVMRequest>(RoundTrip(cleanup));
  EXPECT_EQ(cleaned->virtualMachineMorefId, "m");
  EXPECT_EQ(cleaned->cleanupOptions, std::vector<char>{'x'});

  CancelRequest cancel;
  cancel.operationId = "o";
  cancel.terminate = true;
  EXPECT_TRUE(std::static_pointer_cast<CancelRequest>(RoundTrip(cancel))->terminate);

  OperationBatchRequest batch;
  batch.operations["a"].messageNumber = 4;
  auto notify = std::make_shared<OperationNotifyRequest>();
  notify->operationId = "a";
  notify->message = "hello";
  batch.operations["a"].messages = {std::make_shared<OperationStartedRequest>(), notify};
  batch.operations["b"].messageNumber = 9;
  auto batched = std::static_pointer_cast<OperationBatchRequest>(RoundTrip(batch));
  ASSERT_EQ(batched->operations.size(), 2u);
  EXPECT_EQ(batched->operations["a"].messageNumber, 4u);
  ASSERT_EQ(batched->operations["a"].messages.size(), 2u);
  EXPECT_EQ(batched->operations["a"].messages[0]->type, kOperationStartedRequestKind);
  EXPECT_EQ(std::static_pointer_cast<OperationNotifyRequest>(batched->operations["a"].messages[1])
                ->message,
            "hello");
  EXPECT_EQ(batched->operations["b"].messageNumber, 9u);
  EXPECT_TRUE(batched->operations["b"].messages.empty());
}

TEST_F(SerializerTest, OperationFailures) {
  const auto text = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const VI18NError& e) {
      return test::ErrorText(e);
    }
    return std::string("no error");
  };
  EXPECT_EQ(text([&] { serializer.Serialize(BackupRequest()); }), "Backup options cannot be empty");
  EXPECT_EQ(text([&] { serializer.Serialize(RestoreRequest()); }),
            "Restore options cannot be empty");
  CleanupVMRequest cleanup;
  cleanup.virtualMachineName = "n";
  EXPECT_EQ(text([&] { serializer.Serialize(cleanup); }), "10131");

  // Both a backup and a restore: the backup wins. Then 118 and no extension.
  const std::string both("\xA2\x06\x06\x0A\x01o\x12\x01x\xB2\x06\x06\x0A\x01o\x12\x01y", 18);
  std::shared_ptr<OperationMessage> out;
  serializer.Deserialize(both.data(), both.size(), &out);
  EXPECT_EQ(out->type, kBackupRequestKind);
  const std::string snapshotTest("\xB2\x07\x03\x0A\x01s", 6);
  auto kept = out;
  EXPECT_EQ(text([&] { serializer.Deserialize(snapshotTest.data(), snapshotTest.size(), &out); }),
            "Unable to deserialize operation message - the type is unrecognized");
  EXPECT_EQ(text([&] { serializer.Deserialize(nullptr, 0, &out); }),
            "Unable to deserialize operation message - the type is unrecognized");
  EXPECT_EQ(out, kept);
  OperationMessage unknown(99);
  EXPECT_EQ(serializer.Serialize(unknown)->Size(), 0u);
}

TEST_F(SerializerTest, FileTransfer) {
  UploadFileBlockRequest block;
  block.uploadId = "u";
  block.contents = "data";
  auto payload = serializer.Serialize(block);
  EXPECT_TRUE(block.contents.empty());
  std::shared_ptr<FileTransferMessage> back;
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  ASSERT_EQ(back->type, kUploadFileBlockRequestKind);
  EXPECT_EQ(std::static_pointer_cast<UploadFileBlockRequest>(back)->contents, "data");
  payload = serializer.Serialize(block);
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  EXPECT_EQ(std::static_pointer_cast<UploadFileBlockRequest>(back)->contents, "");

  BeginFileDownloadRequest download;
  download.fileName = "a";
  download.versionNumber = 1;
  EXPECT_EQ(Hex(*serializer.Serialize(download)), "C2 06 05 0A 01 61 10 01");

  DownloadFileBlockResponse failed;
  failed.result = kFileTransferError;
  payload = serializer.Serialize(failed);
  EXPECT_EQ(Hex(*payload), "DA 06 04 08 02 12 00");
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  EXPECT_EQ(back->type, kDownloadFileBlockResponseKind);
  EXPECT_EQ(back->result, kFileTransferError);

  BeginFileUploadResponse declined;
  declined.result = kFileTransferDeclined;
  payload = serializer.Serialize(declined);
  serializer.Deserialize(payload->Data(), payload->Size(), &back);
  EXPECT_EQ(back->result, kFileTransferDeclined);

  try {
    serializer.Deserialize(nullptr, 0, &back);
    FAIL();
  } catch (const VI18NError& e) {
    EXPECT_EQ(test::ErrorText(e),
              "Unable to deserialize file transfer message - the type is unrecognized");
  }

  // A result outside the enumeration goes out unchecked; the required field
  // then reads as missing on the other side.
  UploadFileBlockResponse odd;
  odd.result = 9;
  payload = serializer.Serialize(odd);
  EXPECT_EQ(Hex(*payload), "BA 06 02 08 09");
  EXPECT_THROW(serializer.Deserialize(payload->Data(), payload->Size(), &back), VI18NError);
}

// The service writes an upload block from the bytes it received: only the
// encoding protobuf itself writes is read in place; anything else goes
// through the checked parse and ends as it does, copied.
TEST(SerializerInPlaceTest, OnlyTheCanonicalUploadBlockStaysWhereItWasReceived) {
  patterns::NullTraceWriter off;
  ProtobufSerializer serializer(off);
  const std::string canonical(
      "\xB2\x06\x0A\x0A\x02u1\x12\x04"
      "data",
      13);
  struct Case {
    const char* name;
    std::string bytes;
    bool inPlace;
  };
  const Case cases[] = {
      {"canonical", canonical, true},
      {"empty contents", std::string("\xB2\x06\x06\x0A\x02u1\x12\x00", 9), true},
      {"fields reversed",
       std::string("\xB2\x06\x0A\x12\x04"
                   "data\x0A\x02u1",
                   13),
       false},
      {"unknown field inside",
       std::string("\xB2\x06\x0C\x0A\x02u1\x12\x04"
                   "data\x18\x01",
                   15),
       false},
      {"a second extension after it", canonical + std::string("\xBA\x06\x02\x08\x01", 5), false},
      {"the extension twice", canonical + canonical, false},
      {"id missing",
       std::string("\xB2\x06\x06\x12\x04"
                   "data",
                   9),
       false},
      {"truncated", canonical.substr(0, canonical.size() - 1), false},
      {"nothing", std::string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<FileTransferMessage> checked;
    std::shared_ptr<FileTransferMessage> read;
    bool checkedThrew = false;
    bool readThrew = false;
    try {
      serializer.Deserialize(c.bytes.data(), c.bytes.size(), &checked);
    } catch (const VI18NError&) {
      checkedThrew = true;
    }
    try {
      serializer.DeserializeInPlace(c.bytes.data(), c.bytes.size(), &read);
    } catch (const VI18NError&) {
      readThrew = true;
    }
    ASSERT_EQ(readThrew, checkedThrew);
    if (checkedThrew) continue;
    ASSERT_EQ(read->type, checked->type);
    if (read->type != kUploadFileBlockRequestKind) continue;
    const auto& block = static_cast<const UploadFileBlockRequest&>(*read);
    const auto& copied = static_cast<const UploadFileBlockRequest&>(*checked);
    EXPECT_EQ(block.uploadId, copied.uploadId);
    EXPECT_EQ(block.Contents(), copied.contents);
    const char* begin = c.bytes.data();
    const bool inside = block.Contents().data() >= begin &&
                        block.Contents().data() <= begin + c.bytes.size() && block.contents.empty();
    EXPECT_EQ(inside, c.inPlace);
  }

  // A block read in place goes out again as it came.
  std::shared_ptr<FileTransferMessage> read;
  serializer.DeserializeInPlace(canonical.data(), canonical.size(), &read);
  EXPECT_EQ(SerializedBytes(*serializer.Serialize(*read)), canonical);

  // With debug traces on, the trace shows the block as a parse sees it.
  test::RecordingTrace trace;
  ProtobufSerializer tracing(trace);
  tracing.DeserializeInPlace(canonical.data(), canonical.size(), &read);
  EXPECT_EQ(static_cast<const UploadFileBlockRequest&>(*read).contents, "data");
  EXPECT_NE(trace.lines.back().second.find("<4 bytes>"), std::string::npos);
}

TEST_F(SerializerTest, TraceNeverShowsBytesAndIsSkippedWhenOff) {
  BackupRequest backup;
  backup.operationId = "op";
  backup.backupOptions = {'p', 'w', 'd'};
  serializer.Serialize(backup);
  const std::string text = LastTrace();
  EXPECT_EQ(text.rfind("pb serialize: \n", 0), 0u);
  EXPECT_NE(text.find("<3 bytes>"), std::string::npos) << text;
  EXPECT_EQ(text.find("pwd"), std::string::npos) << text;
  EXPECT_EQ(trace.lines.back().first, 3);

  vsphere::ManageSnapshotRequestMessage snapshot;
  snapshot.requestIdentifier = "r";
  snapshot.snapshotInfo = vsphere::VirtualMachineSnapshotInfo{"u", "d", std::nullopt};
  serializer.Serialize(snapshot);
  EXPECT_EQ(LastTrace(),
            "pb serialize: \n{\n   \"type\": 1,\n   \"request_identifier\": \"r\",\n   "
            "\"snapshot_info\": {\n"
            "      \"vm_uuid\": \"u\",\n      \"snapshot_description\": \"d\"\n   }\n}\n");

  patterns::NullTraceWriter off;
  ProtobufSerializer quiet(off);
  EXPECT_EQ(Hex(*quiet.Serialize(AcknowledgeResponse())), "A2 07 00");
}

}  // namespace
}  // namespace tavro
