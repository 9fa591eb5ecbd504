#include "hyperv/wmi/namespace.h"

#include "csl/message_ids.h"
#include "csl/utf8.h"
#include "hyperv/wmi/class_object_enumerator.h"
#include "hyperv/wmi/error_text.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/plib_error.h"
#include "patterns/secure_string.h"

namespace wmi {

namespace wmi_namespace {

// The credentials of one connection; the holders share it through the
// identity pointer. Every buffer is wiped when the last holder goes.
struct SecurityInfo {
  patterns::SecureString user;
  patterns::SecureString domain;
  patterns::SecureString password;
  platform::AuthIdentity identity;
};

patterns::SecureString Terminated(std::string_view text) {
  patterns::SecureString buffer(text);
  const char terminator = '\0';
  buffer.append(&terminator, 1);
  return buffer;
}

AuthIdentityPtr MakeIdentity(const std::string& userName, const std::string& password) {
  auto info = std::make_shared<SecurityInfo>();
  const std::size_t backslash = userName.find('\\');
  if (backslash == std::string::npos) {
    info->user = Terminated(userName);
    info->domain = Terminated(std::string_view());
  } else {
    info->domain = Terminated(std::string_view(userName).substr(0, backslash));
    info->user = Terminated(std::string_view(userName).substr(backslash + 1));
  }
  info->password = Terminated(password);
  info->identity.User = info->user.data();
  info->identity.UserLength = static_cast<std::uint32_t>(info->user.size() - 1);
  info->identity.Domain = info->domain.data();
  info->identity.DomainLength = static_cast<std::uint32_t>(info->domain.size() - 1);
  info->identity.Password = info->password.data();
  info->identity.PasswordLength = static_cast<std::uint32_t>(info->password.size() - 1);
  info->identity.Flags = platform::SEC_WINNT_AUTH_IDENTITY_ANSI;
  return AuthIdentityPtr(info, &info->identity);
}

[[noreturn]] void RaiseConnectError(const std::string& nameSpace, const std::string& server,
                                    platform::HRESULT hr) {
  throw agent::win::WindowsApiException(patterns::MakeError(kHypvFacility, msg::kWmiConnectFailed,
                                                            {nameSpace, server, GetErrorText(hr)}),
                                        hr);
}

// Each fall-back runs at most once per top-level call, so a local connection
// whose process identity is denied cannot loop between the two.
struct Fallbacks {
  bool accessDeniedUsed = false;
  bool localCredentialsUsed = false;
};

Namespace ConnectOnce(const std::string& nameSpace, const std::string& server,
                      const std::string& user, const std::string& password, Fallbacks& fallbacks) {
  std::shared_ptr<platform::WbemLocatorInterface> locator;
  platform::HRESULT hr = platform::CreateWbemLocator(locator);
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiLocatorFailed, {GetErrorText(hr)});

  const std::string resource = server.empty() ? nameSpace : "\\\\" + server + "\\" + nameSpace;
  std::shared_ptr<platform::WbemServicesInterface> services;
  hr = locator->ConnectServer(resource, user.empty() ? nullptr : user.c_str(),
                              user.empty() ? nullptr : password.c_str(),
                              platform::WBEM_FLAG_CONNECT_USE_MAX_WAIT, services);
  locator.reset();
  if (hr == platform::WBEM_E_ACCESS_DENIED || hr == platform::WBEM_S_ACCESS_DENIED)
    hr = platform::E_ACCESSDENIED;
  if (hr == platform::E_ACCESSDENIED) {
    if (user.find('\\') == std::string::npos && !fallbacks.accessDeniedUsed) {
      fallbacks.accessDeniedUsed = true;
      return ConnectOnce(nameSpace, server, server + "\\" + user, password, fallbacks);
    }
    RaiseConnectError(nameSpace, server, platform::E_ACCESSDENIED);
  }
  if (hr == platform::WBEM_E_INVALID_NAMESPACE) return Namespace();
  if (hr == platform::WBEM_E_LOCAL_CREDENTIALS) {
    if (fallbacks.localCredentialsUsed)
      RaiseConnectError(nameSpace, server, platform::E_ACCESSDENIED);
    fallbacks.localCredentialsUsed = true;
    return ConnectOnce(nameSpace, server, std::string(), std::string(), fallbacks);
  }
  if (platform::Failed(hr)) RaiseConnectError(nameSpace, server, hr);
  if (!services) RaiseConnectError(nameSpace, server, platform::E_FAIL);

  AuthIdentityPtr identity = user.empty() ? nullptr : MakeIdentity(user, password);
  platform::SecurityBlanket blanket;
  blanket.authnService = platform::RPC_C_AUTHN_DEFAULT;
  blanket.authzService = platform::RPC_C_AUTHZ_DEFAULT;
  blanket.authnLevel = platform::RPC_C_AUTHN_LEVEL_PKT_PRIVACY;
  blanket.impLevel = platform::RPC_C_IMP_LEVEL_IMPERSONATE;
  blanket.capabilities = platform::EOAC_NONE;
  hr = platform::SetProxyBlanket(*services, blanket, identity.get());
  if (platform::Failed(hr)) {
    throw agent::win::WindowsApiException(
        patterns::MakeError(kHypvFacility, msg::kWmiProxySecurityFailed, {GetErrorText(hr)}), hr);
  }
  return Namespace(std::move(services), std::move(identity), nameSpace);
}

patterns::EnumeratorPtr<ClassObject> Adapt(
    const Namespace& owner, std::shared_ptr<platform::WbemEnumeratorInterface> enumerator,
    std::uint64_t batchSize) {
  ClassObjectEnumerator objects(std::move(enumerator), nullptr, batchSize);
  owner.CopySecurityTo(objects);
  return std::make_unique<
      patterns::Enumerator<ClassObject>::EnumeratorAdapter<ClassObjectEnumerator>>(
      std::move(objects));
}

}  // namespace wmi_namespace

Namespace Namespace::Connect(const std::string& nameSpace, const std::string& server,
                             const std::string& user, const std::string& password) {
  wmi_namespace::Fallbacks fallbacks;
  return wmi_namespace::ConnectOnce(nameSpace, server, user, password, fallbacks);
}

patterns::EnumeratorPtr<ClassObject> Namespace::ExecQuery(const std::string& query,
                                                          std::uint64_t batchSize) const {
  std::shared_ptr<platform::WbemEnumeratorInterface> enumerator;
  const platform::HRESULT hr =
      instance()->ExecQuery("WQL", query, platform::WBEM_FLAG_FORWARD_ONLY, enumerator);
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiQueryFailed, {query, GetErrorText(hr)});
  return wmi_namespace::Adapt(*this, std::move(enumerator), batchSize);
}

patterns::EnumeratorPtr<ClassObject> Namespace::CreateInstanceEnum(const std::string& className,
                                                                   std::uint64_t batchSize) const {
  std::shared_ptr<platform::WbemEnumeratorInterface> enumerator;
  const platform::HRESULT hr =
      instance()->CreateInstanceEnum(className, platform::WBEM_FLAG_FORWARD_ONLY, enumerator);
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiQueryFailed, {className, GetErrorText(hr)});
  return wmi_namespace::Adapt(*this, std::move(enumerator), batchSize);
}

ClassObject Namespace::GetObject(const std::string& path) const {
  if (!csl::isValidUtf8(path)) {
    patterns::ThrowError(kPlibFacility, msg::kFreeText, {"Could not convert UTF-8 to UCS-2"});
  }
  std::shared_ptr<platform::WbemClassObjectInterface> object;
  const platform::HRESULT hr = instance()->GetObject(path, 0, object);
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiGetObjectFailed, {path, GetErrorText(hr)});
  ClassObject result(std::move(object));
  CopySecurityTo(result);
  return result;
}

ClassObject Namespace::ExecMethod(const std::string& path, const std::string& method,
                                  const ClassObject& inParameters) const {
  std::shared_ptr<platform::WbemClassObjectInterface> out;
  const platform::HRESULT hr = instance()->ExecMethod(path, method, 0, inParameters.pointer(), out);
  if (platform::Failed(hr)) {
    patterns::ThrowError(kHypvFacility, msg::kWmiExecMethodFailed,
                         {method, path, GetErrorText(hr)});
  }
  ClassObject result(std::move(out));
  CopySecurityTo(result);
  return result;
}

}  // namespace wmi
