#pragma once
// Scripts the test plug-in ("WyvFakePlg.dll", "WyvVolImgPlg.dll") and
// installs a plug-in host for a test's duration.
#include <memory>
#include <string>
#include <vector>

#include "plugins/host/plugin_host.h"

namespace plugins_host_testing {

// Writes the script (and a record file beside it) into `folder` and points
// the test plug-in at it; the plug-in reads it when it is loaded.
class TestPluginScript {
 public:
  TestPluginScript(const std::string& folder, const std::vector<std::string>& lines);
  ~TestPluginScript();
  TestPluginScript(const TestPluginScript&) = delete;
  TestPluginScript& operator=(const TestPluginScript&) = delete;

  // The calls the plug-in recorded so far, one a line.
  std::vector<std::string> recorded() const;
  const std::string& recordFile() const { return recordFile_; }

 private:
  std::string recordFile_;
};

// A host behind IPlugins::instance and csl's plug-in object names until the
// scope ends (then the previous registry is back).
class ScopedPluginHost {
 public:
  explicit ScopedPluginHost(std::shared_ptr<Plugins::ILogService> log = nullptr,
                            std::shared_ptr<Plugins::ICfgService> configuration = nullptr);
  ~ScopedPluginHost();
  ScopedPluginHost(const ScopedPluginHost&) = delete;
  ScopedPluginHost& operator=(const ScopedPluginHost&) = delete;

  PluginHost& host() { return *host_; }

 private:
  std::unique_ptr<PluginHost> host_;
};

// Whether a library of that file name is mapped into this process.
bool isMapped(const std::string& fileName);

}  // namespace plugins_host_testing
