#pragma once
// Storage: a folder of named resources (files) and containers (sub-folders).
// Components never build file paths themselves.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "csl/v_date_time.h"
#include "patterns/enumerator.h"
#include "patterns/file_stream_interface.h"
#include "patterns/stream_interface.h"

namespace patterns {

struct ResourceInformation {
  std::string name;
  std::uint64_t size = 0;
  std::optional<isotime> creation_time;
  isotime last_access_time{};
  isotime last_write_time{};
};

using NameEnumeratorPtr = EnumeratorPtr<const std::string>;
using ResourceInformationEnumeratorPtr = EnumeratorPtr<const ResourceInformation>;

class StorageInterface {
 public:
  // False when the resource did not exist.
  virtual bool DeleteResource(const std::string& name) = 0;
  // Deletes the container with everything in it; false when it did not exist.
  virtual bool DeleteContainer(const std::string& name) = 0;
  virtual NameEnumeratorPtr EnumerateResources() = 0;
  virtual NameEnumeratorPtr EnumerateContainers() = 0;
  // Created when missing.
  virtual std::shared_ptr<StorageInterface> OpenContainer(const std::string& name) = 0;
  // Empty when the resource does not exist.
  virtual std::shared_ptr<InStreamInterface> OpenResource(const std::string& name) = 0;
  // A new or emptied resource.
  virtual std::shared_ptr<OutStreamInterface> CreateResource(const std::string& name) = 0;

 protected:
  ~StorageInterface() = default;
};

class AdvancedStorageInterface : public StorageInterface {
 public:
  virtual std::shared_ptr<RandomAccessStreamInterface> OpenResourceReadWrite(
      const std::string& name) = 0;
  virtual std::shared_ptr<AdvancedStorageInterface> OpenAdvancedContainer(
      const std::string& name) = 0;
  virtual std::optional<ResourceInformation> QueryResource(const std::string& name) = 0;
  virtual ResourceInformationEnumeratorPtr EnumerateResourceInformation() = 0;
  virtual ResourceInformationEnumeratorPtr EnumerateContainerInformation() = 0;
  // False when the target name was taken and overwrite was false.
  virtual bool MoveResource(const std::string& name, StorageInterface& target,
                            const std::string& target_name, bool overwrite) = 0;

 protected:
  ~AdvancedStorageInterface() = default;
};

class TransactionalStorageInterface : public StorageInterface {
 public:
  virtual std::shared_ptr<TransactionalStreamInterface> CreateTransactedResource(
      const std::string& name) = 0;

 protected:
  ~TransactionalStorageInterface() = default;
};

class FileSystemStorageInterface {
 public:
  virtual std::string GetPath(const std::string& name) = 0;

 protected:
  ~FileSystemStorageInterface() = default;
};

// Every file of the tree: files of a folder first, then each sub-folder's
// subtree; names below the storage joined with "/". The storage must
// outlive the enumerator.
ResourceInformationEnumeratorPtr EnumerateRecursively(AdvancedStorageInterface& storage);

// False when the target name was taken and overwrite was false.
bool CopyResource(StorageInterface& source, const std::string& name, StorageInterface& target,
                  const std::string& target_name, bool overwrite);

// The resource's bytes as stored; none when it does not exist.
std::optional<std::string> ReadResourceBytes(StorageInterface& storage, const std::string& name);
// Writes the bytes as the resource through the storage's transacted writer:
// the old resource stays whole until the commit.
void WriteResourceBytes(TransactionalStorageInterface& storage, const std::string& name,
                        const std::string& bytes);

}  // namespace patterns
