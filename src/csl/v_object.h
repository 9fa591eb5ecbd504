#pragma once

#include <string>

// Root of the library's value classes (errors, file names, arrays and their
// elements). Carries no data; ordering is by `Compare`, which `VArray::Sort`
// uses.
class VObject {
 public:
  VObject() = default;
  VObject(const VObject&) = default;
  VObject& operator=(const VObject&) = default;
  virtual ~VObject() = default;

  // Negative, 0 or positive as for sorting; the root says "equal".
  virtual int Compare(const VObject* other) const {
    (void)other;
    return 0;
  }
};

// Root of the internationalised message and its parameters: objects that
// have a text form.
class StringContainer {
 public:
  StringContainer() = default;
  StringContainer(const StringContainer&) = default;
  StringContainer& operator=(const StringContainer&) = default;
  virtual ~StringContainer() = default;

  virtual std::string Serialize() const = 0;
};
