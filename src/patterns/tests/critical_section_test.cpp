#include "patterns/win/critical_section.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "patterns/share_with_lifetime.h"
#include "patterns/win/com_scope.h"

namespace patterns {
namespace {

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
  win::CriticalSection lock;
  [[maybe_unused]] win::ComScope com;  // nothing to set up, nothing to fail
  lock.Lock();
  lock.Lock();
  bool taken = false;
  std::thread other([&] {
    lock.Lock();
    taken = true;
    lock.Unlock();
  });
  lock.Unlock();
  EXPECT_FALSE(taken);  // still held once
  lock.Unlock();
  other.join();
  EXPECT_TRUE(taken);
}

struct Owner {
  int component = 0;
};

// The owner lookup of a lifetime manager: the component's owning holder.
struct FakeLifetime {
  std::shared_ptr<void> GetOwner() { return std::shared_ptr<void>(owner); }  // throws once gone
  std::weak_ptr<Owner> owner;
};

TEST(ShareWithLifetimeTest, SharesTheOwnersLifetimeAndFailsOnceItIsGone) {
  auto owner = std::make_shared<Owner>();
  FakeLifetime lifetime{owner};
  auto shared = ShareWithLifetime(lifetime, &owner->component);
  EXPECT_EQ(shared.get(), &owner->component);
  std::weak_ptr<Owner> watch = owner;
  owner.reset();
  EXPECT_FALSE(watch.expired());  // the shared pointer keeps the owner
  shared.reset();
  EXPECT_TRUE(watch.expired());
  int other = 0;
  EXPECT_THROW(ShareWithLifetime(lifetime, &other), std::bad_weak_ptr);
}

}  // namespace
}  // namespace patterns
