#pragma once

#include <string>

namespace patterns {

// A long-running component. Interfaces of the framework have no virtual
// destructor: objects are destroyed through their concrete type.
class ComponentInterface {
 public:
  // Begins the component's work; some components return only after Stop.
  virtual void Start() = 0;
  // Ends the work; safe from another thread than the one in Start.
  virtual void Stop() = 0;

 protected:
  ~ComponentInterface() = default;
};

// Stands in where a component is switched off or not built yet.
class NullComponent : public ComponentInterface {
 public:
  void Start() override {}
  void Stop() override {}
};

class NamedEntityInterface {
 public:
  virtual std::string GetName() = 0;

 protected:
  ~NamedEntityInterface() = default;
};

}  // namespace patterns
