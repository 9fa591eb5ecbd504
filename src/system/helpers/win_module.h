#pragma once

#include <string>

#include "platform/library_loader.h"

namespace ClientSource::Win {

// A library loaded for the life of the object. Texts are UTF-8 here.
class Module {
 public:
  explicit Module(const std::string& libraryName);
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The export's address; null when it or the library is missing.
  virtual void* getProc(const char* procedureName) const;
  bool loaded() const { return handle_ != nullptr; }

 private:
  platform::ModuleHandle handle_ = nullptr;
  bool ownsHandle_ = false;
};

// One export of a Module, called with its own signature. The module must
// outlive the procedure.
template <class R, class... Args>
class ModuleProc {
 public:
  using Function = R(Args...);
  ModuleProc(const Module& module, const char* procedureName)
      : proc_(reinterpret_cast<Function*>(module.getProc(procedureName))) {}
  virtual ~ModuleProc() = default;

  bool found() const { return proc_ != nullptr; }
  // Only when found().
  R operator()(Args... args) const { return proc_(args...); }

 private:
  Function* proc_;
};

template <class R, class A1>
using ModuleProc1 = ModuleProc<R, A1>;
template <class R, class A1, class A2>
using ModuleProc2 = ModuleProc<R, A1, A2>;
template <class R, class A1, class A2, class A3, class A4, class A5>
using ModuleProc5 = ModuleProc<R, A1, A2, A3, A4, A5>;

}  // namespace ClientSource::Win
