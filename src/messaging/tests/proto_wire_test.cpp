// The protocol schemas on the wire: golden bytes from the generated classes,
// checked again by `protoc --decode` and by python3-protobuf classes
// generated from the same .proto files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "messaging/proto/coordinated_time.pb.h"
#include "messaging/proto/coordinator_notify_vsphere.pb.h"
#include "messaging/proto/file_transfer.pb.h"
#include "messaging/proto/host_information.pb.h"
#include "messaging/proto/job_events.pb.h"
#include "messaging/proto/log_upload.pb.h"
#include "messaging/proto/operation_context.pb.h"
#include "messaging/proto/worker_manage.pb.h"
#include "messaging/protobuf_payload.h"
#include "patterns/testing/folded_text.h"
#include "platform/testing/temp_folder.h"

namespace tavro {
namespace {

using patterns::testing::Folded;
using platform::testing::Put;
using platform::testing::TempFolder;

std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%s%02X", out.empty() ? "" : " ", c);
    out += buffer;
  }
  return out;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

struct Golden {
  const char* name;
  std::string bytes;
  const char* hex;
  const char* file;     // schema file
  const char* type;     // full message name
  const char* decoded;  // protoc --decode, whitespace folded
  const char* python;   // text_format one-line form
};

std::vector<Golden> Cases() {
  std::vector<Golden> cases;
  {
    worker_manage::MessageBase m;
    m.MutableExtension(worker_manage::AcknowledgeResponse::ID);
    cases.push_back({"acknowledge", m.SerializeAsString(), "A2 07 00", "worker_manage.proto",
                     "worker_manage.MessageBase", "[worker_manage.AcknowledgeResponse.ID] { }",
                     "[worker_manage.AcknowledgeResponse.ID] { }"});
  }
  {
    worker_manage::MessageBase m;
    m.MutableExtension(worker_manage::RestartRequest::ID);
    cases.push_back({"restart", m.SerializeAsString(), "AA 07 00", "worker_manage.proto",
                     "worker_manage.MessageBase", "[worker_manage.RestartRequest.ID] { }",
                     "[worker_manage.RestartRequest.ID] { }"});
  }
  {
    worker_manage::MessageBase m;
    m.MutableExtension(worker_manage::OperationStartedRequest::ID)->set_operation_id("abc");
    cases.push_back({"started", m.SerializeAsString(), "FA 06 05 0A 03 61 62 63",
                     "worker_manage.proto", "worker_manage.MessageBase",
                     "[worker_manage.OperationStartedRequest.ID] { operation_id: \"abc\" }",
                     "[worker_manage.OperationStartedRequest.ID] { operation_id: \"abc\" }"});
  }
  {
    file_transfer::MessageBase m;
    auto* r = m.MutableExtension(file_transfer::BeginFileDownloadRequest::ID);
    r->set_file_name("a");
    r->set_version_number(1);
    cases.push_back(
        {"download", m.SerializeAsString(), "C2 06 05 0A 01 61 10 01", "file_transfer.proto",
         "file_transfer.MessageBase",
         "[file_transfer.BeginFileDownloadRequest.ID] { file_name: \"a\" version_number: 1 }",
         "[file_transfer.BeginFileDownloadRequest.ID] { file_name: \"a\" version_number: 1 }"});
  }
  {
    coordinated_time::MessageBase m;
    m.MutableExtension(coordinated_time::GetTimeRequest::ID);
    cases.push_back({"time request", m.SerializeAsString(), "A2 06 00", "coordinated_time.proto",
                     "coordinated_time.MessageBase", "[coordinated_time.GetTimeRequest.ID] { }",
                     "[coordinated_time.GetTimeRequest.ID] { }"});
  }
  {
    coordinated_time::MessageBase m;
    m.MutableExtension(coordinated_time::GetTimeResponse::ID)->set_time(60);
    cases.push_back({"time response", m.SerializeAsString(), "AA 06 02 08 3C",
                     "coordinated_time.proto", "coordinated_time.MessageBase",
                     "[coordinated_time.GetTimeResponse.ID] { time: 60 }",
                     "[coordinated_time.GetTimeResponse.ID] { time: 60 }"});
  }
  {
    host_information::HostInformationRequestMessage m;
    m.set_type(host_information::TEST_VSS_SNAPSHOT_ACCESSIBILITY);
    m.set_contents("abc");
    cases.push_back({"host information", m.SerializeAsString(), "08 00 12 03 61 62 63",
                     "host_information.proto", "host_information.HostInformationRequestMessage",
                     "type: TEST_VSS_SNAPSHOT_ACCESSIBILITY contents: \"abc\"",
                     "type: TEST_VSS_SNAPSHOT_ACCESSIBILITY contents: \"abc\""});
  }
  {
    job_events::RequestBase m;
    m.set_backup_plan_id("p");
    m.set_job_name("j");
    m.set_platform("Hyper-V");
    m.set_operation_type("Backup");
    m.set_time(1);
    auto* e = m.MutableExtension(job_events::StartEventRequest::ID);
    e->set_operation_id("o");
    e->set_schedule_id("s");
    e->set_defer_after(0);
    e->set_delta_processing(false);
    e->set_quick_file_scan(true);
    e->set_retention("r");
    e->set_compression_level("None");
    cases.push_back({"start event", m.SerializeAsString(),
                     "0A 01 70 12 01 6A 1A 07 48 79 70 65 72 2D 56 22 06 42 61 63 6B 75 70 28 01 "
                     "A2 06 15 0A 01 6F "
                     "12 01 73 18 00 20 00 28 01 32 01 72 3A 04 4E 6F 6E 65",
                     "job_events.proto", "job_events.RequestBase",
                     "backup_plan_id: \"p\" job_name: \"j\" platform: \"Hyper-V\" operation_type: "
                     "\"Backup\" time: 1 "
                     "[job_events.StartEventRequest.ID] { operation_id: \"o\" schedule_id: \"s\" "
                     "defer_after: 0 "
                     "delta_processing: false quick_file_scan: true retention: \"r\" "
                     "compression_level: \"None\" }",
                     "backup_plan_id: \"p\" job_name: \"j\" platform: \"Hyper-V\" operation_type: "
                     "\"Backup\" time: 1 "
                     "[job_events.StartEventRequest.ID] { operation_id: \"o\" schedule_id: \"s\" "
                     "defer_after: 0 "
                     "delta_processing: false quick_file_scan: true retention: \"r\" "
                     "compression_level: \"None\" }"});
  }
  {
    operation_context::MessageBase m;
    m.set_operation_context_id("c");
    m.MutableExtension(operation_context::RetrieveRequest::ID)->set_name("n");
    cases.push_back(
        {"retrieve", m.SerializeAsString(), "0A 01 63 B2 06 03 0A 01 6E", "operation_context.proto",
         "operation_context.MessageBase",
         "operation_context_id: \"c\" [operation_context.RetrieveRequest.ID] { name: \"n\" }",
         "operation_context_id: \"c\" [operation_context.RetrieveRequest.ID] { name: \"n\" }"});
  }
  {
    log_upload::LogUploadRequest m;
    m.set_container("c");
    m.set_log_name("l");
    m.add_tags("t1");
    m.add_tags("t2");
    m.set_log_offset(5);
    m.set_log_contents("x");
    cases.push_back({"log upload", m.SerializeAsString(),
                     "0A 01 63 12 01 6C 1A 02 74 31 1A 02 74 32 20 05 2A 01 78", "log_upload.proto",
                     "log_upload.LogUploadRequest",
                     "container: \"c\" log_name: \"l\" tags: \"t1\" tags: \"t2\" log_offset: 5 "
                     "log_contents: \"x\"",
                     "container: \"c\" log_name: \"l\" tags: \"t1\" tags: \"t2\" log_offset: 5 "
                     "log_contents: \"x\""});
  }
  {
    coordinator_notify::vsphere::ManageSnapshotRequest m;
    m.set_type(coordinator_notify::vsphere::ManageSnapshotRequest::kScheduleSnapshotDeletion);
    m.set_request_identifier("r");
    m.mutable_snapshot_info()->set_vm_uuid("u");
    m.mutable_snapshot_info()->set_snapshot_description("d");
    cases.push_back(
        {"snapshot", m.SerializeAsString(), "08 02 12 01 72 1A 06 0A 01 75 12 01 64",
         "coordinator_notify_vsphere.proto", "coordinator_notify.vsphere.ManageSnapshotRequest",
         "type: kScheduleSnapshotDeletion request_identifier: \"r\" snapshot_info { vm_uuid: \"u\" "
         "snapshot_description: \"d\" }",
         "type: kScheduleSnapshotDeletion request_identifier: \"r\" snapshot_info { vm_uuid: \"u\" "
         "snapshot_description: \"d\" }"});
  }
  return cases;
}

TEST(ProtoWire, GoldenBytesDecodedByProtocAndPython) {
  TempFolder folder;
  std::string pythonArgs;
  const auto cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Golden& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(c.bytes), c.hex);
    const std::string file = folder / ("payload" + std::to_string(i));
    Put(file, c.bytes);
    const std::string decoded =
        RunCommand(std::string(OSTRAVEL_PROTOC) + " --decode=" + c.type + " -I " +
                   OSTRAVEL_PROTO_DIR + " " + c.file + " < " + file);
    EXPECT_EQ(Folded(decoded), c.decoded);
    pythonArgs += " " + file + ":" + c.type;
  }
  const std::string python =
      RunCommand("/usr/bin/python3 " OSTRAVEL_SOURCE_DIR
                 "/tests/peers/proto_reader.py " OSTRAVEL_PROTOC " " OSTRAVEL_PROTO_DIR " " +
                 folder.path() + pythonArgs);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = python.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(python.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), cases.size()) << python;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lines[i], cases[i].python) << cases[i].name;
}

TEST(ProtoWire, DefaultsAndEnumerationRules) {
  worker_manage::OperationErrorRequest error;
  EXPECT_EQ(error.severity(), worker_manage::kUnknownOperationErrorSeverity);
  EXPECT_EQ(error.error_code(), worker_manage::kUnknownOperationErrorCode);
  error.set_severity(worker_manage::kOperationFatal);
  error.Clear();
  EXPECT_EQ(error.severity(), -1);
  worker_manage::OperationCompleteRequest complete;
  EXPECT_EQ(complete.result(), worker_manage::kUnknownOperationResult);
  EXPECT_EQ(file_transfer::UploadFileBlockResponse().result(), file_transfer::kOK);
  coordinator_notify::vsphere::ManageSnapshotRequest snapshot;
  EXPECT_EQ(snapshot.type(), coordinator_notify::vsphere::ManageSnapshotRequest::kRegisterSnapshot);

  // severity 3 on the wire is unknown: the required field counts as missing.
  worker_manage::OperationErrorRequest parsed;
  const std::string badSeverity("\x0A\x01x\x18\x03\x20\x01", 7);
  EXPECT_FALSE(ParsePayload(parsed, badSeverity.data(), badSeverity.size()));
  // result 7 parses and reads as unknown.
  const std::string oddResult("\x0A\x01x\x10\x07", 5);
  ASSERT_TRUE(ParsePayload(complete, oddResult.data(), oddResult.size()));
  EXPECT_EQ(complete.result(), worker_manage::kUnknownOperationResult);
  // -1 is a ten-byte varint.
  worker_manage::OperationErrorRequest minus;
  minus.set_operation_id("x");
  minus.set_severity(worker_manage::kOperationError);
  minus.set_error_code(worker_manage::kUnknownOperationErrorCode);
  EXPECT_EQ(Hex(minus.SerializeAsString()), "0A 01 78 18 01 20 FF FF FF FF FF FF FF FF FF 01");
}

TEST(ProtoWire, RequiredFieldsAndLimits) {
  worker_manage::MessageBase base;
  // A checkpoint with an empty status is valid; without status it is not.
  auto* checkpoint = base.MutableExtension(worker_manage::OperationCheckpointRequest::ID);
  checkpoint->set_operation_id("o");
  checkpoint->mutable_status();
  std::string bytes = base.SerializeAsString();
  EXPECT_EQ(Hex(bytes), "92 07 05 0A 01 6F 12 00");
  worker_manage::MessageBase parsed;
  EXPECT_TRUE(ParsePayload(parsed, bytes.data(), bytes.size()));
  checkpoint->clear_status();
  bytes = base.SerializePartialAsString();
  EXPECT_FALSE(ParsePayload(parsed, bytes.data(), bytes.size()));

  // Extensions 118 and 119 are known to the schema and parse.
  worker_manage::MessageBase snapshot;
  snapshot.MutableExtension(worker_manage::SnapshotAccessTestRequest::ID)->set_snapshot_data("s");
  bytes = snapshot.SerializeAsString();
  ASSERT_TRUE(ParsePayload(parsed, bytes.data(), bytes.size()));
  EXPECT_TRUE(parsed.HasExtension(worker_manage::SnapshotAccessTestRequest::ID));

  // A response without content is valid.
  operation_context::MessageBase response;
  response.MutableExtension(operation_context::RetrieveResponse::ID);
  bytes = response.SerializeAsString();
  operation_context::MessageBase back;
  ASSERT_TRUE(ParsePayload(back, bytes.data(), bytes.size()));
  EXPECT_FALSE(back.GetExtension(operation_context::RetrieveResponse::ID).has_content());

  // Above 64 MiB nothing parses, even a valid encoding.
  log_upload::LogUploadRequest big;
  big.set_container("c");
  big.set_log_name("l");
  big.set_log_offset(0);
  big.set_log_contents(std::string(kMaxProtobufPayload, 'x'));
  bytes = big.SerializeAsString();
  log_upload::LogUploadRequest bigBack;
  EXPECT_FALSE(ParsePayload(bigBack, bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace tavro
