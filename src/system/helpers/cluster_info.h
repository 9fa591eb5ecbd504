#pragma once
// The virtual servers of a failover cluster and the disk volume information
// of its physical-disk resources, read through the process-wide ClusApi and
// Resutils binders. A machine outside a cluster has no virtual servers.
// Nothing is kept between calls; any thread may call.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PARTITION_INFO {
  std::string driveLetter;
  uint64_t length = 0;  // older property format only
  uint32_t type = 0;    // older property format only
};

// One virtual server. Copies share the two name holders.
struct VS_INFO {
  virtual ~VS_INFO() = default;
  std::string vsName;
  std::string ipAddress;
  // From the owning group: 0 unknown, 1 failed, 2 pending, 3 online, 4
  // partially online, 5 offline.
  int32_t state = 0;
  std::shared_ptr<const std::string> ownerGroupName;
  std::shared_ptr<const std::string> ownerNodeName;
  std::vector<PARTITION_INFO> partitions;
};

// Records of one collection.
struct RESOURCE_INFO {
  virtual ~RESOURCE_INFO() = default;
  std::string dispName;
  int kind = 0;  // 0 network name, 1 IP address, 2 physical disk
};
struct VS_NAME_INFO : RESOURCE_INFO {
  std::string vsName;
  std::vector<std::string> dependencies;
};
struct IP_INFO : RESOURCE_INFO {
  std::string ipAddress;
};
struct DISK_INFO : RESOURCE_INFO {
  std::vector<PARTITION_INFO> partitions;
};
struct GROUP_INFO {
  std::string dispName;
  std::vector<std::string> resources;
  int state = -1;  // 0 online, 1 offline, 2 failed, 3 partially online, 4 pending
  std::string ownerNode;
};

using ResourceRecords = std::vector<std::unique_ptr<RESOURCE_INFO>>;

// Fills out with the selected virtual servers: all for an empty selector,
// the one whose address list holds a dotted selector, or the one named by
// another selector (letter case ignored). Raises VI18NError (facility CLUS).
void getVsInfo(const std::string& selector, std::vector<VS_INFO>& out);
void addVsInfo(const VS_NAME_INFO& record, const std::vector<std::string>& addresses,
               ResourceRecords& disks, std::vector<GROUP_INFO>& groups, std::vector<VS_INFO>& out);
// Exactly three '.' characters.
bool isDottedAddress(const std::string& text);

namespace clustDb {
using Handle = void*;
Handle openCluster();
// Type 4 (resources of the kind) or 8 (groups, into groups).
void getClusterObject(uint32_t type, ResourceRecords* records, int kind,
                      std::vector<GROUP_INFO>* groups = nullptr);
void getClusterResource(Handle cluster, const std::string& name, int kind,
                        ResourceRecords& records);
void getGroupResource(Handle group, std::vector<std::string>& names);
void getResourceDependents(Handle resource, std::vector<std::string>& names);
}  // namespace clustDb

// Parses a disk property into the record's partitions; the variant follows
// the OS version code. CLUS 8028 when the property is shorter than its
// variant's minimum.
void createDiskVolumeInfo(int osVersionCode, const std::string& propertyName,
                          const uint8_t* property, uint32_t size, const std::string& resourceName,
                          DISK_INFO& disk);
