#pragma once
// Owning handle of one jansson reference, shared by the JSON writers.
#include <jansson.h>

#include <memory>
#include <new>

namespace patterns {

struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonDeleter>;

// jansson answers null only when it runs out of memory.
inline Json Checked(json_t* value) {
  if (value == nullptr) throw std::bad_alloc();
  return Json(value);
}

}  // namespace patterns
