#pragma once
// All sections of one configuration in one property-set file of a storage.
// Over an observable storage the file is reloaded whenever somebody else
// creates or changes it, and observers are told which sections changed.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "patterns/bad_data_exception.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/observable_storage_interface.h"

namespace patterns {

class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class PropertySetSerializerInterface;
class SynchronizationInterface;
class TransactionalStorageInterface;

// The configuration file's content cannot be read: its text names the file
// (its full path where the storage has one) and then the reader's error,
// which for JSON gives the line and the column.
class ConfigurationFileError : public BadDataException {
 public:
  // Message 8383 of facility 117 with the text.
  explicit ConfigurationFileError(const std::string& text);
  // The text itself, which needs no message catalogue.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// A write refused because the file as it stands would not load: replacing
// it would lose a hand edit still being corrected. Its text names the file,
// says what is wrong and that the settings are not saved.
class ConfigurationWriteRefused : public VI18NError {
 public:
  explicit ConfigurationWriteRefused(const std::string& text);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class PersistentConfiguration : public ConfigurationInterface, public StorageObserverInterface {
 public:
  // Reads the sections of a loaded document as the program's readers do and
  // raises what a reader raises for a value it cannot use; the document only
  // supports reads.
  using DocumentCheck = std::function<void(ConfigurationInterface& document)>;

  // Loads the file (a missing file is an empty configuration) and raises
  // ConfigurationFileError for a file that cannot be read (a folder, one
  // without read permission), content the serializer cannot read, or a
  // document the check refuses. A reload that meets any of these keeps the
  // loaded sections and warns once, naming the file. The lock must be
  // recursive. None of the collaborators is owned.
  PersistentConfiguration(LifetimeManagerInterface& lifetimeManager,
                          TransactionalStorageInterface& storage,
                          PropertySetSerializerInterface& serializer,
                          SynchronizationInterface& lock,
                          ExceptionStrategyInterface& exceptionStrategy, std::string fileName);
  PersistentConfiguration(LifetimeManagerInterface& lifetimeManager,
                          TransactionalStorageInterface& storage,
                          PropertySetSerializerInterface& serializer,
                          SynchronizationInterface& lock,
                          ExceptionStrategyInterface& exceptionStrategy, std::string fileName,
                          DocumentCheck check);

  void Attach(std::weak_ptr<ConfigurationObserverInterface> observer) override;
  void Detach(std::weak_ptr<ConfigurationObserverInterface> observer) override;
  EnumeratorPtr<const std::string> GetSectionNames() override;
  bool ReadSection(const std::string& name, PropertySetInterface& section) override;
  // On a failed write the stored section is put back as it was, so that the
  // document matches the file and a retry writes again.
  void WriteSection(const std::string& name, const PropertyReaderInterface& section) override;
  // The file is written once; on a failed write every section is put back.
  // While the file on disk would not load (see the constructor), every
  // write, even of unchanged sections, raises ConfigurationWriteRefused and
  // changes nothing.
  void WriteSections(const SectionList& sections) override;
  // ConfigurationWriteRefused while the file on disk would not load.
  void CheckWritable() override;

  void OnResourceCreated(StorageInterface& storage, const std::string& name) override;
  void OnResourceDeleted(StorageInterface&, const std::string&) override {}
  void OnResourceModified(StorageInterface& storage, const std::string& name) override;
  void OnContainerCreated(StorageInterface&, const std::string&) override {}
  void OnContainerDeleted(StorageInterface&, const std::string&) override {}

 private:
  class LockGuard;

  // False when the file does not exist.
  bool Load(PropertySetInterface& set);
  // Raises ConfigurationFileError for a document the check refuses.
  void Check(const PropertyReaderInterface& document);
  // Why the file would not load now, naming it; empty when it loads or is
  // missing. Reads the file again and applies nothing.
  std::string FileProblem();
  void Reload(const std::string& name);
  void ReloadChecked();
  void Notify(const std::string& name, const PropertyReaderInterface& section);
  std::string FilePath();

  TransactionalStorageInterface& storage_;
  PropertySetSerializerInterface& serializer_;
  SynchronizationInterface& lock_;
  ExceptionStrategyInterface& exceptionStrategy_;
  InMemoryPropertySet document_;
  std::mutex observersMutex_;
  std::vector<std::weak_ptr<ConfigurationObserverInterface>> observers_;
  std::string fileName_;
  DocumentCheck check_;
};

}  // namespace patterns
