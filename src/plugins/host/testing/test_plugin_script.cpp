#include "plugins/host/testing/test_plugin_script.h"

#include <cstdlib>
#include <fstream>

#include "csl/agent_hooks.h"

namespace plugins_host_testing {

TestPluginScript::TestPluginScript(const std::string& folder, const std::vector<std::string>& lines)
    : recordFile_(folder + "/plugin-calls.txt") {
  const std::string path = folder + "/plugin-script.txt";
  std::ofstream out(path);
  for (const auto& line : lines) out << line << '\n';
  out << "record " << recordFile_ << '\n';
  ::setenv("OSTRAVEL_TEST_PLUGIN_SCRIPT", path.c_str(), 1);
}

TestPluginScript::~TestPluginScript() { ::unsetenv("OSTRAVEL_TEST_PLUGIN_SCRIPT"); }

std::vector<std::string> TestPluginScript::recorded() const {
  std::vector<std::string> lines;
  std::ifstream in(recordFile_);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

ScopedPluginHost::ScopedPluginHost(std::shared_ptr<Plugins::ILogService> log,
                                   std::shared_ptr<Plugins::ICfgService> configuration)
    : host_(std::make_unique<PluginHost>(std::move(log), std::move(configuration))) {
  IPlugins::install(host_.get());
  csl::installPluginObjectNames(makePluginObjectNames(*host_));
}

ScopedPluginHost::~ScopedPluginHost() {
  csl::installPluginObjectNames(nullptr);
  IPlugins::install(nullptr);
}

bool isMapped(const std::string& fileName) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string tail = "/" + fileName;
  while (std::getline(maps, line)) {
    if (line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

}  // namespace plugins_host_testing
