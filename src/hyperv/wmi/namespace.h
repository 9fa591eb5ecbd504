#pragma once

// A connected WMI namespace and its operations: queries, enumerations,
// objects by path and method calls.

#include <cstdint>
#include <string>

#include "hyperv/wmi/class_object.h"
#include "patterns/enumerator.h"

namespace wmi {

inline constexpr std::uint64_t kDefaultBatchSize = 1024;

class Namespace : public Object<platform::WbemServicesInterface> {
 public:
  Namespace() = default;
  Namespace(std::shared_ptr<platform::WbemServicesInterface> services, AuthIdentityPtr identity,
            std::string path)
      : Object(std::move(services), std::move(identity)), path_(std::move(path)) {}
  ~Namespace() override = default;

  // Connects to `nameSpace` on `server` (empty: this computer) as `user`
  // (empty: the process's identity). Empty result: the computer has no such
  // namespace. Throws agent::win::WindowsApiException HYPV 9615/9616 or
  // VI18NError HYPV 9614.
  static Namespace Connect(const std::string& nameSpace, const std::string& server,
                           const std::string& user, const std::string& password);

  const std::string& path() const { return path_; }

  // These require a connected namespace.
  patterns::EnumeratorPtr<ClassObject> ExecQuery(const std::string& query,
                                                 std::uint64_t batchSize = kDefaultBatchSize) const;
  patterns::EnumeratorPtr<ClassObject> CreateInstanceEnum(
      const std::string& className, std::uint64_t batchSize = kDefaultBatchSize) const;
  ClassObject GetObject(const std::string& path) const;
  ClassObject ExecMethod(const std::string& path, const std::string& method,
                         const ClassObject& inParameters) const;

 private:
  std::string path_;
};

}  // namespace wmi
