// Required fields, defaults and enumeration values of the generated classes.

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "formats/proto/CatalogDocumentIndexData.pb.h"
#include "formats/proto/CatalogDocumentIndexEntryData.pb.h"
#include "formats/proto/SafesetMetadata.pb.h"
#include "formats/proto/StreamsManifest.pb.h"
#include "formats/proto/change_index_data.pb.h"
#include "formats/proto/change_set_data.pb.h"
#include "formats/proto/change_set_header_data.pb.h"
#include "formats/proto/directory_list.pb.h"
#include "formats/proto/message_data.pb.h"

namespace {

using google::protobuf::Message;

void completeInternal(CatalogDocumentIndexEntryData* entry) {
  CatalogDocumentIndexEntryData_Internal* internal = entry->mutable_internal();
  internal->set_check_sum(1);
  internal->set_document_id_marker_offset(2);
  internal->set_document_size(3);
}

void completeHeader(quick_file_scan::ChangeSetHeaderData* header) {
  header->set_id("i");
  header->set_volume("v");
}

struct InitialisationCase {
  const char* name;
  std::function<std::unique_ptr<Message>()> build;
  bool initialised;
};

const InitialisationCase kInitialisationCases[] = {
    {"entry without internal",
     [] {
       auto index = std::make_unique<CatalogDocumentIndexData>();
       index->add_entry()->set_name("n");
       return index;
     },
     false},
    {"internal without document_size",
     [] {
       auto index = std::make_unique<CatalogDocumentIndexData>();
       CatalogDocumentIndexEntryData_Internal* internal = index->add_entry()->mutable_internal();
       internal->set_check_sum(1);
       internal->set_document_id_marker_offset(2);
       return index;
     },
     false},
    {"info without value",
     [] {
       auto index = std::make_unique<CatalogDocumentIndexData>();
       CatalogDocumentIndexEntryData* entry = index->add_entry();
       completeInternal(entry);
       entry->add_info()->set_key("k");
       return index;
     },
     false},
    {"entry with only a complete internal",
     [] {
       auto index = std::make_unique<CatalogDocumentIndexData>();
       completeInternal(index->add_entry());
       return index;
     },
     true},
    {"stream without length deep in a manifest",
     [] {
       auto manifest = std::make_unique<streams_protobuf::Manifest>();
       streams_protobuf::File* file = manifest->add_file();
       file->set_name("f");
       streams_protobuf::Stream* stream = file->add_stream();
       stream->set_name("s");
       stream->set_type(1);
       return manifest;
     },
     false},
    {"file with a name and no streams",
     [] {
       auto file = std::make_unique<streams_protobuf::File>();
       file->set_name("f");
       return file;
     },
     true},
    {"agent version without build_number",
     [] {
       auto metadata = std::make_unique<catalog_protobuf::SafesetMetadata>();
       catalog_protobuf::AgentVersion* version = metadata->mutable_agent_version();
       version->set_major_version(1);
       version->set_minor_version(2);
       version->set_patch_level(3);
       return metadata;
     },
     false},
    {"safeset metadata without agent_version",
     [] {
       auto metadata = std::make_unique<catalog_protobuf::SafesetMetadata>();
       metadata->add_tags("t");
       return metadata;
     },
     false},
    {"change set without header", [] { return std::make_unique<quick_file_scan::ChangeSetData>(); },
     false},
    {"change set whose header lacks volume",
     [] {
       auto set = std::make_unique<quick_file_scan::ChangeSetData>();
       set->mutable_header()->set_id("i");
       return set;
     },
     false},
    {"change set with a complete header and no changes",
     [] {
       auto set = std::make_unique<quick_file_scan::ChangeSetData>();
       completeHeader(set->mutable_header());
       return set;
     },
     true},
    {"change without name",
     [] {
       auto set = std::make_unique<quick_file_scan::ChangeSetData>();
       completeHeader(set->mutable_header());
       quick_file_scan::ChangeData* change = set->add_change();
       change->set_reference_number(1);
       change->set_parent_reference_number(2);
       return set;
     },
     false},
    {"parameter with a name and no value",
     [] {
       auto data = std::make_unique<quick_file_scan::MessageData>();
       data->add_params()->set_name("n");
       return data;
     },
     true},
    {"parameter without name",
     [] {
       auto data = std::make_unique<quick_file_scan::MessageData>();
       data->add_params()->set_value("v");
       return data;
     },
     false},
    {"empty message data", [] { return std::make_unique<quick_file_scan::MessageData>(); }, true},
    {"empty directory list", [] { return std::make_unique<quick_file_scan::DirectoryList>(); },
     false},
    {"directory without parent_reference_number",
     [] {
       auto list = std::make_unique<quick_file_scan::DirectoryList>();
       list->set_volume("v");
       quick_file_scan::DirectoryData* directory = list->add_directory();
       directory->set_reference_number(1);
       directory->set_name("d");
       return list;
     },
     false},
    {"change index without volume",
     [] { return std::make_unique<quick_file_scan::ChangeIndexData>(); }, false},
    {"change index whose change set lacks id",
     [] {
       auto index = std::make_unique<quick_file_scan::ChangeIndexData>();
       index->set_volume("v");
       index->add_change_set()->set_volume("v");
       return index;
     },
     false},
};

TEST(MessageRules, InitialisationDecidesFullParsesButNotPartialOnes) {
  for (const InitialisationCase& c : kInitialisationCases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Message> message = c.build();
    EXPECT_EQ(message->IsInitialized(), c.initialised);
    // Serialising does not test initialisation: what is held is written.
    const std::string bytes = message->SerializePartialAsString();
    std::unique_ptr<Message> full(message->New());
    EXPECT_EQ(full->ParseFromString(bytes), c.initialised);
    std::unique_ptr<Message> partial(message->New());
    ASSERT_TRUE(partial->ParsePartialFromString(bytes));
    EXPECT_EQ(partial->IsInitialized(), c.initialised);
    EXPECT_EQ(partial->SerializePartialAsString(), bytes);
  }
}

TEST(MessageRules, AbsentOptionalFieldsReadTheirDefaults) {
  CatalogDocumentIndexEntryData entry;
  completeInternal(&entry);
  EXPECT_TRUE(entry.IsInitialized());
  EXPECT_FALSE(entry.has_name());
  EXPECT_FALSE(entry.has_owner());
  EXPECT_EQ(entry.name(), "");
  EXPECT_EQ(entry.owner(), "");

  quick_file_scan::MessageParamData parameter;
  parameter.set_name("n");
  EXPECT_FALSE(parameter.has_value());
  EXPECT_EQ(parameter.value(), "");

  const quick_file_scan::DirectoryData directory;
  EXPECT_FALSE(directory.deleted());
  const quick_file_scan::ChangeData change;
  EXPECT_EQ(change.tally(), 0u);
  EXPECT_EQ(change.last_change_timestamp(), 0);
}

TEST(MessageRules, PersistModeKnowsOnlyArchiveAndSnapshot) {
  quick_file_scan::ChangeSetHeaderData header;
  EXPECT_EQ(header.persist_mode(), quick_file_scan::ChangeSetHeaderData::ARCHIVE);
  EXPECT_FALSE(header.has_persist_mode());
  EXPECT_TRUE(quick_file_scan::ChangeSetHeaderData::PersistMode_IsValid(0));
  EXPECT_TRUE(quick_file_scan::ChangeSetHeaderData::PersistMode_IsValid(1));
  EXPECT_FALSE(quick_file_scan::ChangeSetHeaderData::PersistMode_IsValid(2));

  // Field 8 with the value 2: the parse succeeds, the field stays absent and
  // the value is held among the unknown fields.
  ASSERT_TRUE(header.ParseFromString(std::string("\x0a\x01i\x12\x01v\x40\x02", 8)));
  EXPECT_FALSE(header.has_persist_mode());
  EXPECT_EQ(header.persist_mode(), quick_file_scan::ChangeSetHeaderData::ARCHIVE);
  const google::protobuf::UnknownFieldSet& unknown =
      header.GetReflection()->GetUnknownFields(header);
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 8);
  EXPECT_EQ(unknown.field(0).varint(), 2u);
}

TEST(MessageRules, ChangeTimestampsAreSignedExceptInTheHeader) {
  // The same ten-byte varint of -1 under each message's first_change_timestamp.
  const std::string minusOne("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10);
  quick_file_scan::ChangeData change;
  ASSERT_TRUE(change.ParsePartialFromString("\x30" + minusOne));
  EXPECT_EQ(change.first_change_timestamp(), -1);
  quick_file_scan::ChangeIndexData index;
  ASSERT_TRUE(index.ParsePartialFromString("\x20" + minusOne));
  EXPECT_EQ(index.first_change_timestamp(), -1);
  quick_file_scan::ChangeSetHeaderData header;
  ASSERT_TRUE(header.ParsePartialFromString("\x28" + minusOne));
  EXPECT_EQ(header.first_change_timestamp(), std::numeric_limits<std::uint64_t>::max());
}

TEST(MessageRules, BytesThatAreNoEncodingDoNotParse) {
  const std::string truncated("\x52\x0b\x50\x01", 4);  // agent_version says 11 bytes, 2 follow
  catalog_protobuf::SafesetMetadata metadata;
  EXPECT_FALSE(metadata.ParsePartialFromString(truncated));
  CatalogDocumentIndexData empty;
  EXPECT_TRUE(empty.ParseFromString(""));
  EXPECT_EQ(empty.entry_size(), 0);
}

}  // namespace
