#include "csl/system_object_names.h"

#include "csl/agent_hooks.h"
#include "csl/v_file_name.h"

namespace csl {

namespace {

constexpr const char* kSpecialRoots[] = {"$SYSST$", "$RSM$", "$EVTL$", "$TS$"};

}  // namespace

bool isSpecialObjectName(VFileName& name, VSharedString* root, VSharedString* firstComponent) {
  if (auto plugins = pluginObjectNames()) {
    std::string pluginRoot, pluginFirst;
    if (plugins->isPluginObjectName(name.GetName().ToStdString(), pluginRoot, pluginFirst)) {
      if (root != nullptr) *root = VSharedString(pluginRoot);
      if (firstComponent != nullptr) *firstComponent = VSharedString(pluginFirst);
      return true;
    }
  }
  VSharedString found = name.GetPart(12, nullptr, false, true);
  bool special = false;
  if (found.c_str()[0] == '$') {
    for (const char* candidate : kSpecialRoots) special = special || found == candidate;
  }
  if (!special && isCatalogName(name)) {
    found = "$CAT$";
    special = true;
  }
  if (!special) return false;
  if (root != nullptr) *root = found;
  if (firstComponent != nullptr && name.CountComponents(nullptr, true) >= 1) {
    *firstComponent = name.GetComponents(1, false, true, false);
  }
  return true;
}

bool isSpecialObjectName(const std::string& text, std::string* root, std::string* firstComponent) {
  VFileName name(text);
  VSharedString r, f;
  if (!isSpecialObjectName(name, root ? &r : nullptr, firstComponent ? &f : nullptr)) return false;
  if (root != nullptr) *root = r.ToStdString();
  if (firstComponent != nullptr) *firstComponent = f.ToStdString();
  return true;
}

bool isSystemStateRootName(VFileName& name, VSharedString& root, VSharedString& scratch) {
  if (root.IsEmpty()) isSpecialObjectName(name, &root, nullptr);
  bool result = false;
  if (root == "$SYSST$") {
    scratch = name.GetComponents(2, false, false, false);
    result = scratch == ".";
  }
  root.Empty();
  scratch.Empty();
  return result;
}

}  // namespace csl
