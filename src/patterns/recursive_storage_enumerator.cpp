#include <vector>

#include "patterns/copy_stream.h"
#include "patterns/plib_error.h"
#include "patterns/storage_interface.h"
#include "patterns/text_writer.h"

namespace patterns {
namespace {

class RecursiveStorageEnumerator {
 public:
  explicit RecursiveStorageEnumerator(AdvancedStorageInterface& storage) {
    levels_.push_back(Level{std::string(), std::shared_ptr<AdvancedStorageInterface>(), &storage,
                            storage.EnumerateResourceInformation(), nullptr, false});
  }
  RecursiveStorageEnumerator(const RecursiveStorageEnumerator& other) : current_(other.current_) {
    for (const Level& level : other.levels_) {
      levels_.push_back(Level{level.prefix, level.owned, level.storage,
                              level.resources ? level.resources->Clone() : nullptr,
                              level.containers ? level.containers->Clone() : nullptr,
                              level.resources_done});
    }
  }

  bool MoveNext() {
    while (!levels_.empty()) {
      Level& top = levels_.back();
      if (!top.resources_done) {
        if (top.resources->MoveNext()) {
          const ResourceInformation& found = top.resources->Current();
          current_ = ResourceInformation{top.prefix + found.name, found.size, std::nullopt,
                                         isotime{}, found.last_write_time};
          return true;
        }
        top.resources_done = true;
        top.containers = top.storage->EnumerateContainers();
      }
      if (top.containers->MoveNext()) {
        const std::string name = top.containers->Current();
        auto child = top.storage->OpenAdvancedContainer(name);
        auto resources = child->EnumerateResourceInformation();
        AdvancedStorageInterface* raw = child.get();
        levels_.push_back(Level{top.prefix + name + "/", std::move(child), raw,
                                std::move(resources), nullptr, false});
        continue;
      }
      levels_.pop_back();
    }
    return false;
  }

  const ResourceInformation& Current() { return current_; }

 private:
  struct Level {
    std::string prefix;
    std::shared_ptr<AdvancedStorageInterface> owned;  // empty for the first level
    AdvancedStorageInterface* storage;
    ResourceInformationEnumeratorPtr resources;
    NameEnumeratorPtr containers;
    bool resources_done;
  };
  std::vector<Level> levels_;
  ResourceInformation current_;
};

}  // namespace

ResourceInformationEnumeratorPtr EnumerateRecursively(AdvancedStorageInterface& storage) {
  return std::make_unique<
      Enumerator<const ResourceInformation>::EnumeratorAdapter<RecursiveStorageEnumerator>>(
      storage);
}

bool CopyResource(StorageInterface& source, const std::string& name, StorageInterface& target,
                  const std::string& target_name, bool overwrite) {
  auto in = source.OpenResource(name);
  if (!in) {
    ThrowPlibText("Unable to copy resource '" + name +
                  "' because the source resource does not exist.");
  }
  if (!overwrite) {
    bool exists = false;
    if (auto* advanced = dynamic_cast<AdvancedStorageInterface*>(&target))
      exists = advanced->QueryResource(target_name).has_value();
    else
      exists = target.OpenResource(target_name) != nullptr;
    if (exists) return false;
  }
  auto out = target.CreateResource(target_name);
  CopyStream(*in, *out);
  return true;
}

std::optional<std::string> ReadResourceBytes(StorageInterface& storage, const std::string& name) {
  auto in = storage.OpenResource(name);
  if (!in) return std::nullopt;
  return TextReader(*in).ReadToEnd();
}

void WriteResourceBytes(TransactionalStorageInterface& storage, const std::string& name,
                        const std::string& bytes) {
  auto out = storage.CreateTransactedResource(name);
  out->Write(bytes.data(), bytes.size());
  out->Commit();
}

}  // namespace patterns
