#pragma once
// A copy of the WMI repository fixture in a test's own temporary folder, and
// shortcuts over the stand-in's interfaces.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/testing/temp_folder.h"
#include "platform/wbem_stand_in.h"

namespace platform::testing {

// The stand-in the WMI calls use; removed at the end, so that a later test
// does not meet this one's repository.
class ScopedWbemStandIn {
 public:
  explicit ScopedWbemStandIn(std::shared_ptr<WbemStandIn> standIn) {
    InstallWbemStandIn(std::move(standIn));
  }
  ~ScopedWbemStandIn() { InstallWbemStandIn(nullptr); }
  ScopedWbemStandIn(const ScopedWbemStandIn&) = delete;
  ScopedWbemStandIn& operator=(const ScopedWbemStandIn&) = delete;
};

class WbemFixtureFolder {
 public:
  WbemFixtureFolder() {
    std::filesystem::copy(std::string(OSTRAVEL_SOURCE_DIR) + "/tests/fixtures/wmi", folder_.path(),
                          std::filesystem::copy_options::recursive);
  }
  const std::string& Path() const { return folder_.path(); }

 private:
  platform::testing::TempFolder folder_;
};

inline constexpr const char* kFixturePassword = "fixture-password";

inline HRESULT ConnectTo(WbemStandIn& standIn, const std::string& resource, const char* user,
                         const char* password, std::shared_ptr<WbemServicesInterface>& services) {
  std::shared_ptr<WbemLocatorInterface> locator;
  InstallWbemStandIn(standIn.shared_from_this());
  const HRESULT hr = CreateWbemLocator(locator);
  if (Failed(hr)) return hr;
  return locator->ConnectServer(resource, user, password, WBEM_FLAG_CONNECT_USE_MAX_WAIT, services);
}

inline std::shared_ptr<WbemServicesInterface> Services(WbemStandIn& standIn,
                                                       const std::string& resource) {
  std::shared_ptr<WbemServicesInterface> services;
  const HRESULT hr = ConnectTo(standIn, resource, "LAB\\admin", kFixturePassword, services);
  if (Failed(hr) || !services) {
    // hv1 knows LAB\backup, the cluster hosts LAB\admin.
    ConnectTo(standIn, resource, "LAB\\backup", kFixturePassword, services);
  }
  return services;
}

inline std::vector<std::shared_ptr<WbemClassObjectInterface>> All(
    WbemEnumeratorInterface& enumerator) {
  std::vector<std::shared_ptr<WbemClassObjectInterface>> objects;
  while (enumerator.Next(WBEM_NO_WAIT, 100, objects) == S_OK) {
  }
  return objects;
}

inline std::string Text(WbemClassObjectInterface& object, const std::string& name) {
  Variant value;
  if (Failed(object.Get(name, 0, value))) return "<missing>";
  if (value.vt == VT_NULL) return "<null>";
  if (value.vt == VT_I4) return std::to_string(value.lVal);
  if (value.vt == VT_BOOL) return value.boolVal ? "TRUE" : "FALSE";
  return value.bstrVal;
}

}  // namespace platform::testing
