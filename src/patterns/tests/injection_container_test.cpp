#include "patterns/injection_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "patterns/component_interface.h"
#include "patterns/lifetime_manager.h"

namespace test_registrations {

// Interfaces and keys used only by these tests.
struct Counter {
  int value = 0;
};
struct A {};
struct B {};
struct Cyclic {};
struct Failing {};
struct Slow {};
struct Owned {};
struct Loose {};
struct Worker : patterns::ComponentInterface {
  void Start() override {}
  void Stop() override {}
};
struct Named {
  explicit Named(std::string n) : name(std::move(n)) {}
  std::string name;
};

std::atomic<int> failingAttempts{0};
std::atomic<int> slowBuilds{0};
std::vector<std::string>* events = nullptr;

}  // namespace test_registrations

namespace patterns {
using namespace test_registrations;

template <>
struct Fixture<Counter, 0> : SingleInstance, Counter {};

template <>
struct Fixture<Counter, 1> : PerResolveInstance, Counter {};

// A -> B -> A, a cycle through two single instances.
template <>
struct Fixture<A, 0> : SingleInstance, A {
  Dependency<B> b;
};
template <>
struct Fixture<B, 0> : SingleInstance, B {
  Dependency<A> a;
};

// Resolves itself again through a per-resolve registration.
template <>
struct Fixture<Cyclic, 0> : PerResolveInstance, Cyclic {
  Dependency<Cyclic, 0> self;
};

template <>
struct Fixture<Failing, 0> : SingleInstance, Failing {
  Dependency<Counter, 1> before;  // built before the failure, then released
  Fixture() {
    if (++failingAttempts == 1) throw std::runtime_error("first build fails");
  }
};

template <>
struct Fixture<Slow, 0> : SingleInstance, Slow {
  Fixture() {
    ++slowBuilds;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widen the race
  }
};

// Records the order in which its creation actions and owner appear.
template <>
struct Fixture<Owned, 0> : SingleInstance, Owned {
  LifetimeManager lifetime;
  bool ownerInConstructor = true;
  Dependency<Counter, 0> counter;
  Fixture() {
    try {
      lifetime.GetOwner();
    } catch (const std::bad_weak_ptr&) {
      ownerInConstructor = false;
    }
    lifetime.OnCreated([this] {
      events->push_back(counter.Get() ? "first, members built" : "first, no members");
      lifetime.OnCreated([] { events->push_back("queued by an action"); });
    });
    lifetime.OnCreated([] { events->push_back("second"); });
  }
};

template <>
struct Fixture<Named, 0> : FactoryMethodInstance {
  explicit Fixture(std::string name) : named(std::move(name)) {}
  Named named;
  Named& Instance() { return named; }
};

template <>
struct Fixture<Worker, 0> : SingleInstance, Worker {};
template <>
struct Fixture<ComponentInterface, 7> : AliasOf<Fixture<Worker, 0>> {};

// An alias of a registration whose component is a member.
template <>
struct Fixture<Worker, 1> : SingleInstance {
  Worker worker;
  Worker& Instance() { return worker; }
};
template <>
struct Fixture<ComponentInterface, 8> : AliasOf<Fixture<Worker, 1>> {};

template <>
struct Fixture<Loose, 0> : PerResolveInstance, Loose {
  Embedded<Counter, 1> inner;
};

}  // namespace patterns

namespace {

using namespace test_registrations;
using patterns::Dependency;
using patterns::InjectionContainer;

TEST(InjectionContainer, LifetimesDecideSharing) {
  InjectionContainer container;
  auto single1 = container.Resolve<Counter>();
  auto single2 = container.Resolve<Counter>();
  EXPECT_EQ(single1.get(), single2.get());

  std::weak_ptr<Counter> perResolve = container.Resolve<Counter, 1>();
  EXPECT_TRUE(perResolve.expired()) << "the container must not keep per-resolve objects";
  auto p1 = container.Resolve<Counter, 1>();
  auto p2 = container.Resolve<Counter, 1>();
  EXPECT_NE(p1.get(), p2.get());

  patterns::FactoryMethod<Named, 0> make(container);
  auto n1 = make(std::string("one"));
  auto n2 = make(std::string("two"));
  EXPECT_EQ(n1->name, "one");
  EXPECT_EQ(n2->name, "two");

  auto worker = container.Resolve<Worker>();
  auto asComponent = container.Resolve<patterns::ComponentInterface, 7>();
  EXPECT_EQ(static_cast<patterns::ComponentInterface*>(worker.get()), asComponent.get());
  auto member = container.Resolve<Worker, 1>();
  EXPECT_EQ(static_cast<patterns::ComponentInterface*>(member.get()),
            (container.Resolve<patterns::ComponentInterface, 8>().get()));

  auto loose = container.Resolve<Loose>();
  using LooseFixture = patterns::Fixture<Loose, 0>;
  EXPECT_EQ(static_cast<LooseFixture&>(*loose).inner.Get().value, 0);
}

TEST(InjectionContainer, CycleIsReportedAndTheThreadRecovers) {
  InjectionContainer container;
  for (int round = 0; round < 2; ++round) {
    try {
      container.Resolve<A>();
      FAIL() << "cycle not detected";
    } catch (const std::logic_error& e) {
      const std::string text = e.what();
      const std::string prefix = "Circular dependency created while resolving type ";
      ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
      EXPECT_NE(text.find("Fixture<test_registrations::A, 0>"), std::string::npos) << text;
    }
    EXPECT_EQ(patterns::InjectionContext::Current(), nullptr);
    EXPECT_NO_THROW(container.Resolve<Counter>()) << "a frame leaked into the next resolution";
  }
  EXPECT_THROW(container.Resolve<Cyclic>(), std::logic_error);
}

TEST(InjectionContainer, FailedBuildStoresNothingAndIsRetried) {
  InjectionContainer container;
  failingAttempts = 0;
  EXPECT_THROW(container.Resolve<Failing>(), std::runtime_error);
  auto second = container.Resolve<Failing>();
  auto third = container.Resolve<Failing>();
  EXPECT_EQ(failingAttempts, 2);
  EXPECT_EQ(second.get(), third.get());
}

TEST(InjectionContainer, DependencyOutsideAFixtureIsRefused) {
  try {
    Dependency<Counter> loose;
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "The Dependency struct can only resolve dependencies when used as a Fixture "
                 "member.  Use InjectionContainer::Resolve() to create the object instead.");
  }
}

TEST(InjectionContainer, SixteenThreadsBuildOneSingleInstanceOnce) {
  InjectionContainer container;
  slowBuilds = 0;
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<Slow*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = container.Resolve<Slow>().get();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(slowBuilds, 1);
  for (Slow* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(InjectionContainer, CreationActionsRunInPassesAndSetTheOwner) {
  std::vector<std::string> log;
  events = &log;
  std::shared_ptr<void> owner;
  {
    InjectionContainer container;
    auto owned = container.Resolve<Owned>();
    EXPECT_EQ(log,
              (std::vector<std::string>{"first, members built", "second", "queued by an action"}));
    auto& fixture = static_cast<patterns::Fixture<Owned, 0>&>(*owned);
    EXPECT_FALSE(fixture.ownerInConstructor);
    owner = fixture.lifetime.GetOwner();
    EXPECT_EQ(owner.get(), &fixture);
    EXPECT_FALSE(fixture.lifetime.GetWeakOwner().expired());
  }
  // The strong owner keeps the fixture alive after the container let go.
  auto& fixture = *static_cast<patterns::Fixture<Owned, 0>*>(owner.get());
  EXPECT_EQ(fixture.lifetime.GetOwner().get(), owner.get());
  std::weak_ptr<void> weak = owner;
  owner.reset();
  EXPECT_TRUE(weak.expired());
  events = nullptr;
}

struct ReentrantDestructor {
  InjectionContainer* container = nullptr;
  std::string* outcome = nullptr;
  ~ReentrantDestructor() {
    try {
      container->Resolve<Counter>();
      *outcome = "resolved";
    } catch (const std::logic_error& e) {
      *outcome = e.what();
    }
  }
};

}  // namespace

namespace patterns {
template <>
struct Fixture<ReentrantDestructor, 0> : SingleInstance, ReentrantDestructor {};
}  // namespace patterns

namespace {

TEST(InjectionContainer, FinalizersRunLastFirstShieldedAndBeforeRelease) {
  std::vector<std::string> order;
  std::string destructorOutcome;
  std::string afterPasses;
  std::weak_ptr<Counter> counterSeenByFinalizer;
  {
    auto container = std::make_unique<InjectionContainer>();
    InjectionContainer* c = container.get();
    auto reentrant = c->Resolve<ReentrantDestructor>();
    reentrant->container = c;
    reentrant->outcome = &destructorOutcome;
    reentrant.reset();

    c->AddFinalizer([&] { order.push_back("A"); });
    c->AddFinalizer([&] {
      order.push_back("B");
      throw std::runtime_error("B fails");
    });
    c->AddFinalizer(std::function<void()>());  // an empty one counts as failing
    c->AddFinalizer([&, c] {
      order.push_back("C");
      // Building a single instance during the passes is allowed.
      counterSeenByFinalizer = c->Resolve<Counter>();
      c->AddFinalizer([&] { order.push_back("added by C"); });
    });
    container.reset();
    afterPasses = destructorOutcome;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A", "added by C"}));
  EXPECT_TRUE(counterSeenByFinalizer.expired());
  EXPECT_EQ(afterPasses, "Attempted to create single instance during container finalization.");
}

TEST(InjectionContainer, EmptyContainerDestroysQuietly) { InjectionContainer container; }

// Records its destruction; one registration per key.
template <int N>
struct Recorded {
  ~Recorded() {
    if (events != nullptr) events->push_back("destroyed " + std::to_string(N));
  }
};

// Its destructor waits for another thread to get through the container, as
// a component whose destructor takes a lock that such a thread holds.
struct NeedsTheContainerFree {
  InjectionContainer* container = nullptr;
  std::thread* resolver = nullptr;
  bool* resolvedMeanwhile = nullptr;
  ~NeedsTheContainerFree() {
    std::promise<void> resolved;
    std::future<void> done = resolved.get_future();
    *resolver = std::thread([c = container, r = std::move(resolved)]() mutable {
      try {
        c->Resolve<Counter>();
      } catch (const std::logic_error&) {
        // Finalizing: refused, but only after taking the container's mutex.
      }
      r.set_value();
    });
    *resolvedMeanwhile = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }
};

}  // namespace

namespace patterns {
template <int N>
struct Fixture<Recorded<N>, 0> : SingleInstance, Recorded<N> {};
template <>
struct Fixture<NeedsTheContainerFree, 0> : SingleInstance, NeedsTheContainerFree {};
}  // namespace patterns

namespace {

TEST(InjectionContainer, SingleInstancesAreReleasedLastBuiltFirst) {
  std::vector<std::string> log;
  events = &log;
  {
    InjectionContainer container;
    container.Resolve<Recorded<2>>();
    container.Resolve<Recorded<0>>();
    container.Resolve<Recorded<3>>();
    container.Resolve<Recorded<1>>();
    container.Resolve<Recorded<0>>();  // found, not built again
  }
  events = nullptr;
  EXPECT_EQ(log,
            (std::vector<std::string>{"destroyed 1", "destroyed 3", "destroyed 0", "destroyed 2"}));
}

TEST(InjectionContainer, SingleInstancesAreReleasedWithTheMutexFree) {
  std::thread resolver;
  bool resolvedMeanwhile = false;
  {
    auto container = std::make_unique<InjectionContainer>();
    auto component = container->Resolve<NeedsTheContainerFree>();
    component->container = container.get();
    component->resolver = &resolver;
    component->resolvedMeanwhile = &resolvedMeanwhile;
    component.reset();
    container.reset();
  }
  ASSERT_TRUE(resolver.joinable());
  resolver.join();
  EXPECT_TRUE(resolvedMeanwhile);
}

}  // namespace
