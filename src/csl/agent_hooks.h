#pragma once
// What the agent utilities read of higher layers (task data, plug-in host,
// system helpers). Those layers install their implementation at start-up;
// until one is installed the utilities see none: an empty task-data stack,
// no task-data values and no plug-in that claims a name.
#include <memory>
#include <string>

namespace csl {

// The job task data: the process-wide stack of task-data layers and the
// standard text of a key.
class TaskDataAccess {
 public:
  virtual ~TaskDataAccess() = default;
  // The text of a task-data key; empty when it has none.
  virtual std::string getStdString(int key) const = 0;
  virtual bool stackEmpty() const = 0;
  // Whether the bottom (first) or top (last) layer is the global task data.
  virtual bool bottomIsGlobal() const = 0;
  virtual bool topIsGlobal() const = 0;
};

// The plug-in host's claim on special object names.
class PluginObjectNames {
 public:
  virtual ~PluginObjectNames() = default;
  // True when a loaded plug-in claims the name; fills root and first component.
  virtual bool isPluginObjectName(const std::string& name, std::string& root,
                                  std::string& firstComponent) const = 0;
};

// The operating-system description of the system helpers (long or short
// form). Until one is installed the kernel's own description (uname) is used.
using OsDescriptionProvider = std::string (*)(bool longForm);

// Install (or, with null, remove) an implementation; thread-safe.
void installTaskDataAccess(std::shared_ptr<const TaskDataAccess> access);
std::shared_ptr<const TaskDataAccess> taskDataAccess();
void installPluginObjectNames(std::shared_ptr<const PluginObjectNames> names);
std::shared_ptr<const PluginObjectNames> pluginObjectNames();
void installOsDescriptionProvider(OsDescriptionProvider provider);
OsDescriptionProvider osDescriptionProvider();

}  // namespace csl
