#pragma once
// The example set of the property-set file format: every writable kind,
// nested and listed.

#include "patterns/in_memory_property_set.h"

namespace patterns::testing {

inline InMemoryPropertySet ExampleSet() {
  InMemoryPropertySet set;
  WriteInteger(set, "Port", 5444);
  WriteBool(set, "Enabled", true);
  const std::string hosts[] = {"alpha", "beta"};
  set.Set("Hosts", PropertyValue(hosts, 2));
  set.Set("Password", PropertyValue(SecureString("s3cret")));
  WriteInteger(CreateChildPropertySet(set, "Limits"), "Count", 2);
  return set;
}

}  // namespace patterns::testing
