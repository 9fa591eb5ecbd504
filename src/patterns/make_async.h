#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "patterns/async_callback_interface.h"

namespace patterns {

namespace detail {

// Calls a member function of an object reached through a weak pointer: the
// call is skipped once the object is gone.
template <class T, class Member, class... Bound>
class WeakMemberCallback final : public AsyncCallbackInterface {
 public:
  WeakMemberCallback(std::weak_ptr<T> target, Member member, Bound... bound)
      : target_(std::move(target)), member_(member), bound_(std::move(bound)...) {}

  void Run() override {
    if (auto target = target_.lock()) {
      std::apply([&](auto&... args) { std::invoke(member_, *target, args...); }, bound_);
    }
  }

 private:
  std::weak_ptr<T> target_;
  Member member_;
  std::tuple<Bound...> bound_;
};

// Calls a member function of an object it keeps alive.
template <class T, class Member, class... Bound>
class SharedMemberCallback final : public AsyncCallbackInterface {
 public:
  SharedMemberCallback(std::shared_ptr<T> target, Member member, Bound... bound)
      : target_(std::move(target)), member_(member), bound_(std::move(bound)...) {}

  void Run() override {
    std::apply([&](auto&... args) { std::invoke(member_, *target_, args...); }, bound_);
  }

 private:
  std::shared_ptr<T> target_;
  Member member_;
  std::tuple<Bound...> bound_;
};

}  // namespace detail

// Wraps target->*member(bound...) into a callback; bound values are stored by
// value. Given a weak pointer, Run calls only while the object still exists.
template <class T, class Member, class... Bound>
std::shared_ptr<AsyncCallbackInterface> MakeAsync(std::weak_ptr<T> target, Member member,
                                                  Bound&&... bound) {
  return std::make_shared<detail::WeakMemberCallback<T, Member, std::decay_t<Bound>...>>(
      std::move(target), member, std::forward<Bound>(bound)...);
}

// Given a shared pointer, the callback keeps the object alive until the
// callback itself is destroyed, and always calls it.
template <class T, class Member, class... Bound>
std::shared_ptr<AsyncCallbackInterface> MakeAsync(std::shared_ptr<T> target, Member member,
                                                  Bound&&... bound) {
  return std::make_shared<detail::SharedMemberCallback<T, Member, std::decay_t<Bound>...>>(
      std::move(target), member, std::forward<Bound>(bound)...);
}

}  // namespace patterns
