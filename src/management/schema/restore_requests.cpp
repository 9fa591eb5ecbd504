// Hand-written constructors of the live-browse object and the catalogue
// search request; the restore entries use the generated ones.

#include "soapH.h"

namespace restore_request_values {

// The only data source a catalogue search serves; never read from a message.
constexpr hw_int32 kFileSystemDataSource = 1;

}  // namespace restore_request_values

agentdata__BrowseLiveObject::agentdata__BrowseLiveObject()
    : type(0),
      hidden(false),
      selectable(true),
      id(),
      displayName(),
      internalName(),
      size(0),
      objects(),
      customInfo(),
      soap(nullptr) {}

agentdata__catalogSearchRequest::agentdata__catalogSearchRequest()
    : dataSourceType(restore_request_values::kFileSystemDataSource),
      jobIds(),
      safesetDate(),
      searchAllSafesetsWithinDatesRange(false),
      filenamePatterns(),
      job_infos(),
      soap(nullptr) {}
