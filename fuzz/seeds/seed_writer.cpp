// Writes the seed corpus of every fuzz target (but the SOAP one, whose
// requests come from tests/peers/operation_requests.py) with the project's
// own writers, in each target's input layout.
//   fuzz_seed_writer <corpus folder> <source folder>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v4.h"
#include "formats/catalog_stream_v5.h"
#include "formats/record_file.h"
#include "formats/schedule_last_run_file.h"
#include "formats/stored_secret.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/item_record.h"
#include "messaging/operation_message.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/serializer_interface.h"
#include "patterns/trace_writer_interface.h"
#include "platform/data_protection.h"
#include "vault/handshake_messages.h"
#include "vault/rpc_msg.h"
#include "vault/xdr_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

std::string corpus;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(corpus + "/" + target);
  fuzz::WriteFile(corpus + "/" + target + "/" + name, bytes);
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Length16(size_t n) { return Bytes{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}; }

isotime Time(int day, int hour) {
  isotime t{};
  t.year = 2024;
  t.month = 3;
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  return t;
}

void TaskData(const std::string& source) {
  VTaskData data;
  if (data.LoadFromFile(source + "/tests/fixtures/taskdata/example.wyvc") != 1) return;
  std::string text;
  data.Serialize(text, 0);
  Seed("task_data", "example", text);
  data.SetValue(213, std::string(200, 'd') + " say \"-\" here");
  data.SetEncryptedValueCString(607, "secret");
  text.clear();
  data.Serialize(text, 0);
  Seed("task_data", "continued-and-secret", text);
}

void SynchSet() {
  const std::string folder = fuzz::ScratchFolder() + "/synch";
  fs::create_directories(folder);
  const std::string path = folder + "/SYNCH.DAT";
  VSynchSet set;
  if (set.OpenByFile(path, true) != 1) return;
  for (uint32_t number : {41u, 42u}) {
    VSynchEntry entry;
    entry.m_synchnum = number;
    entry.m_typeFlags = number == 41 ? 1 : 0x22;
    entry.m_backupTime = Time(10 + static_cast<int>(number) - 41, 12);
    entry.m_storageBytes = 65536;
    entry.m_originalSize = 1 << 20;
    entry.m_entryFlags = 4;
    entry.m_location = VFileName("C:\\data\\", 8);
    entry.m_retention[1] = 3;
    set.AddEntry(entry);
  }
  set.Close(true);
  const Bytes synch = ReadAll(path);
  const Bytes mirror = ReadAll(VSynchSet::mirrorFileName(path));
  Seed("synch_set", "alone", Bytes(1, '\0') + Length16(synch.size()) + synch);
  Seed("synch_set", "with-mirror", Bytes(1, '\1') + Length16(synch.size()) + synch + mirror);
}

void Catalog(VCatalogStream& stream, const std::string& target) {
  const std::string path = fuzz::ScratchFolder() + "/" + target + ".CAT";
  if (!openCatalogBinaryStream(&stream, VSharedString(path))) return;
  const std::pair<const char*, int> entries[] = {
      {"C:\\data\\a.txt", 3},      {"C:\\data\\logs", 4}, {"C:\\data\\logs\\x.log", 3},
      {"C:\\data\\sub\\y.txt", 3}, {"C:\\r.txt", 3},      {"D:\\d.txt", 3}};
  uint64_t size = 1;
  for (const auto& [name, kind] : entries) {
    VCatalogEntry entry;
    entry.m_name = VFileName(name, 8);
    entry.m_fileType = static_cast<uint8_t>(kind);
    entry.m_size = size++;
    stream.WriteEntry(entry);
  }
  stream.Close(nullptr);
  const Bytes file = ReadAll(path);
  // options, name type (255: any), pattern, catalog
  const std::pair<unsigned, std::string> searches[] = {
      {0, ""}, {1, "C:\\data\\*.*"}, {4, "C:\\data\\"}, {5, "*.txt"}};
  int n = 0;
  for (const auto& [options, pattern] : searches) {
    Seed(target, "search-" + std::to_string(++n),
         Bytes{static_cast<char>(options), static_cast<char>(255),
               static_cast<char>(pattern.size())} +
             pattern + file);
  }
}

void RecordFile() {
  const std::string path = fuzz::ScratchFolder() + "/records";
  csl::RecordFile file(path, std::make_shared<fuzz::ItemFactory>());
  file.Reset();
  auto plain = std::make_shared<fuzz::ItemRecord>();
  plain->ValueAt("Job") = "J1";
  plain->ValueAt("Status") = "5";
  file.AddRecord(plain);
  auto whole = std::make_shared<fuzz::ItemRecord>();
  whole->ValueAt("JobEvent") = "DateTime=15-MAR-2024 10:00:00.00 +0000;jobId=J,1=2";
  file.AddRecord(whole);
  auto upgrade = std::make_shared<fuzz::ItemRecord>();
  upgrade->ValueAt("AutoUpgradeEvent") = "DateTime=01-JAN-2020 00:00:00.00 +0000;agent=A";
  file.AddRecord(upgrade);
  if (!file.SaveWithoutLock()) return;
  Seed("record_file", "three-records", ReadAll(path));
  Seed("event_record_file", "recent-and-old", ReadAll(path));
}

void StoredSecret() {
  unsigned char block[51];
  if (encryptStoredSecret(stored_secret_testing::taskDataCipherId(), "task secret", nullptr, 32,
                          block))
    Seed("stored_secret", "task-data", Bytes{0, 0, 0} + Bytes(reinterpret_cast<char*>(block), 32));
  for (int32_t cipher : {3, 5}) {
    const std::string user = "backup-user";
    if (encryptStoredSecret(cipher, "login password", user.c_str(), 51, block))
      Seed("stored_secret", "login-" + std::to_string(cipher),
           Bytes{1, static_cast<char>(cipher), static_cast<char>(user.size())} + user +
               Bytes(reinterpret_cast<char*>(block), 51));
  }
  // The key the target installs (fuzz/stored_secret.cpp).
  const std::string folder = fuzz::ScratchFolder() + "/key";
  mkdir(folder.c_str(), 0700);
  const std::string keyFile = folder + "/" + platform::DataProtection::kKeyFileName;
  fuzz::WriteFile(keyFile, "ostravel fuzz machine key 32 byt");
  chmod(keyFile.c_str(), 0600);
  platform::DataProtection protection(folder);
  const std::string clear = "settings secret";
  const auto blob =
      protection.Protect(reinterpret_cast<const uint8_t*>(clear.data()), clear.size());
  Seed("stored_secret", "protected-blob",
       Bytes{2, 0, 0} + Bytes(reinterpret_cast<const char*>(blob.data()), blob.size()));
}

void ScheduleLastRun() {
  const std::string path = fuzz::ScratchFolder() + "/Schedule.Ran";
  {
    csl::VScheduleLastRunFile file(path);
    for (int i = 0; i < 2; ++i) {
      csl::VScheduleLastRunItem item;
      item.m_directoryKey = file.Directory();
      item.m_scheduleCommand = "BACKUP";
      item.m_taskId = "{0F6B1C2A-0000-4000-8000-00000000000" + std::to_string(i) + "}";
      item.m_workDir = "C:\\work";
      item.m_taskName = "job" + std::to_string(i);
      item.m_token = "T" + std::to_string(i);
      item.m_startTime = Time(9, 10 + i);
      item.m_processId = 4711 + i;
      item.m_adhoc = i;
      item.m_successCode = i == 0 ? 0 : 2;
      file.Records().push_back(item);
    }
    file.Save(path);
  }
  Seed("schedule_last_run", "two-records", ReadAll(path));
}

bool Strings(XdrStream* xdrs, void* value) {
  return xdr_std_stringvector(xdrs, static_cast<std::vector<std::string>*>(value));
}
bool Map(XdrStream* xdrs, void* value) {
  return xdr_std_stringmap(xdrs, static_cast<std::map<std::string, std::string>*>(value));
}

Bytes Reply(RpcMessage message) {
  std::vector<unsigned char> buffer(512);
  XdrStream xdrs;
  xdr_stream_create(&xdrs, buffer.data(), static_cast<int32_t>(buffer.size()));
  if (!xdr_replymsg(&xdrs, &message)) return Bytes();
  uint32_t length = xdrs.x_ops->getPos(&xdrs);
  xdrs.x_ops->setPos(&xdrs, 0);
  xdr_uint32(&xdrs, &length);
  xdr_stream_destroy(&xdrs);
  return Bytes(reinterpret_cast<char*>(buffer.data()), length);
}

void RpcReplies() {
  std::vector<std::string> strings = {"vault-a", "vault-b"};
  std::map<std::string, std::string> map = {{"feature", "1"}, {"limit", "64"}};
  RpcMessage message;
  message.rm_xid = 7;
  message.rm_direction = 1;
  message.rm_reply.rp_acpt.ar_results_proc = Strings;
  message.rm_reply.rp_acpt.ar_results = &strings;
  Seed("rpc_reply", "strings", Bytes(1, '\0') + Reply(message));
  message.rm_reply.rp_acpt.ar_results_proc = Map;
  message.rm_reply.rp_acpt.ar_results = &map;
  Seed("rpc_reply", "map", Bytes(1, '\1') + Reply(message));
  RpcMessage unavailable;
  unavailable.rm_xid = 8;
  unavailable.rm_direction = 1;
  unavailable.rm_reply.rp_acpt.ar_stat = 2;
  unavailable.rm_reply.rp_acpt.ar_vers = {1, 3};
  Seed("rpc_reply", "mismatch", Bytes(1, '\0') + Reply(unavailable));
  RpcMessage denied;
  denied.rm_xid = 9;
  denied.rm_direction = 1;
  denied.rm_reply.rp_stat = 1;
  denied.rm_reply.rp_rjct.rj_stat = 1;
  denied.rm_reply.rp_rjct.rj_why = 5;
  Seed("rpc_reply", "denied", Bytes(1, '\0') + Reply(denied));
}

void HandshakeMessages() {
  auto seed = [](int number, DataBlock& message) {
    std::vector<unsigned char> buffer(static_cast<size_t>(message.getBufferSize()));
    const int length = message.write(buffer.data());
    if (length > 0)
      Seed("handshake_message", "message" + std::to_string(number),
           Bytes(1, static_cast<char>(number - 1)) +
               Bytes(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(length)));
  };
  Message1 m1(nullptr);
  m1.generate("8.60.8791");
  seed(1, m1);
  Message2 m2(nullptr);
  m2.generate("7.10.1234");
  seed(2, m2);
  Message3 m3(nullptr);
  m3.generate("8.60.8791", "10.0.0.1", "ACCOUNT", "user", "password", 2);
  seed(3, m3);
  Message4 m4(nullptr);
  m4.generate();
  seed(4, m4);
  Message5 m5(nullptr);
  m5.generate("greeting");
  seed(5, m5);
  Message6 m6(nullptr);
  m6.generate(3, "Blowfish");
  seed(6, m6);
}

void ProtobufPayloads() {
  patterns::NullTraceWriter trace;
  tavro::ProtobufSerializer serializer(trace);
  auto seed = [](int kind, const std::string& name, const tavro::MessageInterface& payload) {
    Seed("protobuf_payload", name,
         Bytes(1, static_cast<char>(kind)) +
             Bytes(static_cast<const char*>(payload.Data()), static_cast<size_t>(payload.Size())));
  };
  tavro::vsphere::ManageSnapshotRequestMessage snapshot;
  snapshot.type = 1;
  snapshot.requestIdentifier = "R1";
  snapshot.snapshotInfo = tavro::vsphere::VirtualMachineSnapshotInfo{"uuid", "nightly", "snap-1"};
  seed(0, "snapshot", *serializer.Serialize(snapshot));
  tavro::LogUploadRequestMessage log;
  log.container = "Logs";
  log.logName = "job.log";
  log.tags = {"a", "b"};
  log.logOffset = 12;
  log.logContents = "line\n";
  log.creationTime = Time(1, 2);
  seed(1, "log-upload", *serializer.Serialize(log));
  tavro::HostInformationRequestMessage host;
  host.contents = {'x', 'y'};
  seed(2, "host-request", *serializer.Serialize(host));
  tavro::HostInformationResponseMessage answer;
  answer.result = true;
  seed(3, "host-response", *serializer.Serialize(answer));
  tavro::BeginFileUploadRequest upload;
  upload.fileName = "f.bin";
  upload.versionNumber = 2;
  upload.fileSize = 4096;
  seed(4, "begin-upload", *serializer.Serialize(upload));
  tavro::BackupRequest backup;
  backup.operationId = "op-1";
  backup.backupOptions = {'o', 'p', 't'};
  seed(5, "backup-request", *serializer.Serialize(backup));
  tavro::GetStatusRequest status;
  status.operationId = "op-1";
  seed(5, "status-request", *serializer.Serialize(status));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus folder> <source folder>\n", argv[0]);
    return 2;
  }
  corpus = argv[1];
  TaskData(argv[2]);
  SynchSet();
  VCatalogStreamV4 v4;
  Catalog(v4, "catalog_v4");
  VCatalogStreamV5 v5;
  Catalog(v5, "catalog_v5_search");
  RecordFile();
  StoredSecret();
  ScheduleLastRun();
  RpcReplies();
  HandshakeMessages();
  ProtobufPayloads();
  return 0;
}
