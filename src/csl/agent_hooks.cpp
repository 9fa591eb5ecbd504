#include "csl/agent_hooks.h"

#include <mutex>

namespace csl {

namespace {

struct Hooks {
  std::mutex lock;
  std::shared_ptr<const TaskDataAccess> taskData;
  std::shared_ptr<const PluginObjectNames> plugins;
  OsDescriptionProvider osDescription = nullptr;
};

Hooks& hooks() {
  static Hooks instance;
  return instance;
}

}  // namespace

void installTaskDataAccess(std::shared_ptr<const TaskDataAccess> access) {
  std::lock_guard<std::mutex> guard(hooks().lock);
  hooks().taskData = std::move(access);
}

std::shared_ptr<const TaskDataAccess> taskDataAccess() {
  std::lock_guard<std::mutex> guard(hooks().lock);
  return hooks().taskData;
}

void installPluginObjectNames(std::shared_ptr<const PluginObjectNames> names) {
  std::lock_guard<std::mutex> guard(hooks().lock);
  hooks().plugins = std::move(names);
}

std::shared_ptr<const PluginObjectNames> pluginObjectNames() {
  std::lock_guard<std::mutex> guard(hooks().lock);
  return hooks().plugins;
}

void installOsDescriptionProvider(OsDescriptionProvider provider) {
  std::lock_guard<std::mutex> guard(hooks().lock);
  hooks().osDescription = provider;
}

OsDescriptionProvider osDescriptionProvider() {
  std::lock_guard<std::mutex> guard(hooks().lock);
  return hooks().osDescription;
}

}  // namespace csl
