#include "cipher/agent_settings.h"

#include <openssl/crypto.h>

#include <atomic>

#include "csl/agent_registry.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"

namespace Encryption {

namespace {
RegistryAgentSettingSource g_registry;
std::atomic<AgentSettingSource*> g_source{&g_registry};
}  // namespace

int RegistryAgentSettingSource::ReadText(const std::string& name, std::string& text) {
  VSharedString value;
  const int result = readAgentRegistryString(name, value, "");
  if (result == 1) text.assign(value.c_str());
  return result;
}

AgentSettingSource* SetAgentSettingSource(AgentSettingSource* source) {
  return g_source.exchange(source != nullptr ? source : &g_registry);
}

std::string readCheckedSetting(const char* name, bool (*valid)(const std::string&),
                               const std::string& defaultValue) {
  AgentSettingSource* source = g_source.load();
  std::string text;
  std::string result = defaultValue;
  if (source->ReadText(name, text) == 1) {
    if (valid(text)) {
      result = text;
    } else {
      I18NMessage::Message message(msg::kAgentSettingInvalid, "ENCR", 2,
                                   I18NMessage::Parameter(name));
      I18NMessage::log_if_set(message);
    }
  }
  OPENSSL_cleanse(text.data(), text.size());
  return result;
}

}  // namespace Encryption
