#pragma once

// Systems, virtual machines, live features and upgrades. Converters between
// names and codes; see enumeration_table.h for the rules they share.

#include <cstdint>
#include <string>

namespace vorm {

// The operating system of a system.
struct OsType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The processor architecture reported in the "SystemArchitecture" property list.
struct SystemArchitecture {
  static std::string to_str(const std::int32_t& code);
};

// Whether a cluster node is up.
struct NodeStatus {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Whether a virtual machine's guest system answers.
struct GuestAvailability {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// A local volume or a cluster shared volume.
struct VolumeType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The state of a cluster virtual server.
struct VirtualServerStatus {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Field name of the virtual machine's identifier in the coordinator's job events.
struct VirtualMachineField {
  static std::string to_str(const std::int32_t& code);
};

// The kind of a vCenter inventory object.
struct VCenterObjectType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The connection state of a vCenter host.
struct HostConnectionState {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The restore options that the vSphere plug-in converter attaches to a safeset entry.
struct VSphereRestoreOption {
  static std::string to_str(const std::int32_t& code);
};

// Field names of the parameter pairs of a Hyper-V restore.
struct HyperVRestoreParameter {
  static std::int32_t from_str(std::string text);
};

// The vSphere options of a job (changed-block tracking, application awareness).
struct VSphereJobOption {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The volume image option of a job, read and written by the job configuration.
struct VolumeImageJobOption {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Parameters of a volume image mount (job parameters and mount progress).
struct VolumeImageMountParameter {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Name of the iSCSI job parameter (the list of iSCSI initiators).
struct IscsiParameter {
  static std::int32_t from_str(std::string text);
};

// The features that the console may ask the agent about.
struct LiveFeature {
  static std::int32_t from_str(std::string text);
  static bool is_known(std::string text);
};

// Status of each feature in a GetLiveFeatures answer.
struct LiveFeatureStatus {
  static std::string to_str(const std::int32_t& code);
};

// The kinds of update.
struct UpdateType {
  static std::string to_str(const std::int32_t& code);
};

// What the agent does with an available update.
struct UpdateAction {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The outcome of an automatic upgrade.
struct AutoUpgradeStatus {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The digest of a certificate thumbprint or an install-kit signature. Code 3
// (any other text) has no name: a caller that checks a kit or a certificate
// refuses it.
struct HashAlgorithm {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

}  // namespace vorm
