#pragma once

#include <optional>

#include "csl/v_date_time.h"

namespace patterns {

// File times of a stream, in UTC.
class StreamMetadataInterface {
 public:
  virtual std::optional<isotime> GetCreationTime() = 0;
  virtual isotime GetLastWriteTime() = 0;
  virtual void SetCreationTime(const isotime& time) = 0;
  virtual void SetLastWriteTime(const isotime& time) = 0;

 protected:
  ~StreamMetadataInterface() = default;
};

}  // namespace patterns
