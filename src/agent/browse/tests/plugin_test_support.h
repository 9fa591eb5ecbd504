#pragma once
// Shared by the plug-in reader and plug-in API helper tests: an agent whose
// global configuration a test holds in memory, pair-list XML for credential
// extension data, a trace recorder, and the scripted plug-in's count of live
// browse objects.
#include <dlfcn.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/testing/fake_agent_info.h"
#include "csl/ov_trace.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "platform/configured_folder.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace browse_plugin_test {

// Plug-in slot 0 of the global configuration names the plug-in's code.
constexpr int kPluginSlotCodeKey = 13110;

class MemoryAgentInfo : public vorm::config_testing::FakeAgentInfo {
 public:
  explicit MemoryAgentInfo(const std::string& folder) : FakeAgentInfo(folder + "/") {
    global.SetValue(kPluginSlotCodeKey, "FAKE_PLUGIN");
  }
  std::unique_ptr<VTaskData> loadGlobalConfiguration() const override {
    return std::make_unique<VTaskData>(global);
  }
  VTaskData global;
};

inline std::string PairListXml(const std::vector<std::pair<std::string, std::string>>& pairs) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  agentdata__PairList list;
  list.soap_default(&context);
  for (const auto& [field, value] : pairs) {
    agentdata__Pair pair;
    pair.soap_default(&context);
    pair.field = field;
    pair.value = value;
    list.entries.push_back(pair);
  }
  std::ostringstream xml;
  agentdata__PairList::writeXml(xml, list);
  return xml.str();
}

inline agentdata__CustomObject PairListObject(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  agentdata__CustomObject object;
  object.xmlObject = PairListXml(pairs);
  return object;
}

// Every trace record while it lives, with the MAIN category on.
class TraceRecorder : public csl::TraceWriter, public csl::TraceFormatter {
 public:
  TraceRecorder() : previous_(csl::TraceCategory::MAIN) {
    csl::traceWriter = this;
    csl::traceFormatter = this;
    csl::TraceCategory::MAIN = true;
  }
  ~TraceRecorder() override {
    csl::TraceCategory::MAIN = previous_;
    csl::traceFormatter = nullptr;
    csl::traceWriter = nullptr;
  }
  std::string Header(const char*, const char* function, int) override {
    return std::string(function) + ": ";
  }
  std::string Closing() override { return "\n"; }
  void Write(const char* text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  bool previous_;
  std::string text_;
};

// The scripted plug-in's count of browse objects alive; -1 when the library
// is not mapped.
inline int LiveBrowses(const std::string& fileName) {
  void* library =
      ::dlopen((platform::ExecutableFolder() + "/" + fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return -1;
  using Count = int (*)();
  auto count = reinterpret_cast<Count>(::dlsym(library, "testPluginLiveBrowses"));
  const int live = count != nullptr ? count() : -1;
  ::dlclose(library);
  return live;
}

}  // namespace browse_plugin_test
