#pragma once
// Task-data settings across the process's task-data layers
// (formats/task_data_layers.h), asked in the order current, the stack's
// current layer, secondary, global: the first layer whose lookup result is
// not zero answers. Results follow the older convention: above 0 found,
// 0 not found, negative failed (which stops the search).
//
// Process-wide and unguarded: the current vault slot, the last key name and
// the last value text. Parameters are read from one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "csl/v_shared_string.h"
#include "vault/conninfo.h"

// Retry keys: the value is normalised and the result is always 1.
inline constexpr int kRetryPeriodKey = 10090;  // + slot
inline constexpr int kRetryDelayKey = 10100;   // + slot

int prs_getstring(int key, VSharedString& value);
int prs_getstdstring(int key, std::string& value);
// Copies at most size - 1 bytes and a terminator.
int prs_getcstring(int key, char* buffer, size_t size);
// Into the stack's current layer, else the secondary, else the global task
// data; -1 when the stack has layers but no current one.
int prs_setstring(int key, const std::string& value);
// The deciphered value of a stored secret.
int prs_getpassword(int key, VSharedString& value);
// The decimal value of the text (0 when not found).
int prs_getint(int key, int32_t& value);
int prs_getnumber(int key, int32_t& value);
// The value, or the default when not found or on a negative result.
bool prs_getbool(int key, bool defaultValue, bool* found);
int prs_getchoicemask(int key, int32_t& mask);
int prs_getchoiceindex(int key, int32_t& index);

// The slot (0-9) of the last prs_conninfo.
int prs_currentVaultSlot();
// The formatted name of the key last looked up in a layer.
std::string prs_lastKeyName();

// Fills the record from the keys of the vault slot named by the
// destination ("Server<digit>:..."); another destination leaves it cleared.
// Throws VI18NError PARS 5152 (a required key is missing, its name as
// parameter) or PARS 4135 (no task loaded, a bad service number, or a text
// longer than its field).
void prs_conninfo(conninfo* info, const char* destination);

// The agent's data folder, ending in '/': the directory resolver's
// "ClientDataDir", else the executable's folder; VI18NError PARS 4372 when
// neither answers. The flag is unused.
std::string& getAgentDirectory(std::string& directory, bool flag = false);
// The first answer, kept for the process.
std::string& getAgentDirectoryCached(std::string& directory);
bool agentFileExists(const std::string& fileName);
// True when HKLM\SYSTEM\Setup "OEMDuplicatorString" starts with the
// appliance marker; a failed read logs VADI 8913 and gives false.
bool isApplianceImage();

namespace prs_testing {
// Forgets the cached agent directory.
void resetAgentDirectoryCache();
}  // namespace prs_testing

// Installs the task-data hook of the lower layers (csl::TaskDataAccess) over
// these getters and the layers' stack state.
void installParameterTaskDataAccess();
