#pragma once
// Sequences handed out as caller-owned enumerators: MoveNext, Current, Clone.

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace patterns {

template <typename T>
class Enumerator {
 public:
  class EnumeratorInterface {
   public:
    virtual ~EnumeratorInterface() = default;
    // Advances; true while an element is current.
    virtual bool MoveNext() = 0;
    // Valid only after MoveNext returned true.
    virtual T& Current() = 0;
    // A new, independent enumerator at the same position.
    virtual std::unique_ptr<EnumeratorInterface> Clone() const = 0;
  };
  using Ptr = std::unique_ptr<EnumeratorInterface>;

  class EmptyEnumerator : public EnumeratorInterface {
   public:
    bool MoveNext() override { return false; }
    T& Current() override { throw std::runtime_error("No such element"); }
    Ptr Clone() const override { return std::make_unique<EmptyEnumerator>(); }
  };

  // Walks a standard container that it keeps alive.
  template <typename Container>
  class STLEnumerator : public EnumeratorInterface {
   public:
    explicit STLEnumerator(std::shared_ptr<Container> container)
        : container_(std::move(container)), position_(Begin(*container_)) {}
    bool MoveNext() override {
      if (!before_first_ && position_ != End(*container_)) ++position_;
      before_first_ = false;
      return position_ != End(*container_);
    }
    T& Current() override { return *position_; }
    Ptr Clone() const override { return std::make_unique<STLEnumerator>(*this); }

   private:
    using Iterator = std::conditional_t<std::is_const_v<T>, typename Container::const_iterator,
                                        typename Container::iterator>;
    static Iterator Begin(std::conditional_t<std::is_const_v<T>, const Container, Container>& c) {
      return c.begin();
    }
    static Iterator End(std::conditional_t<std::is_const_v<T>, const Container, Container>& c) {
      return c.end();
    }
    std::shared_ptr<Container> container_;
    Iterator position_;
    bool before_first_ = true;
  };

  // Wraps an implementation class that has MoveNext, Current and a copy.
  template <typename Impl>
  class EnumeratorAdapter : public EnumeratorInterface {
   public:
    template <typename... Args>
    explicit EnumeratorAdapter(Args&&... args) : impl_(std::forward<Args>(args)...) {}
    bool MoveNext() override { return impl_.MoveNext(); }
    T& Current() override { return impl_.Current(); }
    Ptr Clone() const override { return std::make_unique<EnumeratorAdapter>(*this); }

   private:
    Impl impl_;
  };
};

template <typename T>
using EnumeratorPtr = typename Enumerator<T>::Ptr;

}  // namespace patterns
