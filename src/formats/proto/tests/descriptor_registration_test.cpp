// The nine schema files as the process that loads libTavro.so sees them in
// the generated descriptor pool.

#include "formats/proto/descriptor_registration.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>

#include "formats/proto/CatalogDocumentIndexEntryData.pb.h"
#include "formats/proto/SafesetMetadata.pb.h"
#include "formats/proto/change_set_data.pb.h"

namespace {

struct SchemaFile {
  const char* name;
  void (*registerFile)();
  const char* package;
  const char* imports;   // space-separated
  const char* messages;  // top-level messages in file order, space-separated
  std::size_t descriptorBytes;
};

const SchemaFile kSchemaFiles[] = {
    {"CatalogDocumentIndexEntryData.proto", registerCatalogDocumentIndexEntryDataDescriptor, "", "",
     "CatalogDocumentIndexEntryData", 335},
    {"CatalogDocumentIndexData.proto", registerCatalogDocumentIndexDataDescriptor, "",
     "CatalogDocumentIndexEntryData.proto", "CatalogDocumentIndexData", 144},
    {"StreamsManifest.proto", registerStreamsManifestDescriptor, "streams_protobuf", "",
     "Stream File Manifest", 209},
    {"SafesetMetadata.proto", registerSafesetMetadataDescriptor, "catalog_protobuf", "",
     "AgentVersion SafesetMetadata", 234},
    {"change_set_header_data.proto", registerChangeSetHeaderDataDescriptor, "quick_file_scan", "",
     "ChangeSetHeaderData", 356},
    {"change_set_data.proto", registerChangeSetDataDescriptor, "quick_file_scan",
     "change_set_header_data.proto", "ChangeData ChangeSetData", 437},
    {"message_data.proto", registerMessageDataDescriptor, "quick_file_scan", "",
     "MessageParamData MessageData", 170},
    {"directory_list.proto", registerDirectoryListDescriptor, "quick_file_scan", "",
     "DirectoryData DirectoryList", 277},
    {"change_index_data.proto", registerChangeIndexDataDescriptor, "quick_file_scan",
     "change_set_header_data.proto", "ChangeIndexData", 304},
};

TEST(SchemaRegistration, EachFileIsInTheGeneratedPoolWithItsExactDescriptor) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const SchemaFile& schema : kSchemaFiles) {
    SCOPED_TRACE(schema.name);
    // Registered at load already: a second and third call change nothing.
    const google::protobuf::FileDescriptor* file = pool->FindFileByName(schema.name);
    ASSERT_NE(file, nullptr);
    schema.registerFile();
    schema.registerFile();
    EXPECT_EQ(pool->FindFileByName(schema.name), file);

    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    EXPECT_EQ(proto.ByteSizeLong(), schema.descriptorBytes);
    EXPECT_EQ(proto.syntax(), "");  // proto2 leaves the field unset
    EXPECT_FALSE(proto.has_options());
    EXPECT_EQ(file->package(), schema.package);

    std::string imports;
    for (int i = 0; i < file->dependency_count(); ++i)
      imports += (i ? " " : "") + file->dependency(i)->name();
    EXPECT_EQ(imports, schema.imports);
    std::string messages;
    for (int i = 0; i < file->message_type_count(); ++i)
      messages += (i ? " " : "") + file->message_type(i)->name();
    EXPECT_EQ(messages, schema.messages);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
  }
}

TEST(SchemaRegistration, OnlyThePersistModeCarriesAnExplicitDefault) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  std::string withDefault;
  for (const SchemaFile& schema : kSchemaFiles) {
    const google::protobuf::FileDescriptor* file = pool->FindFileByName(schema.name);
    ASSERT_NE(file, nullptr);
    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    const auto scan = [&withDefault](const google::protobuf::DescriptorProto& message,
                                     auto& self) -> void {
      for (const auto& field : message.field()) {
        if (field.has_default_value())
          withDefault += message.name() + "." + field.name() + "=" + field.default_value();
        EXPECT_FALSE(field.has_options()) << field.name();
      }
      for (const auto& nested : message.nested_type()) self(nested, self);
    };
    for (const auto& message : proto.message_type()) scan(message, scan);
  }
  EXPECT_EQ(withDefault, "ChangeSetHeaderData.persist_mode=ARCHIVE");
}

TEST(SchemaRegistration, DefaultInstancesReferToTheSubMessagesDefaults) {
  const CatalogDocumentIndexEntryData entry;
  EXPECT_FALSE(entry.has_internal());
  EXPECT_EQ(&entry.internal(), &CatalogDocumentIndexEntryData_Internal::default_instance());
  EXPECT_EQ(&CatalogDocumentIndexEntryData::default_instance().internal(),
            &CatalogDocumentIndexEntryData_Internal::default_instance());

  const catalog_protobuf::SafesetMetadata metadata;
  EXPECT_FALSE(metadata.has_agent_version());
  EXPECT_EQ(metadata.agent_version().build_number(), 0);
  EXPECT_FALSE(metadata.has_agent_version());  // reading does not make it present
  EXPECT_EQ(&metadata.agent_version(), &catalog_protobuf::AgentVersion::default_instance());

  quick_file_scan::ChangeSetData changeSet;
  EXPECT_EQ(&changeSet.header(), &quick_file_scan::ChangeSetHeaderData::default_instance());
  changeSet.mutable_header()->set_id("i");
  EXPECT_TRUE(changeSet.has_header());
  EXPECT_NE(&changeSet.header(), &quick_file_scan::ChangeSetHeaderData::default_instance());
}

}  // namespace
