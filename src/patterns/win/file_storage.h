#pragma once
// A storage over one folder, its root. Names are single path components;
// the object never changes after construction and takes no lock, so any
// number of threads may share it.

#include <memory>
#include <optional>
#include <string>

#include "patterns/storage_interface.h"

namespace patterns::win {

class FileStorage : public AdvancedStorageInterface,
                    public TransactionalStorageInterface,
                    public FileSystemStorageInterface {
 public:
  // Selects the constructor that takes a path relative to the program's folder.
  struct RelativeToProgram {};

  // The root folder and every missing parent are created at once (owner-only).
  explicit FileStorage(const std::string& full_path);
  FileStorage(RelativeToProgram, const std::string& relative_path);
  virtual ~FileStorage() = default;

  bool DeleteResource(const std::string& name) override;
  bool DeleteContainer(const std::string& name) override;
  NameEnumeratorPtr EnumerateResources() override;
  NameEnumeratorPtr EnumerateContainers() override;
  std::shared_ptr<StorageInterface> OpenContainer(const std::string& name) override;
  std::shared_ptr<InStreamInterface> OpenResource(const std::string& name) override;
  std::shared_ptr<OutStreamInterface> CreateResource(const std::string& name) override;

  std::shared_ptr<RandomAccessStreamInterface> OpenResourceReadWrite(
      const std::string& name) override;
  std::shared_ptr<AdvancedStorageInterface> OpenAdvancedContainer(const std::string& name) override;
  std::optional<ResourceInformation> QueryResource(const std::string& name) override;
  ResourceInformationEnumeratorPtr EnumerateResourceInformation() override;
  ResourceInformationEnumeratorPtr EnumerateContainerInformation() override;
  bool MoveResource(const std::string& name, StorageInterface& target,
                    const std::string& target_name, bool overwrite) override;

  std::shared_ptr<TransactionalStreamInterface> CreateTransactedResource(
      const std::string& name) override;

  std::string GetPath(const std::string& name) override;

  // The root, ending with "/".
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

// The folder of the running program, ending with "/".
std::string ProgramFolder();

}  // namespace patterns::win
