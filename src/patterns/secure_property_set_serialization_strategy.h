#pragma once
// Keeps secure strings only in protected form in the text: protected for the
// machine, then base-64. A secret that cannot be restored is logged as a
// warning and read as NullValue, so the rest of the set still loads.

#include <functional>
#include <memory>

#include "patterns/json_property_set_serializer.h"
#include "patterns/stream_interface.h"

namespace patterns {

class XLogWriterInterface;

// Builds a filter stream that writes into the given target.
using OutStreamFilterFactory =
    std::function<std::shared_ptr<OutStreamInterface>(OutStreamInterface& target)>;

class SecurePropertySetSerializationStrategy : public PropertySetSerializationStrategyInterface {
 public:
  // The log writer is not owned and must outlive the strategy.
  SecurePropertySetSerializationStrategy(OutStreamFilterFactory protecting,
                                         OutStreamFilterFactory unprotecting,
                                         XLogWriterInterface& log)
      : protecting_(std::move(protecting)), unprotecting_(std::move(unprotecting)), log_(log) {}

  bool OnSerialize(const std::string& name, PropertyValue& value) override;
  bool OnDeserialize(const std::string& name, PropertyValue& value) override;

 private:
  OutStreamFilterFactory protecting_;
  OutStreamFilterFactory unprotecting_;
  XLogWriterInterface& log_;
};

}  // namespace patterns
