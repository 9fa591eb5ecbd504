#include "system/helpers/win_module.h"

namespace ClientSource::Win {

Module::Module(const std::string& libraryName) {
  handle_ = platform::LoadLibrary(libraryName);
  ownsHandle_ = true;
}

Module::~Module() {
  if (ownsHandle_ && handle_ != nullptr) platform::FreeLibrary(handle_);
}

void* Module::getProc(const char* procedureName) const {
  if (handle_ == nullptr || procedureName == nullptr) return nullptr;
  return platform::GetProcAddress(handle_, procedureName);
}

}  // namespace ClientSource::Win
