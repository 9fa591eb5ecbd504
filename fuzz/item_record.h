#pragma once
// A record file's record that keeps every item of its line: what the record
// targets load and what their seeds are written with.

#include <memory>
#include <string>

#include "formats/record_file.h"

namespace fuzz {

class ItemRecord : public csl::EventRecord {
 public:
  bool IsValid() const override { return !items_.empty(); }
  std::string Describe() const override { return toString(); }
  std::string GetDateTimeString() const override { return std::string(); }
  int Upload(pelmar_notificationProxy*, int&) override { return 1; }
  bool IsOfType(const std::string&) const override { return true; }
};

class ItemFactory : public csl::RecordFactory {
 public:
  std::shared_ptr<csl::Record> Create(const std::string& line,
                                      const std::string& context) override {
    auto record = std::make_shared<ItemRecord>();
    if (!record->fromString(line, context)) return nullptr;
    return record;
  }
};

}  // namespace fuzz
