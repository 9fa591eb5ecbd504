#pragma once
// The one view of a protected Hyper-V installation (a stand-alone host or a
// failover cluster) that the coordinator uses, and its records. Every call
// asks WMI afresh; results are independent copies that callers own.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hyperv/virtual_machine_settings.h"
#include "ovccl/string_utils.h"
#include "patterns/enumerator.h"

namespace hyperv {

struct HostMachineInformation {
  std::string dnsHostName;
  std::string address;
  bool isOnline = false;
  std::string name;
  std::string operatingSystem;
  std::vector<std::string> ipV4Addresses;
  std::vector<std::string> ipV6Addresses;

  bool operator==(const HostMachineInformation&) const = default;
};

struct EnvironmentInformation {
  std::string hostName;
  std::string fqdn;
  std::string platform;
  std::string osVersion;
  bool isWorkstation = false;
  bool is64Bit = false;
  std::int32_t suiteMask = 0;

  bool operator==(const EnvironmentInformation&) const = default;
};

struct LessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return ovccl::string::icompare(a, b) < 0;
  }
};
using PathSet = std::set<std::string, LessIgnoringCase>;

struct VirtualHardDisk {
  std::string path;
  std::string diskId;
  std::string virtualMachineId;
  bool persistentReservationsSupported = false;
  std::int32_t type = -1;

  bool operator==(const VirtualHardDisk&) const = default;
};

struct VirtualMachineInformation {
  std::string id;
  std::string name;
  std::string hostName;
  std::string hostAddress;
  PathSet paths;
  std::string guestDnsName;
  std::string guestAddress;
  std::string guestOsName;
  std::string guestOsVersion;
  std::vector<std::string> guestIpV4Addresses;
  std::vector<std::string> guestIpV6Addresses;
  std::int32_t guestAvailability = 2;
  std::uint64_t systemFilesSize = 0;
  std::vector<VirtualHardDisk> virtualHardDisks;
  VirtualMachineSettings configuration;

  bool operator==(const VirtualMachineInformation&) const = default;
};

struct StorageVolume {
  std::string id;
  std::int32_t type = 0;
  std::string name;
  std::string label;
  std::uint64_t capacity = 0;
  std::uint64_t freeSpace = 0;

  bool operator==(const StorageVolume&) const = default;
};

inline constexpr std::int32_t ENVIRONMENT_STANDALONE = 1;
inline constexpr std::int32_t ENVIRONMENT_CLUSTER = 2;

inline constexpr unsigned HOST_NAME = 0x01;
inline constexpr unsigned HOST_ADDRESS = 0x02;
inline constexpr unsigned HOST_DNS_NAME = 0x04;
inline constexpr unsigned HOST_STATE = 0x08;
inline constexpr unsigned HOST_OPERATING_SYSTEM = 0x10;
inline constexpr unsigned HOST_IP_ADDRESSES = 0x20;

inline constexpr unsigned VM_ID = 0x001;
inline constexpr unsigned VM_NAME = 0x002;
// Any of these bits reads a machine's folders, disks and configuration.
inline constexpr unsigned VM_DETAILS_MASK = 0x5FC;
inline constexpr unsigned VM_HIGH_AVAILABILITY = 0x100;
inline constexpr unsigned VM_SYSTEM_FILES_SIZE = 0x400;

inline constexpr unsigned VOLUME_LOCAL = 1;
inline constexpr unsigned VOLUME_CLUSTER_SHARED = 2;

// Errors are VI18NErrors (facilities HYPV and OSTV). No promise about
// concurrent calls on one instance: one operation uses it at a time. Each
// result owns its collection jointly with its clones, so it outlives the
// environment.
class EnvironmentInterface {
 public:
  virtual patterns::EnumeratorPtr<HostMachineInformation> getHosts(unsigned flags) = 0;
  // The name of the machine whose id equals `id` ignoring case; empty when none.
  virtual std::string findVirtualMachine(const std::string& id) = 0;
  // Empty `ids` keeps every machine; otherwise only machines whose id equals
  // one of them exactly.
  virtual patterns::EnumeratorPtr<VirtualMachineInformation> getVirtualMachines(
      unsigned flags, const std::vector<std::string>& ids) = 0;
  virtual EnvironmentInformation getEnvironmentInformation() = 0;
  virtual std::int32_t getEnvironmentType() = 0;
  virtual patterns::EnumeratorPtr<StorageVolume> getStorageVolumes(unsigned flags) = 0;

 protected:
  ~EnvironmentInterface() = default;
};

}  // namespace hyperv
