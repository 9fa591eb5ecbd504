#include "patterns/injection_container.h"

#include <cxxabi.h>

namespace patterns {
namespace {

thread_local InjectionContext* currentFrame = nullptr;

std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

namespace detail {

void ThrowNotAMember() {
  throw std::logic_error(
      "The Dependency struct can only resolve dependencies when used as a Fixture member.  "
      "Use InjectionContainer::Resolve() to create the object instead.");
}

void ThrowNoFrame() {
  throw std::logic_error("A fixture can only be built inside InjectionContainer::Resolve().");
}

}  // namespace detail

InjectionContext::InjectionContext(InjectionContainer& container)
    : container_(container), parent_(currentFrame) {
  currentFrame = this;
}

InjectionContext::~InjectionContext() { currentFrame = parent_; }

InjectionContext* InjectionContext::Current() noexcept { return currentFrame; }

void InjectionContext::QueueCreationAction(std::function<void()> action) {
  if (!creationActions_) creationActions_ = std::make_unique<std::vector<std::function<void()>>>();
  creationActions_->push_back(std::move(action));
}

bool InjectionContext::Contains(const void* address) const noexcept {
  const char* p = static_cast<const char*>(address);
  return blockStart_ != nullptr && p >= blockStart_ && p < blockEnd_;
}

void InjectionContext::BeginBuild(const std::type_info& fixture) {
  typeUnderConstruction_ = &fixture;
  for (const InjectionContext* frame = parent_; frame != nullptr; frame = frame->parent_) {
    if (frame->typeUnderConstruction_ != nullptr && *frame->typeUnderConstruction_ == fixture) {
      throw std::logic_error("Circular dependency created while resolving type " +
                             ReadableTypeName(fixture));
    }
  }
}

void InjectionContext::RecordBlock(const void* start, std::size_t size) noexcept {
  blockStart_ = static_cast<const char*>(start);
  blockEnd_ = blockStart_ + size;
}

void InjectionContext::Complete(std::shared_ptr<void> object) {
  currentObject_ = std::move(object);
  // Actions queued by actions run in a later pass, after the current batch.
  while (creationActions_ && !creationActions_->empty()) {
    auto batch = std::move(creationActions_);
    for (auto& action : *batch) action();  // an empty one throws bad_function_call
  }
}

InjectionContainer::InjectionContainer() = default;

InjectionContainer::~InjectionContainer() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  const std::type_index listKey(typeid(FinalizerList));
  for (auto found = instances_.find(listKey); found != instances_.end();
       found = instances_.find(listKey)) {
    auto list = std::static_pointer_cast<FinalizerList>(found->second);
    instances_.erase(found);
    lock.unlock();
    for (auto it = list->finalizers.rbegin(); it != list->finalizers.rend(); ++it) {
      try {
        (*it)();
      } catch (...) {
        // Each finalizer is shielded from the others' failures.
      }
    }
    lock.lock();
    list.reset();
  }
  finalizing_ = true;
  // Released outside the mutex: a component's destructor may take a lock of
  // its own that another thread holds while it resolves through the
  // container. The last built goes first, before what it was built from.
  std::vector<std::shared_ptr<void>> doomed;
  doomed.reserve(built_.size());
  for (auto it = built_.rbegin(); it != built_.rend(); ++it) {
    auto found = instances_.find(*it);
    if (found != instances_.end()) doomed.push_back(std::move(found->second));
  }
  std::unordered_map<std::type_index, std::shared_ptr<void>>().swap(instances_);
  built_.clear();
  built_.shrink_to_fit();
  lock.unlock();
  for (auto& instance : doomed) instance.reset();
}

void InjectionContainer::AddFinalizer(std::function<void()> finalizer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (finalizing_) return;  // the passes are over; it could never run
  auto& entry = instances_[std::type_index(typeid(FinalizerList))];
  if (!entry) entry = std::make_shared<FinalizerList>();
  std::static_pointer_cast<FinalizerList>(entry)->finalizers.push_back(std::move(finalizer));
}

void InjectionContainer::ThrowFinalizing() {
  throw std::logic_error("Attempted to create single instance during container finalization.");
}

}  // namespace patterns
