#pragma once
// Registration of the nine job and catalog schema files in the protobuf
// library's generated descriptor pool.
//
// The generated code of libTavro.so registers every file when the library is
// loaded; these routines let a caller make sure of it without naming the
// generated classes. Each takes effect once (later calls return at once),
// registers the files it imports first, and stops the process with the
// library's fatal version error if the linked runtime does not accept the
// generated code. Safe from any thread.

void registerCatalogDocumentIndexEntryDataDescriptor();
void registerCatalogDocumentIndexDataDescriptor();
void registerStreamsManifestDescriptor();
void registerSafesetMetadataDescriptor();
void registerChangeSetHeaderDataDescriptor();
void registerChangeSetDataDescriptor();
void registerMessageDataDescriptor();
void registerDirectoryListDescriptor();
void registerChangeIndexDataDescriptor();
