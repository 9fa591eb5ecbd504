#pragma once

#include <functional>
#include <memory>

namespace patterns {

// Gives a component references to the container-made holder that owns it.
// Thread-safety: the owner is written once, before the component is handed
// out; afterwards GetOwner and GetWeakOwner may be called from any thread.
class LifetimeManagerInterface {
 public:
  // Strong reference to the owning fixture; throws std::bad_weak_ptr while
  // the owner is still being created or once it is gone.
  virtual std::shared_ptr<void> GetOwner() = 0;
  // Weak reference to the owning fixture; empty until creation completes.
  virtual std::weak_ptr<void> GetWeakOwner() = 0;
  // Queues an action that runs on the building thread once the fixture that
  // is being built is complete. Only legal during a container build.
  virtual void OnCreated(const std::function<void()>& action) = 0;

 protected:
  ~LifetimeManagerInterface() = default;
};

// A fixture member: refers to the fixture in whose construction it was made.
class LifetimeManager : public LifetimeManagerInterface {
 public:
  LifetimeManager();
  LifetimeManager(const LifetimeManager&) = delete;
  LifetimeManager& operator=(const LifetimeManager&) = delete;

  std::shared_ptr<void> GetOwner() override;
  std::weak_ptr<void> GetWeakOwner() override;
  void OnCreated(const std::function<void()>& action) override;

 private:
  std::weak_ptr<void> owner_;
};

}  // namespace patterns
