#include "formats/task_data_layers.h"

#include <mutex>

namespace formats {

namespace task_data_layers {
std::mutex g_layersLock;
std::shared_ptr<const TaskDataLayers> g_layers;
}  // namespace task_data_layers

std::shared_ptr<VTaskData> TaskDataLayers::stackLayer() const {
  if (stackPosition < 0 || static_cast<size_t>(stackPosition) >= stack.size()) return nullptr;
  return stack[static_cast<size_t>(stackPosition)];
}

std::shared_ptr<const TaskDataLayers> taskDataLayers() {
  std::lock_guard<std::mutex> lock(task_data_layers::g_layersLock);
  return task_data_layers::g_layers;
}

void setTaskDataLayers(std::shared_ptr<const TaskDataLayers> layers) {
  std::lock_guard<std::mutex> lock(task_data_layers::g_layersLock);
  task_data_layers::g_layers = std::move(layers);
}

int taskDataLayerStackState(const TaskDataLayers* layers) {
  const bool empty = layers == nullptr || layers->stack.empty();
  const int last = empty ? 0 : static_cast<int>(layers->stack.size()) - 1;
  int state = 12;
  if (empty || layers->stackPosition <= 0) state |= 1;
  if (empty || layers->stackPosition >= last) state |= 2;
  return state;
}

}  // namespace formats
