// The CIM repository of the WMI stand-in: its model and the CIM-XML reader.

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/wbem_stand_in.h"
#include "platform/wbem_text.h"

namespace platform::cim {

namespace wbem_repository {

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

[[noreturn]] void Fail(const std::string& origin, const std::string& what) {
  throw std::runtime_error(origin + ": " + what);
}

bool IsTrue(const char* text) { return platform::EqualsIgnoringCase(text, "true"); }

Value ReadValue(const pugi::xml_node& property, const std::string& origin);

std::shared_ptr<const Instance> ReadInstance(const pugi::xml_node& node, const std::string& origin);

// <PROPERTY>, <PROPERTY.ARRAY> or <PROPERTY.REFERENCE> of a class or an instance.
Property ReadProperty(const pugi::xml_node& node, const std::string& origin) {
  Property property;
  property.name = node.attribute("NAME").value();
  if (property.name.empty()) Fail(origin, "a property without NAME");
  for (const pugi::xml_node& qualifier : node.children("QUALIFIER")) {
    if (platform::EqualsIgnoringCase(qualifier.attribute("NAME").value(), "key")) {
      property.key = IsTrue(qualifier.child_value("VALUE"));
    }
  }
  property.value = ReadValue(node, origin);
  return property;
}

Value ReadValue(const pugi::xml_node& property, const std::string& origin) {
  Value value;
  const std::string element = property.name();
  if (element == "PROPERTY.REFERENCE") {
    value.type = "reference";
    if (const pugi::xml_node reference = property.child("VALUE.REFERENCE")) {
      // Either an INSTANCENAME or the path as text.
      if (const pugi::xml_node name = reference.child("INSTANCENAME")) {
        std::string path = name.attribute("CLASSNAME").value();
        const char* separator = ".";
        for (const pugi::xml_node& binding : name.children("KEYBINDING")) {
          const pugi::xml_node keyValue = binding.child("KEYVALUE");
          path += separator;
          path += binding.attribute("NAME").value();
          path += "=";
          if (std::string(keyValue.attribute("VALUETYPE").as_string("string")) == "numeric") {
            path += keyValue.text().get();
          } else {
            path += "\"" + wbem_text::EscapePathValue(keyValue.text().get()) + "\"";
          }
          separator = ",";
        }
        value.texts.push_back(path);
      } else {
        value.texts.push_back(reference.text().get());
      }
      value.isNull = false;
    }
    return value;
  }
  value.type = property.attribute("TYPE").as_string("string");
  const std::string embedded = property.attribute("EmbeddedObject").value();
  if (element == "PROPERTY.ARRAY") {
    value.isArray = true;
    if (const pugi::xml_node array = property.child("VALUE.ARRAY")) {
      value.isNull = false;
      for (const pugi::xml_node& item : array.children("VALUE"))
        value.texts.push_back(item.text().get());
    }
    return value;
  }
  if (element != "PROPERTY") Fail(origin, "unexpected element " + element);
  if (const pugi::xml_node item = property.child("VALUE")) {
    value.isNull = false;
    value.texts.push_back(item.text().get());
    if (!embedded.empty()) {
      value.type = "object";
      pugi::xml_document inner;
      if (!inner.load_string(value.texts.front().c_str()))
        Fail(origin, "embedded object of " + std::string(property.attribute("NAME").value()) +
                         " does not parse");
      const pugi::xml_node instance = inner.child("INSTANCE");
      if (!instance) Fail(origin, "embedded object without INSTANCE");
      value.embedded = ReadInstance(instance, origin);
      value.texts.clear();
    }
  }
  return value;
}

std::shared_ptr<const Instance> ReadInstance(const pugi::xml_node& node,
                                             const std::string& origin) {
  auto instance = std::make_shared<Instance>();
  instance->className = node.attribute("CLASSNAME").value();
  if (instance->className.empty()) Fail(origin, "an INSTANCE without CLASSNAME");
  for (const pugi::xml_node& child : node.children()) {
    const std::string element = child.name();
    if (element.rfind("PROPERTY", 0) == 0)
      instance->properties.push_back(ReadProperty(child, origin));
  }
  return instance;
}

Class ReadClass(const pugi::xml_node& node, const std::string& origin) {
  Class cls;
  cls.name = node.attribute("NAME").value();
  if (cls.name.empty()) Fail(origin, "a CLASS without NAME");
  cls.superclass = node.attribute("SUPERCLASS").value();
  for (const pugi::xml_node& child : node.children()) {
    const std::string element = child.name();
    if (element == "QUALIFIER" &&
        platform::EqualsIgnoringCase(child.attribute("NAME").value(), "Association")) {
      cls.association = IsTrue(child.child_value("VALUE"));
    } else if (element.rfind("PROPERTY", 0) == 0) {
      cls.properties.push_back(ReadProperty(child, origin));
    } else if (element == "METHOD") {
      Method method;
      method.name = child.attribute("NAME").value();
      method.returnType = child.attribute("TYPE").as_string("uint32");
      for (const pugi::xml_node& parameter : child.children()) {
        const std::string kind = parameter.name();
        if (kind.rfind("PARAMETER", 0) != 0) continue;
        Parameter p;
        p.name = parameter.attribute("NAME").value();
        p.type = kind == "PARAMETER.REFERENCE" || kind == "PARAMETER.REFARRAY"
                     ? "reference"
                     : parameter.attribute("TYPE").as_string("string");
        p.isArray = kind == "PARAMETER.ARRAY" || kind == "PARAMETER.REFARRAY";
        p.in = false;
        p.out = false;
        for (const pugi::xml_node& qualifier : parameter.children("QUALIFIER")) {
          const char* name = qualifier.attribute("NAME").value();
          if (platform::EqualsIgnoringCase(name, "In"))
            p.in = IsTrue(qualifier.child_value("VALUE"));
          if (platform::EqualsIgnoringCase(name, "Out"))
            p.out = IsTrue(qualifier.child_value("VALUE"));
        }
        if (!p.in && !p.out) p.in = true;
        method.parameters.push_back(p);
      }
      cls.methods.push_back(method);
    }
  }
  return cls;
}

}  // namespace wbem_repository

Value Value::Text(std::string type, std::string text) {
  Value value;
  value.type = std::move(type);
  value.isNull = false;
  value.texts.push_back(std::move(text));
  return value;
}

Value Value::Array(std::string type, std::vector<std::string> texts) {
  Value value;
  value.type = std::move(type);
  value.isArray = true;
  value.isNull = false;
  value.texts = std::move(texts);
  return value;
}

bool ParseObjectPath(const std::string& text, ObjectPath& path) {
  path = ObjectPath();
  std::size_t pos = 0;
  if (text.rfind("\\\\", 0) == 0) {
    const std::size_t serverEnd = text.find('\\', 2);
    const std::size_t colon = text.find(':');
    if (serverEnd == std::string::npos || colon == std::string::npos || colon < serverEnd)
      return false;
    path.server = text.substr(2, serverEnd - 2);
    path.nameSpace = text.substr(serverEnd + 1, colon - serverEnd - 1);
    pos = colon + 1;
  } else {
    // A namespace without a server: "root\cimv2:Class".
    const std::size_t colon = text.find(':');
    const std::size_t quote = text.find('"');
    if (colon != std::string::npos && (quote == std::string::npos || colon < quote)) {
      path.nameSpace = text.substr(0, colon);
      pos = colon + 1;
    }
  }
  std::size_t nameEnd = pos;
  while (nameEnd < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_')) {
    ++nameEnd;
  }
  path.className = text.substr(pos, nameEnd - pos);
  if (path.className.empty()) return false;
  pos = nameEnd;
  if (pos == text.size()) return true;
  auto readValue = [&](std::string& value) {
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      while (pos < text.size() && text[pos] != '"') {
        if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
        value += text[pos++];
      }
      if (pos == text.size()) return false;
      ++pos;
      return true;
    }
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ',') ++pos;
    value = text.substr(start, pos - start);
    return !value.empty();
  };
  if (text[pos] == '=') {
    ++pos;
    if (text.compare(pos, std::string::npos, "@") == 0) {
      path.singleton = true;
      return true;
    }
    std::string value;
    if (!readValue(value) || pos != text.size()) return false;
    path.keys.emplace_back(std::string(), value);
    return true;
  }
  if (text[pos] != '.') return false;
  ++pos;
  while (true) {
    const std::size_t equals = text.find('=', pos);
    if (equals == std::string::npos || equals == pos) return false;
    std::string name = text.substr(pos, equals - pos);
    pos = equals + 1;
    std::string value;
    if (!readValue(value)) return false;
    path.keys.emplace_back(std::move(name), std::move(value));
    if (pos == text.size()) return true;
    if (text[pos] != ',') return false;
    ++pos;
  }
}

void Namespace::AddClass(Class cls) {
  for (Class& existing : classes_) {
    if (platform::EqualsIgnoringCase(existing.name, cls.name)) {
      existing = std::move(cls);
      return;
    }
  }
  classes_.push_back(std::move(cls));
}

void Namespace::AddInstance(Instance instance) {
  if (!FindClass(instance.className)) {
    throw std::runtime_error("instance of undeclared class " + instance.className);
  }
  instances_.push_back(std::make_shared<const Instance>(std::move(instance)));
}

void Namespace::LoadCimXml(const std::string& text, const std::string& origin) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(text.c_str());
  if (!parsed) wbem_repository::Fail(origin, std::string("not XML: ") + parsed.description());
  const pugi::xml_node root = document.document_element();
  std::vector<pugi::xml_node> objects;
  if (std::string(root.name()) == "CIM") {
    for (const pugi::xml_node& group : root.child("DECLARATION").children()) {
      for (const pugi::xml_node& object : group.children("VALUE.OBJECT")) {
        for (const pugi::xml_node& item : object.children()) objects.push_back(item);
      }
    }
  } else {
    objects.push_back(root);
  }
  for (const pugi::xml_node& item : objects) {
    const std::string element = item.name();
    if (element == "CLASS") {
      AddClass(wbem_repository::ReadClass(item, origin));
    } else if (element == "INSTANCE") {
      // The class may come from a later document; Validate checks.
      instances_.push_back(wbem_repository::ReadInstance(item, origin));
    } else {
      wbem_repository::Fail(origin, "unexpected element " + element);
    }
  }
}

void Namespace::LoadProviders(const std::string& text, const std::string& origin) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(text.c_str());
  if (!parsed) wbem_repository::Fail(origin, std::string("not XML: ") + parsed.description());
  for (const pugi::xml_node& item : document.child("PROVIDERS").children()) {
    const std::string element = item.name();
    if (element == "RESULT") {
      MethodResult result;
      result.className = item.attribute("CLASSNAME").value();
      result.method = item.attribute("METHOD").value();
      result.matchProperty = item.attribute("MATCHPROPERTY").value();
      result.matchValue = item.attribute("MATCHVALUE").value();
      result.returnValue = item.attribute("RETURNVALUE").as_int();
      result.job = item.attribute("JOB").value();
      for (const pugi::xml_node& child : item.children()) {
        if (std::string(child.name()).rfind("PROPERTY", 0) == 0) {
          result.outputs.push_back(wbem_repository::ReadProperty(child, origin));
        }
      }
      AddMethodResult(std::move(result));
    } else if (element == "JOB") {
      JobScript job;
      job.path = item.attribute("PATH").value();
      std::istringstream states(item.attribute("STATES").value());
      for (std::int32_t state; states >> state;) job.states.push_back(state);
      job.errorsAvailable =
          !platform::EqualsIgnoringCase(item.attribute("GETERROREX").value(), "unavailable");
      for (const pugi::xml_node& error : item.children("ERROR")) {
        std::ostringstream out;
        for (const pugi::xml_node& child : error.children()) child.print(out, "", pugi::format_raw);
        job.errors.push_back(out.str());
      }
      AddJob(std::move(job));
    } else {
      wbem_repository::Fail(origin, "unexpected element " + element);
    }
  }
}

void Namespace::Validate() const {
  for (const auto& instance : instances_) {
    if (!FindClass(instance->className)) {
      throw std::runtime_error(path_ + ": instance of undeclared class " + instance->className);
    }
  }
}

const Class* Namespace::FindClass(const std::string& name) const {
  for (const Class& cls : classes_) {
    if (platform::EqualsIgnoringCase(cls.name, name)) return &cls;
  }
  return nullptr;
}

bool Namespace::DerivesFrom(const std::string& name, const std::string& base) const {
  std::string current = name;
  for (int depth = 0; depth < 64 && !current.empty(); ++depth) {
    if (platform::EqualsIgnoringCase(current, base)) return true;
    const Class* cls = FindClass(current);
    if (!cls) return false;
    current = cls->superclass;
  }
  return false;
}

std::vector<Property> Namespace::AllProperties(const std::string& className) const {
  std::vector<const Class*> chain;
  for (const Class* cls = FindClass(className); cls && chain.size() < 64;
       cls = FindClass(cls->superclass)) {
    chain.push_back(cls);
  }
  std::vector<Property> properties;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const Property& property : (*it)->properties) {
      auto same = std::find_if(properties.begin(), properties.end(), [&](const Property& p) {
        return platform::EqualsIgnoringCase(p.name, property.name);
      });
      if (same == properties.end()) {
        properties.push_back(property);
      } else {
        const bool key = same->key || property.key;
        *same = property;
        same->key = key;
      }
    }
  }
  return properties;
}

const Method* Namespace::FindMethod(const std::string& className, const std::string& method) const {
  for (const Class* cls = FindClass(className); cls; cls = FindClass(cls->superclass)) {
    for (const Method& m : cls->methods) {
      if (platform::EqualsIgnoringCase(m.name, method)) return &m;
    }
    if (cls->superclass.empty()) break;
  }
  return nullptr;
}

bool Host::Matches(const std::string& server) const {
  if (platform::EqualsIgnoringCase(name_, server)) return true;
  return std::any_of(aliases_.begin(), aliases_.end(), [&](const std::string& alias) {
    return platform::EqualsIgnoringCase(alias, server);
  });
}

void Host::AddAccount(const std::string& name, const std::string& password) {
  accounts.push_back(Account{name, wbem_repository::Sha256Hex(password)});
}

bool Host::Accepts(const std::string& user, const std::string& password) const {
  const std::string hash = wbem_repository::Sha256Hex(password);
  return std::any_of(accounts.begin(), accounts.end(), [&](const Account& account) {
    return platform::EqualsIgnoringCase(account.name, user) && account.sha256Hex == hash;
  });
}

Namespace& Host::AddNamespace(const std::string& path) {
  if (Namespace* existing = FindNamespace(path)) return *existing;
  namespaces_.push_back(std::make_unique<Namespace>(path));
  return *namespaces_.back();
}

Namespace* Host::FindNamespace(const std::string& path) {
  for (auto& ns : namespaces_) {
    if (platform::EqualsIgnoringCase(ns->Path(), path)) return ns.get();
  }
  return nullptr;
}

Host& Repository::AddHost(const std::string& name) {
  if (Host* existing = FindHost(name)) return *existing;
  hosts_.push_back(std::make_unique<Host>(name));
  return *hosts_.back();
}

Host* Repository::FindHost(const std::string& server) {
  for (auto& host : hosts_) {
    if (host->Matches(server)) return host.get();
  }
  return nullptr;
}

Host* Repository::LocalHost() {
  for (auto& host : hosts_) {
    if (host->local) return host.get();
  }
  return nullptr;
}

void Repository::Load(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> servers;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory() && fs::exists(entry.path() / "host.xml"))
      servers.push_back(entry.path());
  }
  std::sort(servers.begin(), servers.end());
  for (const fs::path& serverFolder : servers) {
    const std::string origin = (serverFolder / "host.xml").string();
    pugi::xml_document document;
    if (!document.load_string(wbem_repository::ReadFile(serverFolder / "host.xml").c_str())) {
      wbem_repository::Fail(origin, "not XML");
    }
    const pugi::xml_node hostNode = document.child("HOST");
    Host& host = AddHost(hostNode.attribute("NAME").as_string(serverFolder.filename().c_str()));
    host.local = wbem_repository::IsTrue(hostNode.attribute("LOCAL").value());
    host.processIdentityAllowed =
        !platform::EqualsIgnoringCase(hostNode.attribute("PROCESSIDENTITY").value(), "denied");
    for (const pugi::xml_node& alias : hostNode.children("ALIAS"))
      host.AddAlias(alias.attribute("NAME").value());
    for (const pugi::xml_node& account : hostNode.children("ACCOUNT")) {
      host.accounts.push_back(
          Account{account.attribute("NAME").value(), account.attribute("SHA256").value()});
    }
    // Namespace folders: every folder holding .xml files, named by its path
    // below the server folder.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(serverFolder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".xml" &&
          entry.path().parent_path() != serverFolder) {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::string nsPath = fs::relative(file.parent_path(), serverFolder).generic_string();
      std::replace(nsPath.begin(), nsPath.end(), '/', '\\');
      Namespace& ns = host.AddNamespace(nsPath);
      if (file.filename() == "providers.xml") {
        ns.LoadProviders(wbem_repository::ReadFile(file), file.string());
      } else {
        ns.LoadCimXml(wbem_repository::ReadFile(file), file.string());
      }
    }
    for (const fs::path& file : files) {
      std::string nsPath = fs::relative(file.parent_path(), serverFolder).generic_string();
      std::replace(nsPath.begin(), nsPath.end(), '/', '\\');
      host.FindNamespace(nsPath)->Validate();
    }
  }
}

}  // namespace platform::cim
