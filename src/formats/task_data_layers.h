#pragma once
// The process's task-data layers: the current job's task data, a stack of
// job task data with a current position, the secondary task data and the
// global task data ("Global.wyvc"), with the current task name. Readers ask
// the layers in that order (see vault/session/prs.h). Absent layers are null.
//
// The set is replaced as a whole and read as a snapshot; the objects it
// points at are used by one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "formats/task_data.h"

namespace formats {

struct TaskDataLayers {
  std::shared_ptr<VTaskData> current;
  std::vector<std::shared_ptr<VTaskData>> stack;
  // Index into `stack`; -1 when the stack has no current layer.
  int stackPosition = -1;
  std::shared_ptr<VTaskData> secondary;
  std::shared_ptr<VTaskData> global;
  // Set once a task is loaded; empty otherwise.
  std::string taskName;

  // The stack's current layer, or null.
  std::shared_ptr<VTaskData> stackLayer() const;
  bool taskLoaded() const { return !taskName.empty(); }
};

std::shared_ptr<const TaskDataLayers> taskDataLayers();
// Replaces the layers (null: no layers at all).
void setTaskDataLayers(std::shared_ptr<const TaskDataLayers> layers);

// 12 to 15: bit 1 when the stack is empty or its current layer is the first,
// bit 2 when it is empty or its current layer is the last.
int taskDataLayerStackState(const TaskDataLayers* layers);

}  // namespace formats
