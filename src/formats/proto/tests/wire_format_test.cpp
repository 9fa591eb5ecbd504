// The schemas on the wire: byte fixtures of the generated classes, read
// again by `protoc --decode` from the committed .proto files and written
// again by python3-protobuf classes generated from the same files.

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cipher/tests/cipher_test_support.h"
#include "formats/proto/CatalogDocumentIndexData.pb.h"
#include "formats/proto/CatalogDocumentIndexEntryData.pb.h"
#include "formats/proto/SafesetMetadata.pb.h"
#include "formats/proto/StreamsManifest.pb.h"
#include "formats/proto/change_index_data.pb.h"
#include "formats/proto/change_set_data.pb.h"
#include "formats/proto/change_set_header_data.pb.h"
#include "formats/proto/directory_list.pb.h"
#include "formats/proto/message_data.pb.h"
#include "ovccl/tests/test_support.h"
#include "patterns/tests/folded_text.h"

namespace {

using google::protobuf::Message;

struct WireCase {
  const char* name;
  const char* file;                                 // schema file that declares the type
  const Message* prototype;                         // the type
  std::function<std::unique_ptr<Message>()> build;  // built through the generated setters...
  const char* input;                                // ...or parsed (partially) from these bytes
  const char* bytes;                                // what the message serialises to
  const char* decoded;  // protoc --decode, whitespace folded; also the text the Python side parses
};

std::unique_ptr<Message> safesetVersion1234() {
  auto metadata = std::make_unique<catalog_protobuf::SafesetMetadata>();
  catalog_protobuf::AgentVersion* version = metadata->mutable_agent_version();
  version->set_major_version(1);
  version->set_minor_version(2);
  version->set_patch_level(3);
  version->set_build_number(4);
  return metadata;
}

std::vector<WireCase> wireCases() {
  std::vector<WireCase> cases = {
      {"safeset metadata 1.2.3.4 without tags", "SafesetMetadata.proto",
       &catalog_protobuf::SafesetMetadata::default_instance(), safesetVersion1234, nullptr,
       "520b5001a00102f00103c00204",
       "agent_version { major_version: 1 minor_version: 2 patch_level: 3 build_number: 4 }"},
      {"safeset tags: empty and duplicates kept in order", "SafesetMetadata.proto",
       &catalog_protobuf::SafesetMetadata::default_instance(),
       [] {
         auto metadata = safesetVersion1234();
         auto* m = static_cast<catalog_protobuf::SafesetMetadata*>(metadata.get());
         m->add_tags("b");
         m->add_tags("");
         m->add_tags("b");
         return metadata;
       },
       nullptr, "520b5001a00102f00103c00204 a2010162 a20100 a2010162",
       "agent_version { major_version: 1 minor_version: 2 patch_level: 3 build_number: 4 } "
       "tags: \"b\" tags: \"\" tags: \"b\""},
      {"negative version number takes ten bytes", "SafesetMetadata.proto",
       &catalog_protobuf::AgentVersion::default_instance(),
       [] {
         auto version = std::make_unique<catalog_protobuf::AgentVersion>();
         version->set_major_version(-1);
         return version;
       },
       nullptr, "50ffffffffffffffffff01", "major_version: -1"},
      {"version number under field 1 is unknown", "SafesetMetadata.proto",
       &catalog_protobuf::AgentVersion::default_instance(), nullptr, "0807", "0807", "1: 7"},
      {"SNAPSHOT is written after path", "change_set_header_data.proto",
       &quick_file_scan::ChangeSetHeaderData::default_instance(),
       [] {
         auto header = std::make_unique<quick_file_scan::ChangeSetHeaderData>();
         header->set_persist_mode(quick_file_scan::ChangeSetHeaderData::SNAPSHOT);
         header->set_path("p");
         header->set_volume("v");
         header->set_id("i");
         return header;
       },
       nullptr, "0a0169120176 3a0170 4001",
       "id: \"i\" volume: \"v\" path: \"p\" persist_mode: SNAPSHOT"},
      {"persist_mode 2 is kept as unknown field 8", "change_set_header_data.proto",
       &quick_file_scan::ChangeSetHeaderData::default_instance(), nullptr, "0a0169 4002 120176",
       "0a0169120176 4002", "id: \"i\" volume: \"v\" 8: 2"},
      {"complete change set", "change_set_data.proto",
       &quick_file_scan::ChangeSetData::default_instance(),
       [] {
         auto set = std::make_unique<quick_file_scan::ChangeSetData>();
         quick_file_scan::ChangeSetHeaderData* header = set->mutable_header();
         header->set_id("i");
         header->set_volume("v");
         header->set_first_change_number(1);
         header->set_last_change_number(2);
         header->set_first_change_timestamp(3);
         header->set_last_change_timestamp(4);
         header->set_path("p");
         header->set_persist_mode(quick_file_scan::ChangeSetHeaderData::SNAPSHOT);
         quick_file_scan::ChangeData* change = set->add_change();
         change->set_reference_number(5);
         change->set_parent_reference_number(6);
         change->set_name("n");
         change->set_changes(7);
         change->set_closed_changes(8);
         change->set_first_change_timestamp(9);
         change->set_last_change_timestamp(10);
         change->set_file_attributes(11);
         change->set_tally(12);
         set->set_checksum(13);
         return set;
       },
       nullptr,
       "0a13 0a0169 120176 1801 2002 2803 3004 3a0170 4001"
       "1213 0805 1006 1a016e 2007 2808 3009 380a 400b 480c"
       "180d",
       "header { id: \"i\" volume: \"v\" first_change_number: 1 last_change_number: 2 "
       "first_change_timestamp: 3 "
       "last_change_timestamp: 4 path: \"p\" persist_mode: SNAPSHOT } change { reference_number: 5 "
       "parent_reference_number: 6 name: \"n\" changes: 7 closed_changes: 8 "
       "first_change_timestamp: 9 "
       "last_change_timestamp: 10 file_attributes: 11 tally: 12 } checksum: 13"},
      {"negative change timestamp is signed in a change", "change_set_data.proto",
       &quick_file_scan::ChangeData::default_instance(),
       [] {
         auto change = std::make_unique<quick_file_scan::ChangeData>();
         change->set_reference_number(1);
         change->set_parent_reference_number(2);
         change->set_name("n");
         change->set_first_change_timestamp(-1);
         return change;
       },
       nullptr, "0801 1002 1a016e 30ffffffffffffffffff01",
       "reference_number: 1 parent_reference_number: 2 name: \"n\" first_change_timestamp: -1"},
      {"complete change index; field 6 stays unknown", "change_index_data.proto",
       &quick_file_scan::ChangeIndexData::default_instance(), nullptr,
       "3201 78 0a0176 1001 1802 20ffffffffffffffffff01 2804 3a06 0a0169 120176 4005",
       "0a0176 1001 1802 20ffffffffffffffffff01 2804 3a06 0a0169 120176 4005 320178",
       "volume: \"v\" first_change_number: 1 last_change_number: 2 first_change_timestamp: -1 "
       "last_change_timestamp: 4 change_set { id: \"i\" volume: \"v\" } checksum: 5 6: \"x\""},
      {"complete directory list", "directory_list.proto",
       &quick_file_scan::DirectoryList::default_instance(),
       [] {
         auto list = std::make_unique<quick_file_scan::DirectoryList>();
         list->set_volume("v");
         list->set_last_change_number(1);
         quick_file_scan::DirectoryData* directory = list->add_directory();
         directory->set_reference_number(2);
         directory->set_parent_reference_number(3);
         directory->set_name("d");
         directory->set_deleted(true);
         list->set_checksum(4);
         return list;
       },
       nullptr, "0a0176 1001 1a09 0802 1003 1a0164 2001 2004",
       "volume: \"v\" last_change_number: 1 directory { reference_number: 2 "
       "parent_reference_number: 3 name: \"d\" "
       "deleted: true } checksum: 4"},
      {"deleted from varint 2 is written as 1", "directory_list.proto",
       &quick_file_scan::DirectoryData::default_instance(), nullptr, "0801 1002 1a016e 2002",
       "0801 1002 1a016e 2001",
       "reference_number: 1 parent_reference_number: 2 name: \"n\" deleted: true"},
      {"message parameters", "message_data.proto",
       &quick_file_scan::MessageData::default_instance(),
       [] {
         auto data = std::make_unique<quick_file_scan::MessageData>();
         quick_file_scan::MessageParamData* first = data->add_params();
         first->set_name("n");
         first->set_value("v");
         data->add_params()->set_name("m");
         data->set_checksum(1);
         return data;
       },
       nullptr, "0a06 0a016e 120176 0a03 0a016d 1001",
       "params { name: \"n\" value: \"v\" } params { name: \"m\" } checksum: 1"},
      {"empty message data", "message_data.proto",
       &quick_file_scan::MessageData::default_instance(),
       [] { return std::make_unique<quick_file_scan::MessageData>(); }, nullptr, "", ""},
      {"negative stream type and length take ten bytes", "StreamsManifest.proto",
       &streams_protobuf::Stream::default_instance(),
       [] {
         auto stream = std::make_unique<streams_protobuf::Stream>();
         stream->set_name("s");
         stream->set_type(-1);
         stream->set_length(-2);
         return stream;
       },
       nullptr, "0a0173 10ffffffffffffffffff01 18feffffffffffffffff01",
       "name: \"s\" type: -1 length: -2"},
      {"stream fields written in number order", "StreamsManifest.proto",
       &streams_protobuf::Stream::default_instance(), nullptr, "1005 0a0173 1807",
       "0a0173 1005 1807", "name: \"s\" type: 5 length: 7"},
      {"manifest keeps files and streams in order", "StreamsManifest.proto",
       &streams_protobuf::Manifest::default_instance(),
       [] {
         auto manifest = std::make_unique<streams_protobuf::Manifest>();
         streams_protobuf::File* file = manifest->add_file();
         file->set_name("f");
         for (const char* name : {"t", "s"}) {
           streams_protobuf::Stream* stream = file->add_stream();
           stream->set_name(name);
           stream->set_type(1);
           stream->set_length(2);
         }
         manifest->add_file()->set_name("g");
         return manifest;
       },
       nullptr, "0a15 0a0166 1207 0a0174 1001 1802 1207 0a0173 1001 1802 0a03 0a0167",
       "file { name: \"f\" stream { name: \"t\" type: 1 length: 2 } stream { name: \"s\" type: 1 "
       "length: 2 } } "
       "file { name: \"g\" }"},
      {"document index keeps info in order, duplicates included", "CatalogDocumentIndexData.proto",
       &CatalogDocumentIndexData::default_instance(),
       [] {
         auto index = std::make_unique<CatalogDocumentIndexData>();
         CatalogDocumentIndexEntryData* entry = index->add_entry();
         entry->set_name("n");
         entry->set_owner("o");
         for (const char* key : {"b", "a", "b"}) {
           CatalogDocumentIndexEntryData_Info* info = entry->add_info();
           info->set_key(key);
           info->set_value("1");
         }
         CatalogDocumentIndexEntryData_Internal* internal = entry->mutable_internal();
         internal->set_check_sum(1);
         internal->set_document_id_marker_offset(2);
         internal->set_document_size(3);
         return index;
       },
       nullptr,
       "0a26 0a016e 12016f 1a06 0a0162 120131 1a06 0a0161 120131 1a06 0a0162 120131 2206 0801 1002 "
       "1803",
       "entry { name: \"n\" owner: \"o\" info { key: \"b\" value: \"1\" } info { key: \"a\" value: "
       "\"1\" } "
       "info { key: \"b\" value: \"1\" } internal { check_sum: 1 document_id_marker_offset: 2 "
       "document_size: 3 } }"},
      {"unknown field 5 of an entry comes back after internal",
       "CatalogDocumentIndexEntryData.proto", &CatalogDocumentIndexEntryData::default_instance(),
       nullptr, "2807 0a016e 2206 0801 1002 1803", "0a016e 2206 0801 1002 1803 2807",
       "name: \"n\" internal { check_sum: 1 document_id_marker_offset: 2 document_size: 3 } 5: 7"},
      {"empty document index", "CatalogDocumentIndexData.proto",
       &CatalogDocumentIndexData::default_instance(),
       [] { return std::make_unique<CatalogDocumentIndexData>(); }, nullptr, "", ""},
  };
  return cases;
}

std::string squeezed(const char* hex) {
  std::string out;
  for (const char* p = hex; *p; ++p) {
    if (*p != ' ') out += *p;
  }
  return out;
}

std::unique_ptr<Message> messageOf(const WireCase& c) {
  if (c.build) return c.build();
  std::unique_ptr<Message> message(c.prototype->New());
  const auto bytes = cipher_test::fromHex(squeezed(c.input));
  EXPECT_TRUE(message->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())));
  return message;
}

TEST(WireFormat, GeneratedClassesWriteTheFixtures) {
  for (const WireCase& c : wireCases()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Message> message = messageOf(c);
    ASSERT_EQ(message->GetDescriptor(), c.prototype->GetDescriptor());
    const std::string written = message->SerializePartialAsString();
    EXPECT_EQ(cipher_test::hex(written), squeezed(c.bytes));
    // What we write reads back to the same bytes.
    std::unique_ptr<Message> again(c.prototype->New());
    ASSERT_TRUE(again->ParsePartialFromString(written));
    EXPECT_EQ(again->SerializePartialAsString(), written);
  }
}

TEST(WireFormat, ProtocDecodesWhatWeWriteWithTheCommittedSchemas) {
  ovccl_test::TempFolder folder;
  for (const WireCase& c : wireCases()) {
    SCOPED_TRACE(c.name);
    const std::string command = std::string(OSTRAVEL_PROTOC) +
                                " --decode=" + c.prototype->GetDescriptor()->full_name() +
                                " -I " OSTRAVEL_FORMATS_PROTO_DIR " " + c.file;
    const ovccl_test::CommandResult result =
        ovccl_test::runCommand(folder, command, messageOf(c)->SerializePartialAsString());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(patterns::testing::Folded(result.output), c.decoded);
  }
}

TEST(WireFormat, PythonClassesFromTheSameSchemasWriteTheSameBytes) {
  ovccl_test::TempFolder folder;
  const std::vector<WireCase> cases = wireCases();
  std::string lines;
  for (const WireCase& c : cases) {
    // Built cases reach Python as text, parsed ones as their input bytes.
    lines += c.prototype->GetDescriptor()->full_name() +
             (c.build ? "\ttext\t" + std::string(c.decoded) : "\tbytes\t" + squeezed(c.input)) +
             "\n";
  }
  ovccl_test::writeFile((folder / "cases"), lines);
  const ovccl_test::CommandResult result = ovccl_test::runCommand(
      folder,
      "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR "/tests/peers/proto_writer.py " OSTRAVEL_PROTOC
      " " OSTRAVEL_FORMATS_PROTO_DIR " '" +
          folder.path() + "' '" + (folder / "cases") + "'",
      "");
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<std::string> written;
  std::size_t start = 0;
  for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    written.push_back(result.output.substr(start, end - start));
  }
  ASSERT_EQ(written.size(), cases.size()) << result.output;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(written[i], squeezed(cases[i].bytes)) << cases[i].name;
}

}  // namespace
