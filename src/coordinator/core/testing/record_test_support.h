#pragma once
// Property sets from JSON text and back, for the record tests.

#include <memory>
#include <string>

#include "patterns/in_memory_property_set.h"

namespace agent::coordinator::testing {

std::shared_ptr<patterns::InMemoryPropertySet> FromJson(const std::string& json);
std::string ToJson(const patterns::PropertyReaderInterface& set);

}  // namespace agent::coordinator::testing
