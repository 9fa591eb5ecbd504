#include "patterns/lifetime_manager.h"

#include <stdexcept>

#include "patterns/injection_container.h"

namespace patterns {

LifetimeManager::LifetimeManager() {
  // Outside a build (a component made by hand) the owner simply stays empty.
  if (InjectionContext::Current() == nullptr) return;
  OnCreated([this] {
    if (InjectionContext* frame = InjectionContext::Current()) owner_ = frame->CurrentObject();
  });
}

std::shared_ptr<void> LifetimeManager::GetOwner() { return std::shared_ptr<void>(owner_); }

std::weak_ptr<void> LifetimeManager::GetWeakOwner() { return owner_; }

void LifetimeManager::OnCreated(const std::function<void()>& action) {
  InjectionContext* frame = InjectionContext::Current();
  if (frame == nullptr) {
    throw std::logic_error(
        "OnCreated can only be called while the container builds the component.");
  }
  frame->QueueCreationAction(action);
}

}  // namespace patterns
