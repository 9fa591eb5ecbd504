#pragma once
// The files that let a redirected vault be reached: the alternate vault
// cache "<vault id>.ALT" in the work directory ("address,port" lines),
// "FallbackAddresses.config" in the client data directory (the further
// addresses a vault answers under, keyed by the address it answered on) and
// each task's "<task>/<task>.binding" (the node the task is bound to, keyed
// by vault address). Every address that a vault supplies passes
// `isUsableVaultAddress` before it is stored or used.
//
// Files are rewritten whole and replaced atomically; concurrent job
// processes may overwrite each other (the last writer wins). An unreadable
// file counts as empty after a log line (RSYN 12622).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ovccl/list_file.h"
#include "vault/lvr/registration_records.h"

inline constexpr int32_t kLvrDefaultPort = 2546;
// The node name field of the connection parameters holds 127 characters.
inline constexpr size_t kLvrAddressMax = 127;

// One alternate vault in text form.
struct AlternatrIvavuInfo {
  std::string address;
  int32_t port = kLvrDefaultPort;

  // "address,port".
  std::string serialize() const;
  // False (record unchanged) for a line without a comma. The port is the
  // leading decimal number after the comma; outside 1..65535 it is 2546.
  bool deserialize(const std::string& entry);
};

// A host name, IPv4 or IPv6 characters (IPv6 optionally in brackets), an
// optional ":port" of 1..65535, at most 127 characters, and none of ",",
// "|", ";", blank, CR or LF.
bool isUsableVaultAddress(const std::string& address);
// The usable addresses in order; each dropped one is logged (RSYN 12620).
std::vector<std::string> usableVaultAddresses(const std::vector<std::string>& addresses);

// Writes one "address,port" CR LF line per pair, in set order, through the
// shared atomic writer. False when it could not be written.
bool writeAltVaultFile(const std::string& path, const AltVaultSet& vaults);
// Adds the file's pairs to `vaults`: reading stops at the first empty line,
// lines without a comma and unusable addresses are skipped. False when the
// file is missing or cannot be read; RSYN 7728 when it was read.
bool readAltVaultFile(const std::string& path, AltVaultSet& vaults);

// "<client data>/FallbackAddresses.config"; empty when the client data
// directory is not known.
std::string fallbackAddressFile();
// "<client data>/<task>/<task>.binding"; empty for an unknown client data
// directory or a task name that is not one plain name.
std::string taskBindingFile(const std::string& taskName);
// The list file's entries; a missing file is empty, an unreadable one too
// (after RSYN 12622).
ovccl::ListMap readListFileOrEmpty(const std::string& path);

// Joins the node name, its fallback addresses and the bound node (moved or
// put first) with ";" into at most 127 characters: items are taken while
// they fit, the first that does not ends the list. Fallback addresses and
// the bound node that are not usable are left out.
std::string joinVaultAddresses(const std::string& nodeName,
                               const std::vector<std::string>& fallbackAddresses,
                               const std::string& boundNode);
