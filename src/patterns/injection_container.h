#pragma once

// Dependency-injection container. A registration is a specialisation of
// patterns::Fixture<T, N>: its constructor is the factory, its members are
// the component and what the component needs, and its lifetime tag base says
// how it is obtained:
//
//   template <> struct Fixture<FooInterface, 0> : SingleInstance {
//     Dependency<BarInterface> bar;           // resolved while building
//     Foo foo{*bar};
//     FooInterface& Instance() { return foo; }  // or derive from FooInterface
//   };
//
// Resolve<T, N>() hands out a shared pointer to the T inside the fixture that
// shares ownership of the fixture's whole holder block.

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace patterns {

class InjectionContainer;

// One specialisation per registration (type T, integer key N).
template <typename T, int N>
struct Fixture;

// Lifetime tags: a fixture derives from exactly one of them.
struct LifetimeBase {};
// One instance per container, built on first resolution and kept.
struct SingleInstance : LifetimeBase {};
// A new instance on every Resolve.
struct PerResolveInstance : LifetimeBase {};
// A new instance on every call of the registration's FactoryMethod.
struct FactoryMethodInstance : LifetimeBase {};
// Built afresh for each owner, never stored or shared by the container.
struct TransientInstance : LifetimeBase {};
// A registration answered by another fixture's component, viewed as T.
template <typename Target>
struct AliasOf : LifetimeBase {
  using AliasTarget = Target;
};

// The standard out-of-memory error with the text callers rely on.
class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// One resolution in progress, on the resolving thread's stack. Frames of a
// thread form a chain through their parents (innermost current).
class InjectionContext {
 public:
  explicit InjectionContext(InjectionContainer& container);
  ~InjectionContext();
  InjectionContext(const InjectionContext&) = delete;
  InjectionContext& operator=(const InjectionContext&) = delete;

  // The calling thread's innermost frame, or null outside any resolution.
  static InjectionContext* Current() noexcept;

  InjectionContainer& Container() const noexcept { return container_; }
  const std::shared_ptr<void>& CurrentObject() const noexcept { return currentObject_; }
  void QueueCreationAction(std::function<void()> action);
  // Whether an address lies in the holder block this frame built last.
  bool Contains(const void* address) const noexcept;

  // Takes holder blocks with malloc and records their range in the current
  // frame, so that Dependency members can check they belong to the fixture.
  template <typename U>
  struct Allocator {
    using value_type = U;
    Allocator() noexcept = default;
    template <typename V>
    Allocator(const Allocator<V>&) noexcept {}
    U* allocate(std::size_t n) {
      const std::size_t size = n * sizeof(U);
      void* block = std::malloc(size);
      if (block == nullptr) throw BadAllocation();
      if (InjectionContext* frame = Current()) frame->RecordBlock(block, size);
      return static_cast<U*>(block);
    }
    void deallocate(U* block, std::size_t) noexcept { std::free(block); }
    template <typename V>
    bool operator==(const Allocator<V>&) const noexcept {
      return true;
    }
  };

 private:
  friend class InjectionContainer;
  void BeginBuild(const std::type_info& fixture);
  void RecordBlock(const void* start, std::size_t size) noexcept;
  void Complete(std::shared_ptr<void> object);

  std::shared_ptr<void> currentObject_;
  const char* blockStart_ = nullptr;
  const char* blockEnd_ = nullptr;
  InjectionContainer& container_;
  std::unique_ptr<std::vector<std::function<void()>>> creationActions_;
  const std::type_info* typeUnderConstruction_ = nullptr;
  InjectionContext* parent_;
};

// Storage for one fixture plus whether its constructor completed.
template <typename F>
class Lazy {
 public:
  Lazy() noexcept = default;
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;
  ~Lazy() {
    if (constructed_) Get()->~F();
  }

  template <typename... A>
  void Construct(A&&... args) {
    if (constructed_) return;
    ::new (static_cast<void*>(storage_)) F(std::forward<A>(args)...);
    constructed_ = true;
  }
  F* Get() noexcept { return std::launder(reinterpret_cast<F*>(storage_)); }

 private:
  alignas(F) unsigned char storage_[sizeof(F)];
  bool constructed_ = false;
};

namespace detail {

template <typename F, typename = void>
struct IsAlias : std::false_type {};
template <typename F>
struct IsAlias<F, std::void_t<typename F::AliasTarget>> : std::true_type {};

// The registered type of a fixture.
template <typename F>
struct RegisteredType;
template <typename T, int N>
struct RegisteredType<Fixture<T, N>> {
  using type = T;
};

// The registered object of type T inside a built fixture.
template <typename T, typename F>
std::shared_ptr<T> InstanceOf(const std::shared_ptr<F>& fixture) {
  if constexpr (std::is_base_of_v<T, F>) {
    return std::shared_ptr<T>(fixture, static_cast<T*>(fixture.get()));
  } else {
    return std::shared_ptr<T>(fixture, &fixture->Instance());
  }
}

[[noreturn]] void ThrowNotAMember();
[[noreturn]] void ThrowNoFrame();

}  // namespace detail

class InjectionContainer {
 public:
  InjectionContainer();
  // Runs the finalizers (last added first), then releases the single
  // instances (last built first) with the mutex released.
  ~InjectionContainer();
  InjectionContainer(const InjectionContainer&) = delete;
  InjectionContainer& operator=(const InjectionContainer&) = delete;

  template <typename T, int N = 0>
  std::shared_ptr<T> Resolve();

  // Appends a finalizer; finalizers run when the container is destroyed.
  // Dropped once the container has finished its finalizer passes.
  void AddFinalizer(std::function<void()> finalizer);

  // Builds a single-instance fixture on first use, under the container's
  // recursive mutex; refused once the container is finalizing.
  template <typename F>
  std::shared_ptr<F> GetSingleInstance();

  // Builds a new fixture in the calling thread's current frame.
  template <typename F, typename... A>
  std::shared_ptr<F> Build(A&&... args);

 private:
  struct FinalizerList {
    std::vector<std::function<void()>> finalizers;
  };
  [[noreturn]] static void ThrowFinalizing();

  template <typename F>
  std::shared_ptr<F> Obtain();

  // Serialises the instance table; held across a whole single-instance build.
  std::recursive_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> instances_;
  // The single instances' keys in the order they were built.
  std::vector<std::type_index> built_;
  bool finalizing_ = false;
};

// A fixture member that resolves registration (T, N) while the fixture is
// being built.
template <typename T, int N = 0>
class Dependency {
 public:
  Dependency() {
    InjectionContext* frame = InjectionContext::Current();
    if (frame == nullptr || !frame->Contains(this)) detail::ThrowNotAMember();
    target_ = frame->Container().template Resolve<T, N>();
  }

  T& operator*() const noexcept { return *target_; }
  T* operator->() const noexcept { return target_.get(); }
  const std::shared_ptr<T>& Get() const noexcept { return target_; }

 private:
  std::shared_ptr<T> target_;
};

// A fixture member that builds another registration's fixture in place, as
// a private part of its owner (same membership check as Dependency).
template <typename T, int N = 0>
class Embedded {
 public:
  template <typename... A>
  explicit Embedded(A&&... args) : check_(this), fixture_(std::forward<A>(args)...) {}

  T& Get() {
    if constexpr (std::is_base_of_v<T, Fixture<T, N>>) {
      return fixture_;
    } else {
      return fixture_.Instance();
    }
  }

 private:
  struct MemberCheck {
    explicit MemberCheck(const void* member) {
      InjectionContext* frame = InjectionContext::Current();
      if (frame == nullptr || !frame->Contains(member)) detail::ThrowNotAMember();
    }
  };
  MemberCheck check_;
  Fixture<T, N> fixture_;
};

// Builds a new registration (T, N) from the arguments of each call.
template <typename T, int N>
class FactoryMethod {
 public:
  explicit FactoryMethod(InjectionContainer& container) noexcept : container_(&container) {}

  template <typename... A>
  std::shared_ptr<T> operator()(A&&... args) const {
    using F = Fixture<T, N>;
    static_assert(std::is_base_of_v<FactoryMethodInstance, F>,
                  "the registration is not built by a factory method");
    InjectionContext frame(*container_);
    return detail::InstanceOf<T>(container_->Build<F>(std::forward<A>(args)...));
  }

 private:
  InjectionContainer* container_;
};

// ---------------------------------------------------------------------------

template <typename T, int N>
std::shared_ptr<T> InjectionContainer::Resolve() {
  using F = Fixture<T, N>;
  if constexpr (detail::IsAlias<F>::value) {
    using Target = typename F::AliasTarget;
    using Registered = typename detail::RegisteredType<Target>::type;
    InjectionContext frame(*this);
    std::shared_ptr<Registered> component = detail::InstanceOf<Registered>(Obtain<Target>());
    return component;
  } else {
    InjectionContext frame(*this);
    return detail::InstanceOf<T>(Obtain<F>());
  }
}

template <typename F>
std::shared_ptr<F> InjectionContainer::Obtain() {
  if constexpr (std::is_base_of_v<SingleInstance, F>) {
    return GetSingleInstance<F>();
  } else {
    static_assert(std::is_base_of_v<PerResolveInstance, F>,
                  "Resolve needs a single-instance or per-resolve registration");
    return Build<F>();
  }
}

template <typename F>
std::shared_ptr<F> InjectionContainer::GetSingleInstance() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (finalizing_) ThrowFinalizing();
  auto found = instances_.find(std::type_index(typeid(F)));
  if (found != instances_.end() && found->second) {
    return std::static_pointer_cast<F>(found->second);
  }
  std::shared_ptr<F> built = Build<F>();
  auto [entry, added] = instances_.insert_or_assign(std::type_index(typeid(F)), built);
  if (added) built_.push_back(entry->first);
  return built;
}

template <typename F, typename... A>
std::shared_ptr<F> InjectionContainer::Build(A&&... args) {
  InjectionContext* frame = InjectionContext::Current();
  if (frame == nullptr) detail::ThrowNoFrame();
  frame->BeginBuild(typeid(F));
  auto holder = std::allocate_shared<Lazy<F>>(InjectionContext::Allocator<Lazy<F>>());
  holder->Construct(std::forward<A>(args)...);
  std::shared_ptr<F> fixture(holder, holder->Get());
  frame->Complete(fixture);
  return fixture;
}

}  // namespace patterns
