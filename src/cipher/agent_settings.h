#pragma once

#include <string>

namespace Encryption {

// Where the agent's named settings come from (values under the agent's
// registry key). Implementations must accept calls from any thread.
class AgentSettingSource {
 public:
  virtual ~AgentSettingSource() = default;
  // 1: the value was read into `text`; 0: absent; -1: it could not be read
  // (the source reports why).
  virtual int ReadText(const std::string& name, std::string& text) = 0;
};

// The agent's registry key (the registry hives of the platform layer).
class RegistryAgentSettingSource : public AgentSettingSource {
 public:
  int ReadText(const std::string& name, std::string& text) override;
};

// Installs the process's source (null: the registry again) and returns the
// previous one. The caller keeps it alive while it is installed.
AgentSettingSource* SetAgentSettingSource(AgentSettingSource* source);

// Reads a text setting. Absent or unreadable: the default. A value that
// `valid` refuses is logged as "ENCR" 4330 with the setting's name only
// (settings read here may be secrets) and the default is used.
std::string readCheckedSetting(const char* name, bool (*valid)(const std::string&),
                               const std::string& defaultValue);

}  // namespace Encryption
