#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace tavro::test {

// A lifetime manager for components built by hand: Own() plays the
// container's part once the component is held by its shared pointer.
class TestLifetime : public patterns::LifetimeManagerInterface {
 public:
  std::shared_ptr<void> GetOwner() override { return std::shared_ptr<void>(owner_); }
  std::weak_ptr<void> GetWeakOwner() override { return owner_; }
  void OnCreated(const std::function<void()>& action) override { actions_.push_back(action); }

  void Own(const std::shared_ptr<void>& owner) {
    owner_ = owner;
    auto actions = std::move(actions_);
    for (auto& action : actions) action();
  }

 private:
  std::weak_ptr<void> owner_;
  std::vector<std::function<void()>> actions_;
};

// A component and its lifetime manager in one block, as the container keeps
// them.
template <class T>
struct Owned {
  TestLifetime lifetime;
  std::unique_ptr<T> object;
};

// make(lifetime) builds the component with the block's lifetime manager.
template <class T, class F>
std::shared_ptr<T> MakeOwned(F&& make) {
  auto block = std::make_shared<Owned<T>>();
  block->object = make(block->lifetime);
  std::shared_ptr<T> component(block, block->object.get());
  block->lifetime.Own(component);
  return component;
}

// Waits for a condition another thread makes true.
class Waiter {
 public:
  template <class F>
  void Change(F&& change) {
    // Notify under the lock: the waiter may be destroyed as soon as it sees
    // the change.
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    cv_.notify_all();
  }
  template <class P>
  bool WaitFor(P&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, predicate);
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

class RecordingTrace : public patterns::TraceWriterInterface {
 public:
  void Trace(int level, const std::string& text) override {
    waiter.Change([&] { lines.emplace_back(level, text); });
  }
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    for (auto& line : lines) {
      if (line.second == text) return true;
    }
    return false;
  }
  bool WaitFor(const std::string& text) {
    return waiter.WaitFor([&] {
      for (auto& line : lines) {
        if (line.second == text) return true;
      }
      return false;
    });
  }
  Waiter waiter;
  std::vector<std::pair<int, std::string>> lines;
};

class RecordingXLog : public patterns::XLogWriterInterface {
 public:
  void Write(const I18NMessage::Message& message) override {
    waiter.Change([&] { messages.push_back(message); });
  }
  bool WaitForNumber(int number) {
    return waiter.WaitFor([&] {
      for (auto& m : messages) {
        if (m.GetNumber() == number) return true;
      }
      return false;
    });
  }
  std::vector<I18NMessage::Message> Snapshot() {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    return messages;
  }
  Waiter waiter;
  std::vector<I18NMessage::Message> messages;
};

// Records the exceptions handed to it (their texts).
class RecordingStrategy : public patterns::ExceptionStrategyInterface {
 public:
  void HandleException(std::int32_t) override {
    std::string text;
    try {
      throw;
    } catch (const VI18NError& error) {
      text = error.GetMessage() ? std::to_string(error.GetMessage()->GetNumber()) : "VI18NError";
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
      text = "unknown";
    }
    waiter.Change([&] { texts.push_back(text); });
  }
  bool WaitForCount(std::size_t n) {
    return waiter.WaitFor([&] { return texts.size() >= n; });
  }
  Waiter waiter;
  std::vector<std::string> texts;
};

// The text parameter of a free-text error, or its number.
inline std::string ErrorText(const VI18NError& error) {
  const I18NMessage::Message* m = error.GetMessage();
  if (m == nullptr) return "";
  if (m->GetNumber() == msg::kFreeText && !m->GetParameters().empty())
    return m->GetParameters()[0].GetText();
  return std::to_string(m->GetNumber());
}

}  // namespace tavro::test
