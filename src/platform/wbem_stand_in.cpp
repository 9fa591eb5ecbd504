// The WMI stand-in's proxies: locator, services, enumerators, class objects
// and the object text source, answering from the CIM repository.

#include "platform/wbem_stand_in.h"

#include <algorithm>
#include <pugixml.hpp>
#include <sstream>

#include "platform/configured_folder.h"
#include "platform/wbem_text.h"
#include "platform/wql.h"

namespace platform {

namespace wbem_stand_in {

using ObjectPtr = std::shared_ptr<WbemClassObjectInterface>;

std::string DefaultWbemFolder() { return ExecutableFolder() + "/WMI"; }

ConfiguredFolder g_wbemFolder("OSTRAVEL_WMI_DIR", DefaultWbemFolder);
std::mutex g_installMutex;
std::shared_ptr<WbemStandIn> g_installed;

bool IsIntegerType(const std::string& type) {
  return type == "sint8" || type == "uint8" || type == "sint16" || type == "uint16" ||
         type == "sint32" || type == "uint32";
}

VARTYPE ElementType(const std::string& type) {
  if (IsIntegerType(type)) return VT_I4;
  if (type == "boolean") return VT_BOOL;
  if (type == "object") return VT_UNKNOWN;
  return VT_BSTR;  // strings, 64-bit integers, datetimes, references
}

// One property of an object: declared CIM type and current value.
struct Slot {
  std::string name;
  std::string type;
  bool isArray = false;
  Variant value;
};

class StandInObject;
std::shared_ptr<StandInObject> MakeEmbedded(const cim::Namespace* ns,
                                            const cim::Instance& instance);

Variant ToVariant(const cim::Value& value, const cim::Namespace* ns) {
  Variant v;
  if (value.isNull) {
    v.vt = VT_NULL;
    return v;
  }
  if (value.isArray) {
    v.vt = static_cast<VARTYPE>(VT_ARRAY | ElementType(value.type));
    v.arrayVal = value.texts;
    return v;
  }
  if (value.type == "object" && value.embedded) {
    v.vt = VT_UNKNOWN;
    v.punkVal = std::static_pointer_cast<WbemUnknown>(
        std::static_pointer_cast<WbemClassObjectInterface>(MakeEmbedded(ns, *value.embedded)));
    return v;
  }
  const std::string& text = value.texts.empty() ? std::string() : value.texts.front();
  switch (ElementType(value.type)) {
    case VT_I4:
      v.vt = VT_I4;
      // Unsigned 32-bit values wrap, as the platform delivers them.
      v.lVal = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10)));
      break;
    case VT_BOOL:
      v.vt = VT_BOOL;
      v.boolVal = platform::EqualsIgnoringCase(text, "true");
      break;
    default:
      v.vt = VT_BSTR;
      v.bstrVal = text;
  }
  return v;
}

std::string VariantText(const Slot& slot, const Variant& value) {
  switch (value.vt) {
    case VT_I4:
      return slot.type.rfind("uint", 0) == 0
                 ? std::to_string(static_cast<std::uint32_t>(value.lVal))
                 : std::to_string(value.lVal);
    case VT_BOOL:
      return value.boolVal ? "true" : "false";
    case VT_UI8:
      return std::to_string(value.ullVal);
    default:
      return value.bstrVal;
  }
}

// Context of the proxies: which stand-in, server, namespace and user.
struct CallContext {
  std::shared_ptr<WbemStandIn> owner;
  cim::Host* host = nullptr;
  cim::Namespace* ns = nullptr;
  WbemStandIn::Match match;

  HRESULT Enter(WbemCall call, const std::string& text) const {
    WbemStandIn::Match m = match;
    m.text = text;
    return owner->Enter(call, m);
  }
  HRESULT Finish(WbemCall call, const std::string& text, HRESULT result) const {
    WbemStandIn::Match m = match;
    m.text = text;
    owner->Record(call, m, result);
    return result;
  }
};

class StandInObject : public WbemClassObjectInterface {
 public:
  enum class Genus { Class = 1, Instance = 2 };

  StandInObject(Genus genus, std::string className, const cim::Namespace* ns)
      : genus_(genus), className_(std::move(className)), ns_(ns) {}

  HRESULT Get(const std::string& name, std::int32_t, Variant& value) override {
    value.Clear();
    if (name.rfind("__", 0) == 0) return GetSystem(name, value);
    for (const Slot& slot : slots_) {
      if (platform::EqualsIgnoringCase(slot.name, name)) {
        value = slot.value;
        return S_OK;
      }
    }
    return WBEM_E_NOT_FOUND;
  }

  HRESULT Put(const std::string& name, std::int32_t, const Variant& value, std::int32_t) override {
    if (context_.owner) {
      const HRESULT scripted = context_.Enter(WbemCall::Put, name);
      if (scripted != S_OK) return context_.Finish(WbemCall::Put, name, scripted);
    }
    for (Slot& slot : slots_) {
      if (!platform::EqualsIgnoringCase(slot.name, name)) continue;
      Variant stored = value;
      // The property keeps its declared type.
      if (!slot.isArray && stored.vt != VT_NULL) {
        const VARTYPE declared = ElementType(slot.type);
        if (declared != VT_UNKNOWN && Failed(VariantChangeType(stored, declared)))
          return WBEM_E_TYPE_MISMATCH;
        // 64-bit integers stay decimal texts, but must be numbers.
        Variant number = stored;
        if ((slot.type == "uint64" && Failed(VariantChangeType(number, VT_UI8))) ||
            (slot.type == "sint64" && Failed(VariantChangeType(number, VT_I4)) &&
             Failed(VariantChangeType(number, VT_UI8)))) {
          return WBEM_E_TYPE_MISMATCH;
        }
      }
      slot.value = std::move(stored);
      return S_OK;
    }
    return WBEM_E_NOT_FOUND;
  }

  HRESULT GetMethod(const std::string& name, std::int32_t, ObjectPtr& inSignature) override {
    inSignature.reset();
    if (context_.owner) {
      const HRESULT scripted = context_.Enter(WbemCall::GetMethod, name);
      if (scripted != S_OK) return context_.Finish(WbemCall::GetMethod, name, scripted);
    }
    const cim::Method* method = ns_ ? ns_->FindMethod(className_, name) : nullptr;
    if (!method) return WBEM_E_NOT_FOUND;
    auto parameters = std::make_shared<StandInObject>(Genus::Class, "__PARAMETERS", ns_);
    for (const cim::Parameter& p : method->parameters) {
      if (!p.in) continue;
      Slot slot{p.name, p.type, p.isArray, Variant()};
      slot.value.vt = VT_NULL;
      parameters->slots_.push_back(slot);
    }
    if (parameters->slots_.empty()) return S_OK;
    parameters->context_ = context_;
    inSignature = parameters;
    return S_OK;
  }

  std::vector<Slot>& Slots() { return slots_; }
  const std::string& ClassName() const { return className_; }
  void SetPath(std::string server, std::string nameSpace, std::string relPath) {
    server_ = std::move(server);
    nameSpace_ = std::move(nameSpace);
    relPath_ = std::move(relPath);
  }
  void SetContext(const CallContext& context) { context_ = context; }
  const std::string& RelPath() const { return relPath_; }
  std::string Path() const {
    return relPath_.empty() ? std::string() : "\\\\" + server_ + "\\" + nameSpace_ + ":" + relPath_;
  }

  // The CIM DTD 2.0 text of the object.
  void Render(pugi::xml_node parent) const {
    const bool isClass = genus_ == Genus::Class && className_ != "__PARAMETERS";
    pugi::xml_node node = parent.append_child(isClass ? "CLASS" : "INSTANCE");
    if (isClass) {
      node.append_attribute("NAME") = className_.c_str();
      const cim::Class* cls = ns_ ? ns_->FindClass(className_) : nullptr;
      if (cls && !cls->superclass.empty())
        node.append_attribute("SUPERCLASS") = cls->superclass.c_str();
    } else {
      node.append_attribute("CLASSNAME") = className_.c_str();
    }
    for (const Slot& slot : slots_) {
      const Variant& v = slot.value;
      if (slot.isArray) {
        pugi::xml_node property = node.append_child("PROPERTY.ARRAY");
        property.append_attribute("NAME") = slot.name.c_str();
        property.append_attribute("TYPE") = slot.type.c_str();
        if (v.vt & VT_ARRAY) {
          pugi::xml_node array = property.append_child("VALUE.ARRAY");
          for (const std::string& item : v.arrayVal)
            array.append_child("VALUE").text() = item.c_str();
        }
        continue;
      }
      if (slot.type == "reference") {
        pugi::xml_node property = node.append_child("PROPERTY.REFERENCE");
        property.append_attribute("NAME") = slot.name.c_str();
        if (v.vt == VT_BSTR) property.append_child("VALUE.REFERENCE").text() = v.bstrVal.c_str();
        continue;
      }
      pugi::xml_node property = node.append_child("PROPERTY");
      property.append_attribute("NAME") = slot.name.c_str();
      if (slot.type == "object") {
        property.append_attribute("TYPE") = "string";
        property.append_attribute("EmbeddedObject") = "object";
        auto embedded = std::dynamic_pointer_cast<StandInObject>(v.punkVal);
        if (v.vt == VT_UNKNOWN && embedded)
          property.append_child("VALUE").text() = embedded->Text().c_str();
        continue;
      }
      property.append_attribute("TYPE") = slot.type.c_str();
      if (v.vt != VT_NULL && v.vt != VT_EMPTY)
        property.append_child("VALUE").text() = VariantText(slot, v).c_str();
    }
  }

  std::string Text() const {
    pugi::xml_document document;
    Render(document);
    std::ostringstream out;
    document.document_element().print(out, "", pugi::format_raw);
    return out.str();
  }

 private:
  HRESULT GetSystem(const std::string& name, Variant& value) const {
    auto text = [&value](const std::string& t) {
      value.vt = t.empty() ? VT_NULL : VT_BSTR;
      value.bstrVal = t;
      return S_OK;
    };
    if (platform::EqualsIgnoringCase(name, "__PATH")) return text(Path());
    if (platform::EqualsIgnoringCase(name, "__RELPATH")) return text(relPath_);
    if (platform::EqualsIgnoringCase(name, "__CLASS")) return text(className_);
    if (platform::EqualsIgnoringCase(name, "__SERVER")) return text(server_);
    if (platform::EqualsIgnoringCase(name, "__NAMESPACE")) return text(nameSpace_);
    if (platform::EqualsIgnoringCase(name, "__SUPERCLASS")) {
      const cim::Class* cls = ns_ ? ns_->FindClass(className_) : nullptr;
      return text(cls ? cls->superclass : std::string());
    }
    if (platform::EqualsIgnoringCase(name, "__GENUS")) {
      value.vt = VT_I4;
      value.lVal = static_cast<std::int32_t>(genus_);
      return S_OK;
    }
    return WBEM_E_NOT_FOUND;
  }

  Genus genus_;
  std::string className_;
  const cim::Namespace* ns_;
  std::vector<Slot> slots_;
  std::string server_;
  std::string nameSpace_;
  std::string relPath_;
  CallContext context_;
};

std::string KeyText(const cim::Property& property) {
  const std::string& text =
      property.value.texts.empty() ? std::string() : property.value.texts.front();
  if (IsIntegerType(property.value.type) || property.value.type == "sint64" ||
      property.value.type == "uint64") {
    return text;
  }
  return "\"" + wbem_text::EscapePathValue(text) + "\"";
}

// The instance's properties: class declarations first, then its own values.
std::vector<cim::Property> Resolve(const cim::Namespace* ns, const cim::Instance& instance) {
  std::vector<cim::Property> properties =
      ns ? ns->AllProperties(instance.className) : std::vector<cim::Property>();
  for (const cim::Property& own : instance.properties) {
    auto same = std::find_if(properties.begin(), properties.end(), [&](const cim::Property& p) {
      return platform::EqualsIgnoringCase(p.name, own.name);
    });
    if (same == properties.end()) {
      properties.push_back(own);
    } else {
      const bool key = same->key;
      *same = own;
      same->key = key;
    }
  }
  return properties;
}

std::string RelativePath(const std::string& className,
                         const std::vector<cim::Property>& properties) {
  std::vector<const cim::Property*> keys;
  for (const cim::Property& p : properties) {
    if (p.key) keys.push_back(&p);
  }
  if (keys.empty()) return className + "=@";
  std::sort(keys.begin(), keys.end(), [](const cim::Property* a, const cim::Property* b) {
    return platform::LowerAscii(a->name) < platform::LowerAscii(b->name);
  });
  std::string path = className;
  const char* separator = ".";
  for (const cim::Property* key : keys) {
    path += separator + key->name + "=" + KeyText(*key);
    separator = ",";
  }
  return path;
}

std::shared_ptr<StandInObject> MakeInstanceObject(const CallContext& context,
                                                  const cim::Instance& instance) {
  auto object = std::make_shared<StandInObject>(StandInObject::Genus::Instance, instance.className,
                                                context.ns);
  const std::vector<cim::Property> properties = Resolve(context.ns, instance);
  for (const cim::Property& p : properties) {
    object->Slots().push_back(
        Slot{p.name, p.value.type, p.value.isArray, ToVariant(p.value, context.ns)});
  }
  object->SetPath(context.host->Name(), context.ns->Path(),
                  RelativePath(instance.className, properties));
  object->SetContext(context);
  return object;
}

std::shared_ptr<StandInObject> MakeEmbedded(const cim::Namespace* ns,
                                            const cim::Instance& instance) {
  auto object =
      std::make_shared<StandInObject>(StandInObject::Genus::Instance, instance.className, ns);
  for (const cim::Property& p : Resolve(ns, instance)) {
    object->Slots().push_back(Slot{p.name, p.value.type, p.value.isArray, ToVariant(p.value, ns)});
  }
  return object;
}

std::shared_ptr<StandInObject> MakeClassObject(const CallContext& context, const cim::Class& cls) {
  auto object = std::make_shared<StandInObject>(StandInObject::Genus::Class, cls.name, context.ns);
  for (const cim::Property& p : context.ns->AllProperties(cls.name)) {
    object->Slots().push_back(
        Slot{p.name, p.value.type, p.value.isArray, ToVariant(p.value, context.ns)});
  }
  object->SetContext(context);
  return object;
}

bool KeyEquals(const cim::Property& property, const std::string& value) {
  const std::string& own =
      property.value.texts.empty() ? std::string() : property.value.texts.front();
  return platform::EqualsIgnoringCase(own, value);
}

bool InstanceMatches(const cim::Namespace& ns, const cim::Instance& instance,
                     const cim::ObjectPath& path) {
  if (!ns.DerivesFrom(instance.className, path.className)) return false;
  std::vector<cim::Property> keys;
  for (const cim::Property& p : Resolve(&ns, instance)) {
    if (p.key) keys.push_back(p);
  }
  if (path.singleton) return keys.empty();
  if (keys.size() != path.keys.size() || keys.empty()) return false;
  for (const auto& [name, value] : path.keys) {
    if (name.empty()) return KeyEquals(keys.front(), value);
    auto key = std::find_if(keys.begin(), keys.end(), [&name = name](const cim::Property& p) {
      return platform::EqualsIgnoringCase(p.name, name);
    });
    if (key == keys.end() || !KeyEquals(*key, value)) return false;
  }
  return true;
}

std::shared_ptr<const cim::Instance> FindInstance(const cim::Namespace& ns,
                                                  const cim::ObjectPath& path) {
  for (const auto& instance : ns.Instances()) {
    if (InstanceMatches(ns, *instance, path)) return instance;
  }
  return nullptr;
}

std::shared_ptr<const cim::Instance> FindInstance(const cim::Namespace& ns,
                                                  const std::string& text) {
  cim::ObjectPath path;
  if (!cim::ParseObjectPath(text, path) || (path.keys.empty() && !path.singleton)) return nullptr;
  return FindInstance(ns, path);
}

// The proxy security every proxy of the stand-in keeps.
class ProxySecurity : public ClientSecurityInterface {
 public:
  explicit ProxySecurity(CallContext context) : context_(std::move(context)) {
    // The process's security as the host sets it up.
    state_.blanket.authnService = 10;
    state_.blanket.authzService = 0;
    state_.blanket.authnLevel = RPC_C_AUTHN_LEVEL_PKT_PRIVACY;
    state_.blanket.impLevel = RPC_C_IMP_LEVEL_IMPERSONATE;
  }
  HRESULT QueryBlanket(SecurityBlanket& blanket) override {
    const HRESULT scripted = context_.Enter(WbemCall::QueryBlanket, std::string());
    if (scripted != S_OK) return context_.Finish(WbemCall::QueryBlanket, std::string(), scripted);
    {
      std::lock_guard lock(mutex_);
      blanket = state_.blanket;
    }
    return context_.Finish(WbemCall::QueryBlanket, std::string(), S_OK);
  }
  HRESULT SetBlanket(const SecurityBlanket& blanket, const AuthIdentity* identity) override {
    const HRESULT scripted = context_.Enter(WbemCall::SetBlanket, std::string());
    if (scripted != S_OK) return context_.Finish(WbemCall::SetBlanket, std::string(), scripted);
    std::lock_guard lock(mutex_);
    state_.blanket = blanket;
    state_.hasIdentity = identity != nullptr;
    if (identity) {
      state_.user.assign(reinterpret_cast<const char*>(identity->User), identity->UserLength);
      state_.domain.assign(reinterpret_cast<const char*>(identity->Domain), identity->DomainLength);
      state_.passwordLength = identity->PasswordLength;
      state_.flags = identity->Flags;
    }
    return context_.Finish(WbemCall::SetBlanket, std::string(), S_OK);
  }
  WbemProxyState State() {
    std::lock_guard lock(mutex_);
    return state_;
  }

 protected:
  CallContext context_;

 private:
  std::mutex mutex_;
  WbemProxyState state_;
};

class StandInEnumerator : public WbemEnumeratorInterface, public ProxySecurity {
 public:
  StandInEnumerator(CallContext context, std::vector<ObjectPtr> objects)
      : ProxySecurity(std::move(context)), objects_(std::move(objects)) {}

  ClientSecurityInterface* QueryClientSecurity() override { return this; }

  HRESULT Next(std::int32_t, std::uint32_t count, std::vector<ObjectPtr>& objects) override {
    const std::string text = std::to_string(count);
    const HRESULT scripted = context_.Enter(WbemCall::Next, text);
    if (scripted != S_OK) return context_.Finish(WbemCall::Next, text, scripted);
    std::lock_guard lock(mutex_);
    std::uint32_t returned = 0;
    while (returned < count && position_ < objects_.size()) {
      objects.push_back(objects_[position_++]);
      ++returned;
    }
    return context_.Finish(WbemCall::Next, text, returned == count ? S_OK : WBEM_S_FALSE);
  }

 private:
  std::mutex mutex_;
  std::vector<ObjectPtr> objects_;
  std::size_t position_ = 0;
};

class StandInServices : public WbemServicesInterface, public ProxySecurity {
 public:
  explicit StandInServices(const CallContext& context)
      : ProxySecurity(context),
        generation_(context.owner->DisconnectGeneration(context.host->Name())) {}

  ClientSecurityInterface* QueryClientSecurity() override { return this; }
  bool IsHandlerConnected() const override {
    return context_.owner->DisconnectGeneration(context_.host->Name()) == generation_;
  }

  HRESULT ExecQuery(const std::string& language, const std::string& query, std::int32_t,
                    std::shared_ptr<WbemEnumeratorInterface>& result) override {
    result.reset();
    HRESULT hr = Begin(WbemCall::ExecQuery, query);
    if (hr == S_OK) {
      std::vector<ObjectPtr> objects;
      hr = platform::EqualsIgnoringCase(language, "WQL") ? RunQuery(query, objects)
                                                         : WBEM_E_INVALID_QUERY_TYPE;
      if (hr == S_OK) result = std::make_shared<StandInEnumerator>(context_, std::move(objects));
    }
    return context_.Finish(WbemCall::ExecQuery, query, hr);
  }

  HRESULT CreateInstanceEnum(const std::string& className, std::int32_t flags,
                             std::shared_ptr<WbemEnumeratorInterface>& result) override {
    result.reset();
    HRESULT hr = Begin(WbemCall::CreateInstanceEnum, className);
    if (hr == S_OK) {
      if (!context_.ns->FindClass(className)) {
        hr = WBEM_E_INVALID_CLASS;
      } else {
        std::vector<ObjectPtr> objects;
        for (const auto& instance : context_.ns->Instances()) {
          const bool member = (flags & WBEM_FLAG_SHALLOW) != 0
                                  ? platform::EqualsIgnoringCase(instance->className, className)
                                  : context_.ns->DerivesFrom(instance->className, className);
          if (member) objects.push_back(Instance(*instance));
        }
        result = std::make_shared<StandInEnumerator>(context_, std::move(objects));
      }
    }
    return context_.Finish(WbemCall::CreateInstanceEnum, className, hr);
  }

  HRESULT GetObject(const std::string& path, std::int32_t, ObjectPtr& result) override {
    result.reset();
    HRESULT hr = Begin(WbemCall::GetObject, path);
    if (hr == S_OK) hr = Lookup(path, result);
    return context_.Finish(WbemCall::GetObject, path, hr);
  }

  HRESULT ExecMethod(const std::string& path, const std::string& method, std::int32_t,
                     const ObjectPtr& in, ObjectPtr& out) override {
    out.reset();
    const std::string text = path + " " + method;
    HRESULT hr = Begin(WbemCall::ExecMethod, text);
    if (hr == S_OK) hr = RunMethod(path, method, in, out);
    return context_.Finish(WbemCall::ExecMethod, text, hr);
  }

 private:
  HRESULT Begin(WbemCall call, const std::string& text) {
    const HRESULT scripted = context_.Enter(call, text);
    if (scripted != S_OK) return scripted;
    return IsHandlerConnected() ? S_OK : RPC_E_DISCONNECTED;
  }

  ObjectPtr Instance(const cim::Instance& instance) {
    return MakeInstanceObject(context_, instance);
  }

  bool KnownProperty(const std::string& className, const std::string& name) {
    if (name.rfind("__", 0) == 0) return true;
    for (const cim::Property& p : context_.ns->AllProperties(className)) {
      if (platform::EqualsIgnoringCase(p.name, name)) return true;
    }
    return false;
  }

  HRESULT RunQuery(const std::string& text, std::vector<ObjectPtr>& objects) {
    wql::Query query;
    if (!wql::Parse(text, query)) return WBEM_E_INVALID_QUERY;
    if (query.kind != wql::Query::Kind::Select) return RunAssociation(query, objects);
    if (!context_.ns->FindClass(query.className)) return WBEM_E_INVALID_CLASS;
    std::vector<std::string> named = query.properties;
    if (query.where) wql::ConditionProperties(*query.where, named);
    for (const std::string& name : named) {
      if (!KnownProperty(query.className, name)) return WBEM_E_INVALID_QUERY;
    }
    for (const auto& instance : context_.ns->Instances()) {
      if (!context_.ns->DerivesFrom(instance->className, query.className)) continue;
      auto object = MakeInstanceObject(context_, *instance);
      if (query.where && !wql::Evaluate(*query.where, [&](const std::string& name) {
            Variant value;
            object->Get(name, 0, value);
            return value;
          })) {
        continue;
      }
      if (!query.properties.empty()) Project(*object, query.properties);
      objects.push_back(object);
    }
    return S_OK;
  }

  // Keeps the selected properties; the path only when every key stays.
  void Project(StandInObject& object, const std::vector<std::string>& names) {
    auto selected = [&](const std::string& name) {
      return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return platform::EqualsIgnoringCase(n, name);
      });
    };
    bool keysKept = true;
    for (const cim::Property& p : context_.ns->AllProperties(object.ClassName())) {
      if (p.key && !selected(p.name)) keysKept = false;
    }
    auto& slots = object.Slots();
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const Slot& s) { return !selected(s.name); }),
                slots.end());
    if (!keysKept) object.SetPath(std::string(), std::string(), std::string());
  }

  HRESULT RunAssociation(const wql::Query& query, std::vector<ObjectPtr>& objects) {
    cim::ObjectPath path;
    if (!cim::ParseObjectPath(query.objectPath, path)) return WBEM_E_INVALID_OBJECT_PATH;
    if (!context_.ns->FindClass(path.className)) return WBEM_E_INVALID_CLASS;
    if ((!query.assocClass.empty() && !context_.ns->FindClass(query.assocClass)) ||
        (!query.resultClass.empty() && !context_.ns->FindClass(query.resultClass))) {
      return WBEM_E_INVALID_CLASS;
    }
    const auto target = FindInstance(*context_.ns, path);
    if (!target) return WBEM_E_NOT_FOUND;
    std::vector<const cim::Instance*> seen;
    for (const auto& association : context_.ns->Instances()) {
      std::vector<std::shared_ptr<const cim::Instance>> ends;
      bool refersToTarget = false;
      for (const cim::Property& p : Resolve(context_.ns, *association)) {
        if (p.value.type != "reference" || p.value.isNull || p.value.texts.empty()) continue;
        auto end = FindInstance(*context_.ns, p.value.texts.front());
        if (end == target && !refersToTarget) {
          refersToTarget = true;
        } else if (end) {
          ends.push_back(end);
        }
      }
      if (!refersToTarget) continue;
      if (!query.assocClass.empty() &&
          !context_.ns->DerivesFrom(association->className, query.assocClass))
        continue;
      if (query.kind == wql::Query::Kind::References) {
        if (query.resultClass.empty() ||
            context_.ns->DerivesFrom(association->className, query.resultClass)) {
          objects.push_back(Instance(*association));
        }
        continue;
      }
      for (const auto& end : ends) {
        if (!query.resultClass.empty() &&
            !context_.ns->DerivesFrom(end->className, query.resultClass))
          continue;
        if (std::find(seen.begin(), seen.end(), end.get()) != seen.end()) continue;
        seen.push_back(end.get());
        objects.push_back(Instance(*end));
      }
    }
    return S_OK;
  }

  HRESULT Lookup(const std::string& text, ObjectPtr& result) {
    cim::ObjectPath path;
    if (!cim::ParseObjectPath(text, path)) return WBEM_E_INVALID_OBJECT_PATH;
    if (path.keys.empty() && !path.singleton) {
      const cim::Class* cls = context_.ns->FindClass(path.className);
      if (!cls) return WBEM_E_NOT_FOUND;
      result = MakeClassObject(context_, *cls);
      return S_OK;
    }
    const auto instance = FindInstance(*context_.ns, path);
    if (!instance) return WBEM_E_NOT_FOUND;
    auto object = MakeInstanceObject(context_, *instance);
    if (cim::JobScript* job = FindJob(*instance)) {
      Variant state;
      state.vt = VT_I4;
      state.lVal = context_.owner->NextJobState(*job);
      object->Put("JobState", 0, state, 0);
    }
    result = object;
    return S_OK;
  }

  cim::JobScript* FindJob(const cim::Instance& instance) {
    for (cim::JobScript& job : context_.ns->Jobs()) {
      if (FindInstance(*context_.ns, job.path).get() == &instance) return &job;
    }
    return nullptr;
  }

  static void SetOutput(StandInObject& out, const std::string& name, const std::string& type,
                        bool isArray, Variant value) {
    for (Slot& slot : out.Slots()) {
      if (platform::EqualsIgnoringCase(slot.name, name)) {
        slot.value = std::move(value);
        return;
      }
    }
    out.Slots().push_back(Slot{name, type, isArray, std::move(value)});
  }

  static Variant Text(const std::string& text) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
  }

  bool InputMatches(const ObjectPtr& in, const cim::MethodResult& result) {
    if (result.matchProperty.empty()) return true;
    Variant value;
    if (!in || Failed(in->Get(result.matchProperty, 0, value)) || value.vt != VT_BSTR) return false;
    const auto a = FindInstance(*context_.ns, value.bstrVal);
    const auto b = FindInstance(*context_.ns, result.matchValue);
    if (a || b) return a == b;
    return platform::EqualsIgnoringCase(value.bstrVal, result.matchValue);
  }

  HRESULT RunMethod(const std::string& text, const std::string& name, const ObjectPtr& in,
                    ObjectPtr& out) {
    cim::ObjectPath path;
    if (!cim::ParseObjectPath(text, path)) return WBEM_E_INVALID_OBJECT_PATH;
    std::shared_ptr<const cim::Instance> instance;
    if (!path.keys.empty() || path.singleton) {
      instance = FindInstance(*context_.ns, path);
      if (!instance) return WBEM_E_NOT_FOUND;
    } else if (!context_.ns->FindClass(path.className)) {
      return WBEM_E_INVALID_CLASS;
    }
    const std::string className = instance ? instance->className : path.className;
    const cim::Method* method = context_.ns->FindMethod(className, name);
    if (!method) return WBEM_E_INVALID_METHOD;
    auto parameters = std::make_shared<StandInObject>(StandInObject::Genus::Instance,
                                                      "__PARAMETERS", context_.ns);
    Variant returnValue;
    returnValue.vt = VT_I4;
    for (const cim::Parameter& p : method->parameters) {
      if (!p.out) continue;
      Variant null;
      null.vt = VT_NULL;
      parameters->Slots().push_back(Slot{p.name, p.type, p.isArray, null});
    }

    if (platform::EqualsIgnoringCase(name, "GetErrorEx") && instance) {
      cim::JobScript* job = FindJob(*instance);
      if (!job || !job->errorsAvailable) return WBEM_E_NOT_SUPPORTED;
      Variant errors;
      errors.vt = VT_ARRAY | VT_BSTR;
      errors.arrayVal = job->errors;
      SetOutput(*parameters, "Errors", "string", true, errors);
    } else if (auto result = std::find_if(
                   context_.ns->Results().begin(), context_.ns->Results().end(),
                   [&](const cim::MethodResult& r) {
                     return platform::EqualsIgnoringCase(r.method, name) &&
                            context_.ns->DerivesFrom(className, r.className) && InputMatches(in, r);
                   });
               result != context_.ns->Results().end()) {
      returnValue.lVal = result->returnValue;
      for (const cim::Property& output : result->outputs) {
        SetOutput(*parameters, output.name, output.value.type, output.value.isArray,
                  ToVariant(output.value, context_.ns));
      }
      if (!result->job.empty())
        SetOutput(*parameters, "Job", "reference", false, Text(result->job));
    } else if (platform::EqualsIgnoringCase(name, "GetVirtualHardDiskSettingData")) {
      // The settings of the disk file that the repository describes.
      Variant wanted;
      if (in) in->Get("Path", 0, wanted);
      std::shared_ptr<StandInObject> settings;
      for (const auto& candidate : context_.ns->Instances()) {
        if (!context_.ns->DerivesFrom(candidate->className, "Msvm_VirtualHardDiskSettingData"))
          continue;
        auto object = MakeInstanceObject(context_, *candidate);
        Variant diskPath;
        object->Get("Path", 0, diskPath);
        if (wanted.vt == VT_BSTR && diskPath.vt == VT_BSTR &&
            platform::EqualsIgnoringCase(diskPath.bstrVal, wanted.bstrVal)) {
          settings = object;
          break;
        }
      }
      // 32779: the platform's "file not found" result.
      returnValue.lVal = settings ? 0 : 32779;
      if (settings) SetOutput(*parameters, "SettingData", "string", false, Text(settings->Text()));
    } else {
      return WBEM_E_NOT_SUPPORTED;
    }
    SetOutput(*parameters, "ReturnValue", method->returnType, false, returnValue);
    out = parameters;
    return S_OK;
  }

  std::uint64_t generation_;
};

class StandInLocator : public WbemLocatorInterface {
 public:
  explicit StandInLocator(std::shared_ptr<WbemStandIn> owner) : owner_(std::move(owner)) {}

  HRESULT ConnectServer(const std::string& resource, const char* user, const char* password,
                        std::int32_t, std::shared_ptr<WbemServicesInterface>& services) override {
    services.reset();
    WbemStandIn::Match match;
    match.user = user ? user : "";
    if (resource.rfind("\\\\", 0) == 0) {
      const std::size_t end = resource.find('\\', 2);
      match.server = resource.substr(2, end == std::string::npos ? std::string::npos : end - 2);
      match.nameSpace = end == std::string::npos ? std::string() : resource.substr(end + 1);
    } else {
      match.nameSpace = resource;
    }
    WbemStandIn::Match call = match;
    call.text = resource;
    HRESULT hr = owner_->Enter(WbemCall::ConnectServer, call);
    if (hr == S_OK) hr = Connect(match, user, password, services);
    owner_->Record(WbemCall::ConnectServer, call, hr);
    return hr;
  }

 private:
  HRESULT Connect(const WbemStandIn::Match& match, const char* user, const char* password,
                  std::shared_ptr<WbemServicesInterface>& services) {
    cim::Host* host = nullptr;
    if (match.server.empty()) {
      if (user != nullptr && *user != '\0') return WBEM_E_LOCAL_CREDENTIALS;
      host = owner_->Repository().LocalHost();
    } else {
      host = owner_->Repository().FindHost(match.server);
    }
    if (!host) return RPC_S_SERVER_UNAVAILABLE_HR;
    if (user == nullptr) {
      if (!host->processIdentityAllowed) return WBEM_E_ACCESS_DENIED;
    } else if (!host->Accepts(user, password ? password : "")) {
      return E_ACCESSDENIED;
    }
    cim::Namespace* ns = host->FindNamespace(match.nameSpace);
    if (!ns) return WBEM_E_INVALID_NAMESPACE;
    CallContext context{owner_, host, ns, match};
    services = std::make_shared<StandInServices>(context);
    return S_OK;
  }

  std::shared_ptr<WbemStandIn> owner_;
};

class StandInContext : public WbemContextInterface {};

class StandInTextSource : public WbemObjectTextSourceInterface {
 public:
  explicit StandInTextSource(std::shared_ptr<WbemStandIn> owner) : owner_(std::move(owner)) {}
  HRESULT GetText(std::int32_t, WbemClassObjectInterface& object, std::uint32_t format,
                  WbemContextInterface*, std::string& text) override {
    text.clear();
    HRESULT hr = owner_->Enter(WbemCall::GetText, {});
    if (hr == S_OK) {
      auto* standIn = dynamic_cast<StandInObject*>(&object);
      if (format != WMI_OBJ_TEXT_CIM_DTD_2_0) {
        hr = WBEM_E_INVALID_PARAMETER;
      } else if (!standIn) {
        hr = WBEM_E_INVALID_OBJECT;
      } else {
        text = standIn->Text();
      }
    }
    owner_->Record(WbemCall::GetText, {}, hr);
    return hr;
  }

 private:
  std::shared_ptr<WbemStandIn> owner_;
};

bool MatchField(const std::string& pattern, const std::string& value) {
  return pattern.empty() || platform::EqualsIgnoringCase(pattern, value);
}

}  // namespace wbem_stand_in

WbemStandIn::WbemStandIn(const std::string& folder) { repository_.Load(folder); }

void WbemStandIn::Script(WbemCall call, std::vector<HRESULT> outcomes, Match match) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(Scripted{call, std::move(match), std::move(outcomes), 0});
}

void WbemStandIn::SetGate(WbemCall call, std::shared_ptr<WbemGate> gate) {
  std::lock_guard lock(mutex_);
  gates_[call] = std::move(gate);
}

void WbemStandIn::DisconnectProxies(const std::string& server) {
  std::lock_guard lock(mutex_);
  if (server.empty()) {
    ++disconnectAll_;
    return;
  }
  const cim::Host* host = repository_.FindHost(server);
  ++disconnects_[platform::LowerAscii(host ? host->Name() : server)];
}

std::uint64_t WbemStandIn::DisconnectGeneration(const std::string& server) const {
  std::lock_guard lock(mutex_);
  auto it = disconnects_.find(platform::LowerAscii(server));
  return disconnectAll_ + (it == disconnects_.end() ? 0 : it->second);
}

std::vector<WbemJournalEntry> WbemStandIn::Journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::size_t WbemStandIn::Count(WbemCall call) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      journal_.begin(), journal_.end(), [&](const WbemJournalEntry& e) { return e.call == call; }));
}

HRESULT WbemStandIn::Enter(WbemCall call, const Match& context) {
  std::shared_ptr<WbemGate> gate;
  HRESULT outcome = S_OK;
  {
    std::lock_guard lock(mutex_);
    auto it = gates_.find(call);
    if (it != gates_.end()) gate = it->second;
    for (Scripted& script : scripts_) {
      if (script.call != call || script.next >= script.outcomes.size()) continue;
      if (!wbem_stand_in::MatchField(script.match.server, context.server) ||
          !wbem_stand_in::MatchField(script.match.nameSpace, context.nameSpace) ||
          !wbem_stand_in::MatchField(script.match.user, context.user) ||
          !wbem_stand_in::MatchField(script.match.text, context.text)) {
        continue;
      }
      outcome = script.outcomes[script.next++];
      break;
    }
  }
  if (gate) gate->Pass();
  return outcome;
}

void WbemStandIn::Record(WbemCall call, const Match& context, HRESULT result) {
  std::lock_guard lock(mutex_);
  journal_.push_back(WbemJournalEntry{call, context.server, context.nameSpace, context.user,
                                      context.text, result});
}

std::int32_t WbemStandIn::NextJobState(cim::JobScript& job) {
  std::lock_guard lock(repositoryMutex_);
  if (job.states.empty()) return 7;
  const std::int32_t state = job.states.front();
  if (job.states.size() > 1) job.states.erase(job.states.begin());
  return state;
}

void WbemGate::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

void WbemGate::WaitForArrivals(int count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return arrivals_ >= count; });
}

void WbemGate::Pass() {
  std::unique_lock lock(mutex_);
  ++arrivals_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_; });
}

bool QueryWbemProxyState(WbemUnknown& proxy, WbemProxyState& state) {
  auto* security = dynamic_cast<wbem_stand_in::ProxySecurity*>(proxy.QueryClientSecurity());
  if (!security) return false;
  state = security->State();
  return true;
}

void InstallWbemStandIn(std::shared_ptr<WbemStandIn> standIn) {
  std::lock_guard lock(wbem_stand_in::g_installMutex);
  wbem_stand_in::g_installed = std::move(standIn);
}

std::shared_ptr<WbemStandIn> InstalledWbemStandIn() {
  std::lock_guard lock(wbem_stand_in::g_installMutex);
  if (!wbem_stand_in::g_installed) {
    wbem_stand_in::g_installed = std::make_shared<WbemStandIn>(WbemRepositoryFolder());
  }
  return wbem_stand_in::g_installed;
}

void SetWbemRepositoryFolder(const std::string& folder) { wbem_stand_in::g_wbemFolder.Set(folder); }
std::string WbemRepositoryFolder() { return wbem_stand_in::g_wbemFolder.Get(); }

namespace wbem_stand_in {
std::shared_ptr<WbemStandIn> InstalledOrNull() {
  try {
    return InstalledWbemStandIn();
  } catch (const std::exception&) {
    // A repository that cannot be read leaves WMI unregistered.
    return nullptr;
  }
}
}  // namespace wbem_stand_in

HRESULT CreateWbemLocator(std::shared_ptr<WbemLocatorInterface>& locator) {
  locator.reset();
  auto standIn = wbem_stand_in::InstalledOrNull();
  if (!standIn) return REGDB_E_CLASSNOTREG;
  HRESULT hr = standIn->Enter(WbemCall::CreateLocator, {});
  if (hr == S_OK) locator = std::make_shared<wbem_stand_in::StandInLocator>(standIn);
  standIn->Record(WbemCall::CreateLocator, {}, hr);
  return hr;
}

HRESULT CreateWbemContext(std::shared_ptr<WbemContextInterface>& context) {
  context.reset();
  auto standIn = wbem_stand_in::InstalledOrNull();
  if (!standIn) return REGDB_E_CLASSNOTREG;
  HRESULT hr = standIn->Enter(WbemCall::CreateContext, {});
  if (hr == S_OK) context = std::make_shared<wbem_stand_in::StandInContext>();
  standIn->Record(WbemCall::CreateContext, {}, hr);
  return hr;
}

HRESULT CreateWbemObjectTextSource(std::shared_ptr<WbemObjectTextSourceInterface>& source) {
  source.reset();
  auto standIn = wbem_stand_in::InstalledOrNull();
  if (!standIn) return REGDB_E_CLASSNOTREG;
  HRESULT hr = standIn->Enter(WbemCall::CreateTextSource, {});
  if (hr == S_OK) source = std::make_shared<wbem_stand_in::StandInTextSource>(standIn);
  standIn->Record(WbemCall::CreateTextSource, {}, hr);
  return hr;
}

}  // namespace platform
