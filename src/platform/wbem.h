#pragma once

// Windows Management Instrumentation as the WMI client calls it: a locator,
// namespace services, result enumerators, class objects, proxy security and
// object texts, each answering with HRESULTs. Interface pointers are shared
// pointers (a copy is an AddRef, a reset a Release); texts are UTF-8 (the
// "wide" text of this platform). On Linux the calls are answered by the CIM
// repository stand-in of wbem_stand_in.h.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using HRESULT = std::int32_t;

constexpr HRESULT MakeHresult(std::uint32_t code) { return static_cast<HRESULT>(code); }
inline bool Succeeded(HRESULT hr) { return hr >= 0; }
inline bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT WBEM_S_FALSE = 1;
inline constexpr HRESULT WBEM_S_ACCESS_DENIED = 0x00040009;
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeHresult(0x80010108);
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = MakeHresult(0x800706BA);
inline constexpr HRESULT RPC_S_SERVER_TOO_BUSY_HR = MakeHresult(0x800706BB);
inline constexpr HRESULT WBEM_E_FAILED = MakeHresult(0x80041001);
inline constexpr HRESULT WBEM_E_NOT_FOUND = MakeHresult(0x80041002);
inline constexpr HRESULT WBEM_E_ACCESS_DENIED = MakeHresult(0x80041003);
inline constexpr HRESULT WBEM_E_TYPE_MISMATCH = MakeHresult(0x80041005);
inline constexpr HRESULT WBEM_E_INVALID_PARAMETER = MakeHresult(0x80041008);
inline constexpr HRESULT WBEM_E_NOT_SUPPORTED = MakeHresult(0x8004100C);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = MakeHresult(0x8004100E);
inline constexpr HRESULT WBEM_E_INVALID_OBJECT = MakeHresult(0x8004100F);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = MakeHresult(0x80041010);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = MakeHresult(0x80041017);
inline constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = MakeHresult(0x80041018);
inline constexpr HRESULT WBEM_E_INVALID_METHOD = MakeHresult(0x8004102E);
inline constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = MakeHresult(0x8004103A);
inline constexpr HRESULT WBEM_E_SERVER_TOO_BUSY = MakeHresult(0x80041045);
inline constexpr HRESULT WBEM_E_LOCAL_CREDENTIALS = MakeHresult(0x80041064);

// Flags and constants of the calls.
inline constexpr std::int32_t WBEM_FLAG_CONNECT_USE_MAX_WAIT = 0x80;
inline constexpr std::int32_t WBEM_FLAG_FORWARD_ONLY = 0x20;
inline constexpr std::int32_t WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr std::int32_t WBEM_FLAG_SHALLOW = 1;
inline constexpr std::int32_t WBEM_NO_WAIT = 0;
inline constexpr std::uint32_t WMI_OBJ_TEXT_CIM_DTD_2_0 = 1;
inline constexpr std::uint32_t RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;
inline constexpr std::uint32_t RPC_C_AUTHZ_DEFAULT = 0xFFFFFFFF;
inline constexpr std::uint32_t RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
inline constexpr std::uint32_t RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr std::uint32_t EOAC_NONE = 0;
inline constexpr std::uint32_t SEC_WINNT_AUTH_IDENTITY_ANSI = 1;

// Variant types, numbered as the platform numbers them.
using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

class WbemUnknown;

// A property value. Only the member of `vt` is meaningful; arrays
// (VT_ARRAY | element type) keep their elements as texts (numbers in
// decimal).
struct Variant {
  VARTYPE vt = VT_EMPTY;
  std::int32_t lVal = 0;
  bool boolVal = false;
  std::uint64_t ullVal = 0;
  std::string bstrVal;
  std::vector<std::string> arrayVal;
  std::shared_ptr<WbemUnknown> punkVal;

  void Clear() { *this = Variant(); }
};

// Coerces in place; DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when the value
// cannot become that type (the variant is then unchanged).
HRESULT VariantChangeType(Variant& value, VARTYPE type);
// One element of an array variant; DISP_E_BADINDEX past the end.
HRESULT SafeArrayGetElement(const Variant& array, std::int32_t index, std::string& element);

// The authentication identity of a proxy: byte strings with their lengths
// (without terminator). The caller owns the bytes.
struct AuthIdentity {
  const unsigned char* User = nullptr;
  std::uint32_t UserLength = 0;
  const unsigned char* Domain = nullptr;
  std::uint32_t DomainLength = 0;
  const unsigned char* Password = nullptr;
  std::uint32_t PasswordLength = 0;
  std::uint32_t Flags = 0;
};

// The security settings of a proxy, without its identity.
struct SecurityBlanket {
  std::uint32_t authnService = RPC_C_AUTHN_DEFAULT;
  std::uint32_t authzService = RPC_C_AUTHZ_DEFAULT;
  std::string serverPrincipal;
  std::uint32_t authnLevel = 0;
  std::uint32_t impLevel = 0;
  std::uint32_t capabilities = EOAC_NONE;
};

class ClientSecurityInterface {
 public:
  virtual HRESULT QueryBlanket(SecurityBlanket& blanket) = 0;
  // The proxy keeps no pointer into `identity` beyond the call.
  virtual HRESULT SetBlanket(const SecurityBlanket& blanket, const AuthIdentity* identity) = 0;

 protected:
  ~ClientSecurityInterface() = default;
};

// The common base of every object the platform hands out.
class WbemUnknown {
 public:
  virtual ~WbemUnknown() = default;
  // The proxy's security interface; null for objects that are no proxy.
  virtual ClientSecurityInterface* QueryClientSecurity() { return nullptr; }
  // False once the proxy lost its server.
  virtual bool IsHandlerConnected() const { return true; }
};

class WbemClassObjectInterface : public WbemUnknown {
 public:
  // Names compare without regard to case.
  virtual HRESULT Get(const std::string& name, std::int32_t flags, Variant& value) = 0;
  virtual HRESULT Put(const std::string& name, std::int32_t flags, const Variant& value,
                      std::int32_t type) = 0;
  // `inSignature` is left null when the method takes no input.
  virtual HRESULT GetMethod(const std::string& name, std::int32_t flags,
                            std::shared_ptr<WbemClassObjectInterface>& inSignature) = 0;
};

class WbemEnumeratorInterface : public WbemUnknown {
 public:
  // Appends up to `count` objects; S_OK when all came, WBEM_S_FALSE when fewer.
  virtual HRESULT Next(std::int32_t timeout, std::uint32_t count,
                       std::vector<std::shared_ptr<WbemClassObjectInterface>>& objects) = 0;
};

class WbemServicesInterface : public WbemUnknown {
 public:
  virtual HRESULT ExecQuery(const std::string& language, const std::string& query,
                            std::int32_t flags,
                            std::shared_ptr<WbemEnumeratorInterface>& result) = 0;
  virtual HRESULT CreateInstanceEnum(const std::string& className, std::int32_t flags,
                                     std::shared_ptr<WbemEnumeratorInterface>& result) = 0;
  virtual HRESULT GetObject(const std::string& path, std::int32_t flags,
                            std::shared_ptr<WbemClassObjectInterface>& result) = 0;
  virtual HRESULT ExecMethod(const std::string& path, const std::string& method, std::int32_t flags,
                             const std::shared_ptr<WbemClassObjectInterface>& inParameters,
                             std::shared_ptr<WbemClassObjectInterface>& outParameters) = 0;
};

class WbemLocatorInterface : public WbemUnknown {
 public:
  // Null user and password: the process's identity.
  virtual HRESULT ConnectServer(const std::string& resource, const char* user, const char* password,
                                std::int32_t flags,
                                std::shared_ptr<WbemServicesInterface>& services) = 0;
};

class WbemContextInterface : public WbemUnknown {};

class WbemObjectTextSourceInterface : public WbemUnknown {
 public:
  virtual HRESULT GetText(std::int32_t flags, WbemClassObjectInterface& object,
                          std::uint32_t format, WbemContextInterface* context,
                          std::string& text) = 0;
};

// Object creation (the stand-in installed for the process).
HRESULT CreateWbemLocator(std::shared_ptr<WbemLocatorInterface>& locator);
HRESULT CreateWbemContext(std::shared_ptr<WbemContextInterface>& context);
HRESULT CreateWbemObjectTextSource(std::shared_ptr<WbemObjectTextSourceInterface>& source);

// Sets the security of a proxy (E_NOINTERFACE for an object that is none).
HRESULT SetProxyBlanket(WbemUnknown& proxy, const SecurityBlanket& blanket,
                        const AuthIdentity* identity);

// Where a message text comes from: the WMI utilities module or the system.
enum class MessageSource { WmiModule, System };
// The text of a code with its line end, as the platform's message tables
// give it; false when the table has none.
bool FormatMessageText(HRESULT code, MessageSource source, std::string& text);

}  // namespace platform
