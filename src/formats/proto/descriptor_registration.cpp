#include "formats/proto/descriptor_registration.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>

#include "formats/proto/CatalogDocumentIndexData.pb.h"
#include "formats/proto/CatalogDocumentIndexEntryData.pb.h"
#include "formats/proto/SafesetMetadata.pb.h"
#include "formats/proto/StreamsManifest.pb.h"
#include "formats/proto/change_index_data.pb.h"
#include "formats/proto/change_set_data.pb.h"
#include "formats/proto/change_set_header_data.pb.h"
#include "formats/proto/directory_list.pb.h"
#include "formats/proto/message_data.pb.h"

namespace descriptor_registration {

// Asking the generated code for a message's descriptor puts its file (and
// the files it imports) into the generated pool; the function-local statics
// below make each routine's work happen once.
template <typename Message>
bool ensureFileOf() {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  return Message::descriptor() != nullptr;
}

}  // namespace descriptor_registration

void registerCatalogDocumentIndexEntryDataDescriptor() {
  static const bool done = descriptor_registration::ensureFileOf<CatalogDocumentIndexEntryData>();
  (void)done;
}

void registerCatalogDocumentIndexDataDescriptor() {
  static const bool done = [] {
    registerCatalogDocumentIndexEntryDataDescriptor();
    return descriptor_registration::ensureFileOf<CatalogDocumentIndexData>();
  }();
  (void)done;
}

void registerStreamsManifestDescriptor() {
  static const bool done = descriptor_registration::ensureFileOf<streams_protobuf::Stream>();
  (void)done;
}

void registerSafesetMetadataDescriptor() {
  static const bool done = descriptor_registration::ensureFileOf<catalog_protobuf::AgentVersion>();
  (void)done;
}

void registerChangeSetHeaderDataDescriptor() {
  static const bool done =
      descriptor_registration::ensureFileOf<quick_file_scan::ChangeSetHeaderData>();
  (void)done;
}

void registerChangeSetDataDescriptor() {
  static const bool done = [] {
    registerChangeSetHeaderDataDescriptor();
    return descriptor_registration::ensureFileOf<quick_file_scan::ChangeData>();
  }();
  (void)done;
}

void registerMessageDataDescriptor() {
  static const bool done =
      descriptor_registration::ensureFileOf<quick_file_scan::MessageParamData>();
  (void)done;
}

void registerDirectoryListDescriptor() {
  static const bool done = descriptor_registration::ensureFileOf<quick_file_scan::DirectoryData>();
  (void)done;
}

void registerChangeIndexDataDescriptor() {
  static const bool done = [] {
    registerChangeSetHeaderDataDescriptor();
    return descriptor_registration::ensureFileOf<quick_file_scan::ChangeIndexData>();
  }();
  (void)done;
}
