#pragma once
// Keeps secure strings only in protected form in the text: protected for the
// machine, then base-64. A secret that cannot be restored is logged as a
// warning and read as NullValue, so the rest of the set still loads; that
// value keeps the stored form, and writing it back stores it unchanged, so
// a file read under another machine key loses none of its secrets. Read
// from a named file, the warning names it, once per file in the process.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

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
  // For one settings file (its path): the first secret that cannot be
  // restored is logged once, naming the file, and later ones are not (the
  // key does not change while the process runs).
  SecurePropertySetSerializationStrategy(OutStreamFilterFactory protecting,
                                         OutStreamFilterFactory unprotecting,
                                         XLogWriterInterface& log, std::string settingsFile)
      : protecting_(std::move(protecting)),
        unprotecting_(std::move(unprotecting)),
        log_(log),
        settingsFile_(std::move(settingsFile)) {}

  bool OnSerialize(const std::string& name, PropertyValue& value) override;
  bool OnDeserialize(const std::string& source, const std::string& name,
                     PropertyValue& value) override;

 private:
  OutStreamFilterFactory protecting_;
  OutStreamFilterFactory unprotecting_;
  XLogWriterInterface& log_;
  std::string settingsFile_;
  std::atomic<bool> reported_{false};
};

}  // namespace patterns
