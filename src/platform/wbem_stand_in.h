#pragma once

// The WMI stand-in: a CIM repository of DMTF CIM-XML files, a WQL subset,
// method providers and scripted faults behind the interfaces of wbem.h.
//
// Repository folder layout (every name compared without regard to case):
//   <folder>/<server>/host.xml           <HOST NAME= LOCAL= PROCESSIDENTITY=>
//                                          <ALIAS NAME=/>... <ACCOUNT NAME= SHA256=/>...
//   <folder>/<server>/<namespace path>/*.xml  CIM-XML documents (<CIM><DECLARATION>
//                                          <DECLGROUP><VALUE.OBJECT> CLASS or INSTANCE),
//                                          read in file-name order, and "providers.xml"
//                                          (<PROVIDERS> <RESULT>... <JOB>...).
// Instances keep their document order; an enumeration of a class yields the
// instances of the class and of its subclasses in that order.
//
// Values reach callers as the platform gives them to scripts: integers of
// up to 32 bits as VT_I4, 64-bit integers as decimal VT_BSTR, booleans,
// strings, datetimes and references as VT_BSTR, arrays as VT_ARRAY, embedded
// instances as VT_UNKNOWN; "__PATH", "__RELPATH", "__CLASS", "__SERVER",
// "__NAMESPACE", "__SUPERCLASS" and "__GENUS" are answered for every object.
//
// Thread-safety: the repository is filled before the stand-in is used; every
// call is then safe from any thread. Scripts, gates and the journal may be
// changed at any time.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wbem.h"

namespace platform {

namespace cim {

// A CIM value: its type name ("string", "boolean", "uint32", "sint64",
// "datetime", "reference", "object"...), null or a list of texts (one for a
// scalar), or an embedded instance.
struct Instance;
struct Value {
  std::string type = "string";
  bool isArray = false;
  bool isNull = true;
  std::vector<std::string> texts;
  std::shared_ptr<const Instance> embedded;

  static Value Text(std::string type, std::string text);
  static Value Array(std::string type, std::vector<std::string> texts);
};

struct Property {
  std::string name;
  Value value;  // type, array-ness and default
  bool key = false;
};

struct Parameter {
  std::string name;
  std::string type = "string";
  bool isArray = false;
  bool in = true;
  bool out = false;
};

struct Method {
  std::string name;
  std::string returnType = "uint32";
  std::vector<Parameter> parameters;
};

struct Class {
  std::string name;
  std::string superclass;
  bool association = false;
  std::vector<Property> properties;
  std::vector<Method> methods;
};

struct Instance {
  std::string className;
  std::vector<Property> properties;  // values given; undeclared ones allowed
};

// An object path: [\\server\namespace:]Class[.Key="v",Key=3 | ="v" | =@].
struct ObjectPath {
  std::string server;
  std::string nameSpace;
  std::string className;
  std::vector<std::pair<std::string, std::string>> keys;  // unnamed key: empty name
  bool singleton = false;
};
// False for text that is no object path. Key values lose their quotes and
// escapes (\" and \\).
bool ParseObjectPath(const std::string& text, ObjectPath& path);

// A scripted method result: the method (ignoring case) on an object of
// `className` or a subclass, optionally only when the input `matchProperty`
// equals `matchValue` (as object paths when both are paths).
struct MethodResult {
  std::string className;
  std::string method;
  std::string matchProperty;
  std::string matchValue;
  std::int32_t returnValue = 0;
  std::vector<Property> outputs;
  std::string job;  // object path of the started job, or empty
};

// A job whose "JobState" takes the given values, one per fetch of the job
// (the last repeats); `errors` are the CIM-XML texts GetErrorEx answers.
struct JobScript {
  std::string path;
  std::vector<std::int32_t> states;
  std::vector<std::string> errors;
  bool errorsAvailable = true;
};

class Namespace {
 public:
  explicit Namespace(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  void AddClass(Class cls);
  void AddInstance(Instance instance);
  // Adds the classes and instances of a CIM-XML document; throws
  // std::runtime_error naming the fault.
  void LoadCimXml(const std::string& text, const std::string& origin = "document");
  // Every instance's class is declared; throws std::runtime_error.
  void Validate() const;
  void LoadProviders(const std::string& text, const std::string& origin = "providers");
  void AddMethodResult(MethodResult result) { results_.push_back(std::move(result)); }
  void AddJob(JobScript job) { jobs_.push_back(std::move(job)); }

  const Class* FindClass(const std::string& name) const;
  // True when `name` is `base` or derives from it.
  bool DerivesFrom(const std::string& name, const std::string& base) const;
  // Declared properties of a class with its superclasses' first.
  std::vector<Property> AllProperties(const std::string& className) const;
  const Method* FindMethod(const std::string& className, const std::string& method) const;
  const std::vector<std::shared_ptr<const Instance>>& Instances() const { return instances_; }
  const std::vector<MethodResult>& Results() const { return results_; }
  std::vector<JobScript>& Jobs() { return jobs_; }

 private:
  std::string path_;
  std::vector<Class> classes_;
  std::vector<std::shared_ptr<const Instance>> instances_;
  std::vector<MethodResult> results_;
  std::vector<JobScript> jobs_;
};

struct Account {
  std::string name;       // "hv1\admin"
  std::string sha256Hex;  // of the password
};

class Host {
 public:
  explicit Host(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  bool Matches(const std::string& server) const;
  void AddAlias(std::string alias) { aliases_.push_back(std::move(alias)); }
  void AddAccount(const std::string& name, const std::string& password);
  bool Accepts(const std::string& user, const std::string& password) const;
  Namespace& AddNamespace(const std::string& path);
  Namespace* FindNamespace(const std::string& path);

  bool local = false;
  bool processIdentityAllowed = true;
  std::vector<Account> accounts;

 private:
  std::string name_;
  std::vector<std::string> aliases_;
  std::vector<std::unique_ptr<Namespace>> namespaces_;
};

class Repository {
 public:
  Host& AddHost(const std::string& name);
  Host* FindHost(const std::string& server);
  Host* LocalHost();
  // Reads every server folder below `folder`; throws std::runtime_error.
  void Load(const std::string& folder);

 private:
  std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace cim

// The calls the stand-in journals and can fail on script.
enum class WbemCall {
  CreateLocator,
  ConnectServer,
  SetBlanket,
  QueryBlanket,
  ExecQuery,
  CreateInstanceEnum,
  Next,
  GetObject,
  ExecMethod,
  GetMethod,
  Put,
  CreateContext,
  CreateTextSource,
  GetText,
};

struct WbemJournalEntry {
  WbemCall call;
  std::string server;
  std::string nameSpace;
  std::string user;  // never a password
  std::string text;  // resource, query, class, path or method
  HRESULT result = S_OK;
};

// Holds the calls of one kind until opened; counts the calls that arrived.
class WbemGate {
 public:
  void Open();
  // Blocks until `count` calls have arrived at the gate.
  void WaitForArrivals(int count);
  void Pass();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrivals_ = 0;
};

class WbemStandIn : public std::enable_shared_from_this<WbemStandIn> {
 public:
  WbemStandIn() = default;
  // Loads the repository folder; throws std::runtime_error.
  explicit WbemStandIn(const std::string& folder);

  cim::Repository& Repository() { return repository_; }

  // Every following call of that kind matching (server, namespace, user,
  // text; empty fields match all, compared ignoring case) takes the next
  // outcome; S_OK runs the call normally. An exhausted script no longer
  // matches.
  struct Match {
    std::string server, nameSpace, user, text;
  };
  void Script(WbemCall call, std::vector<HRESULT> outcomes, Match match = {});
  void SetGate(WbemCall call, std::shared_ptr<WbemGate> gate);
  // Every services proxy of that server (all when empty) reports itself
  // disconnected and fails its calls with RPC_E_DISCONNECTED.
  void DisconnectProxies(const std::string& server = std::string());

  std::vector<WbemJournalEntry> Journal() const;
  std::size_t Count(WbemCall call) const;

  // Internal: run by the proxies.
  HRESULT Enter(WbemCall call, const Match& context);
  void Record(WbemCall call, const Match& context, HRESULT result);
  std::uint64_t DisconnectGeneration(const std::string& server) const;
  std::int32_t NextJobState(cim::JobScript& job);
  std::mutex& RepositoryMutex() { return repositoryMutex_; }

 private:
  struct Scripted {
    WbemCall call;
    Match match;
    std::vector<HRESULT> outcomes;
    std::size_t next = 0;
  };
  cim::Repository repository_;
  mutable std::mutex mutex_;
  std::mutex repositoryMutex_;  // job positions
  std::vector<Scripted> scripts_;
  std::map<WbemCall, std::shared_ptr<WbemGate>> gates_;
  std::vector<WbemJournalEntry> journal_;
  std::map<std::string, std::uint64_t> disconnects_;
  std::uint64_t disconnectAll_ = 0;
};

// What a stand-in proxy holds of its security: the blanket and a copy of
// the identity's user and domain (never its password).
struct WbemProxyState {
  SecurityBlanket blanket;
  bool hasIdentity = false;
  std::string user;
  std::string domain;
  std::uint32_t passwordLength = 0;
  std::uint32_t flags = 0;
};
// False for an object that is no stand-in proxy.
bool QueryWbemProxyState(WbemUnknown& proxy, WbemProxyState& state);

// The stand-in that the creation calls of wbem.h use; without one installed
// they install one over WbemRepositoryFolder(). Null uninstalls.
void InstallWbemStandIn(std::shared_ptr<WbemStandIn> standIn);
std::shared_ptr<WbemStandIn> InstalledWbemStandIn();

// The repository folder: the one set here, else $OSTRAVEL_WMI_DIR, else
// "WMI" beside the executable.
void SetWbemRepositoryFolder(const std::string& folder);
std::string WbemRepositoryFolder();

namespace wbem_stand_in {
// The installed stand-in, installing one over WbemRepositoryFolder() first;
// null when that repository cannot be read.
std::shared_ptr<WbemStandIn> InstalledOrNull();
}  // namespace wbem_stand_in

}  // namespace platform
