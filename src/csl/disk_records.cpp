#include "csl/disk_records.h"

namespace csl {

void initFileEntryInfo(FileEntryInfo& entry) {
  entry.attributes = 0;
  entry.creatorNameSpace = 0;
  entry.dataStreamSize = 0;
  entry.totalStreamSize = 0;
  entry.shortField = 0;
  entry.byteField = 0;
  for (isotime* t :
       {&entry.accessTime, &entry.secondTime, &entry.creationTime, &entry.modifiedTime})
    *t = isotime{};
  entry.filled = 0;
  entry.streams.clear();
  entry.names.clear();
  clearFileEntryExtra(entry.nameRecord);
  for (uint64_t& counter : entry.counters) counter = 0;
  entry.identifier = ~uint64_t{0};
}

void clearFileEntryExtra(FileEntryName& name) {
  name.nameSpace = 0;
  name.nameFlags = 0;
  name.name.clear();
  name.shortName.clear();
  name.flag = 0;
}

}  // namespace csl
