#include "hyperv/wmi/method_result.h"

#include <pugixml.hpp>

#include "csl/message_ids.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/plib_error.h"
#include "platform/ascii_case.h"

namespace wmi {

namespace method_result {

constexpr std::int32_t kCompleted = 0;
constexpr std::int32_t kJobStarted = 4096;
constexpr std::int32_t kJobCompleted = 7;

bool JobStillRunning(std::int32_t state) { return state == 2 || state == 3 || state == 4; }

}  // namespace method_result

void CheckMethodResult(const std::string& operation, Namespace nameSpace,
                       const ClassObject& outParameters, const Sleeper& sleep) {
  if (!outParameters.instance())
    patterns::ThrowError(kHypvFacility, msg::kWmiMethodNoOutput, {operation});
  const std::int32_t returnValue = outParameters.GetInt32("ReturnValue");
  if (returnValue == method_result::kCompleted) return;
  if (returnValue != method_result::kJobStarted) {
    patterns::ThrowError(kHypvFacility, msg::kWmiMethodFailed, {operation, returnValue});
  }
  ClassObject job;
  std::int32_t state = 0;
  while (true) {
    job = nameSpace.GetObject(outParameters.GetString("Job"));
    state = job.GetInt32("JobState");
    if (!method_result::JobStillRunning(state)) break;
    sleep(kJobPollInterval);
  }
  // Only a completed job succeeded; terminated, killed and failed jobs fail.
  if (state == method_result::kJobCompleted) return;
  std::string text = GetJobErrorText(nameSpace, job);
  if (text.empty()) text = job.GetString("ErrorDescription");
  patterns::ThrowError(kHypvFacility, msg::kWmiJobFailed, {operation, text});
}

std::string GetJobErrorText(const Namespace& nameSpace, const ClassObject& job) {
  const std::string path = job.GetPath();
  ClassObject out;
  try {
    out = nameSpace.ExecMethod(path, "GetErrorEx", ClassObject());
  } catch (...) {
    // Hosts without the method fall back on the job's error description.
    return std::string();
  }
  if (!out.instance()) return std::string();
  std::string text;
  for (const std::string& error : out.GetStringArray("Errors")) {
    pugi::xml_document document;
    if (!document.load_string(error.c_str())) continue;
    for (const pugi::xpath_node& selected : document.select_nodes("/INSTANCE/PROPERTY/VALUE")) {
      const pugi::xml_node value = selected.node();
      const pugi::xml_attribute name = value.parent().attribute("NAME");
      if (!name || !platform::EqualsIgnoringCase(name.value(), "Message")) continue;
      pugi::xml_node data = value.first_child();
      while (data && data.type() != pugi::node_pcdata && data.type() != pugi::node_cdata)
        data = data.next_sibling();
      text += data ? data.value() : "";
      text += "; ";
    }
  }
  return text;
}

}  // namespace wmi
