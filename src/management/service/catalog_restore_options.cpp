#include "management/service/catalog_restore_options.h"

#include "csl/ov_trace.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"

namespace vorm {

// An existing file is not deleted first: the save replaces it atomically, so
// a failed save keeps it, and the path is never taken as a pattern.
bool CreateVPRForCatalogRestore(const std::string& path, const std::string& password) {
  if (csl::TraceCategory::FILE) {
    csl::OVTrace trace(1);
    trace.Begin(__FILE__, "CreateVPRForCatalogRestore", __LINE__)
        << " vpr_file_name[" << path << "]";
  }
  VTaskData options(path.c_str(), 0);
  options.SetEncryptedValueCString(kTaskKeyEncPassword, password.c_str());
  const bool created = options.SaveToFile(std::string()) > 0;
  if (csl::TraceCategory::FILE) {
    csl::OVTrace trace(1);
    trace.Begin(__FILE__, "CreateVPRForCatalogRestore", __LINE__) << " created[" << created << "]";
  }
  return created;
}

}  // namespace vorm
