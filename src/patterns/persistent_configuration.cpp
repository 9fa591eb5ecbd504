#include "patterns/persistent_configuration.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/plib_error.h"
#include "patterns/property_type_error.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/storage_interface.h"
#include "patterns/synchronization_interface.h"

namespace patterns {

namespace {

// Reports a warning through the exception strategy, the configuration's only
// way to log.
void Warn(ExceptionStrategyInterface& strategy, const std::string& text) {
  strategy.HandleException(
      std::make_exception_ptr(VI18NError(kPlibFacility, msg::kFreeText, csl::kSeverityWarning,
                                         I18NMessage::Parameter(text))),
      0);
}

// The reader's own text: a free-text error's text as it stands, anything
// else through the catalogue.
std::string ReaderText(const VI18NError& error) {
  const I18NMessage::Message* message = error.GetMessage();
  if (message != nullptr && message->GetNumber() == msg::kFreeText &&
      message->GetParameters().size() == 1) {
    return message->GetParameters()[0].GetText();
  }
  return error.GetTranslatedText();
}

// The reason alone of a failed open (the path is said already), else the
// error's text.
std::string ReadFailureText(const VI18NError& error) {
  const I18NMessage::Message* message = error.GetMessage();
  if (message != nullptr && message->GetNumber() == msg::kFileOpenModeFailed &&
      message->GetParameters().size() == 4) {
    return message->GetParameters()[3].GetText();
  }
  return ReaderText(error);
}

// A value's kind in the words of the file's format.
std::string KindText(std::int32_t kind) {
  switch (kind) {
    case IntegerValue:
      return "a whole number";
    case BoolValue:
      return "true or false";
    case StringValue:
    case SecureStringValue:
      return "a string";
    case PropertySetValue:
      return "an object";
    case NullValue:
      return "null";
    default:
      return "binary data";
  }
}

std::string Sentence(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

// What the check of a document met, in the terms of the file.
class InvalidDocument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The sections of a loaded document as the check reads them. It remembers
// the section read last, which the error of a value names.
class DocumentView final : public ConfigurationInterface {
 public:
  explicit DocumentView(const PropertyReaderInterface& document) : document_(document) {}
  void Attach(std::weak_ptr<ConfigurationObserverInterface>) override {}
  void Detach(std::weak_ptr<ConfigurationObserverInterface>) override {}
  EnumeratorPtr<const std::string> GetSectionNames() override {
    auto names = std::make_shared<std::vector<std::string>>();
    auto entries = document_.Enumerate();
    while (entries->MoveNext()) names->push_back(entries->Current().name);
    return std::make_unique<Enumerator<const std::string>::STLEnumerator<std::vector<std::string>>>(
        names);
  }
  bool ReadSection(const std::string& name, PropertySetInterface& section) override {
    section_.clear();
    const PropertyValue* value = document_.Find(name);
    if (value == nullptr) return false;
    if (value->Kind() != PropertySetValue || value->Count() != 1) {
      throw InvalidDocument("the section '" + name + "' is " +
                            (value->Count() > 1 ? "a list" : KindText(value->Kind())) +
                            " where an object is expected");
    }
    section_ = name;
    CopyProperties(*value->GetPropertySet(0), section);
    return true;
  }
  void WriteSection(const std::string&, const PropertyReaderInterface&) override {
    throw std::logic_error("The settings check only reads.");
  }
  // "the key 'K' in the section 'S' ..." for a value's error.
  std::string InSection() const {
    return section_.empty() ? std::string() : " in the section '" + section_ + "'";
  }

 private:
  const PropertyReaderInterface& document_;
  std::string section_;
};

// The section held by an entry, or null for an entry that is not a section.
PropertySetPtr SectionOf(const PropertyValue& value) {
  if (value.Kind() != PropertySetValue || value.Count() == 0) return nullptr;
  return value.GetPropertySet(0);
}

}  // namespace

ConfigurationFileError::ConfigurationFileError(const std::string& text)
    : BadDataException(VI18NError(kPlibFacility, msg::kFreeText, csl::kSeverityFatal,
                                  I18NMessage::Parameter(text))),
      text_(text) {}

ConfigurationWriteRefused::ConfigurationWriteRefused(const std::string& text)
    : VI18NError(kPlibFacility, msg::kFreeText, csl::kSeverityError, I18NMessage::Parameter(text)),
      text_(text) {}

class PersistentConfiguration::LockGuard {
 public:
  explicit LockGuard(SynchronizationInterface& lock) : lock_(lock) { lock_.Lock(); }
  ~LockGuard() { lock_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  SynchronizationInterface& lock_;
};

PersistentConfiguration::PersistentConfiguration(LifetimeManagerInterface& lifetimeManager,
                                                 TransactionalStorageInterface& storage,
                                                 PropertySetSerializerInterface& serializer,
                                                 SynchronizationInterface& lock,
                                                 ExceptionStrategyInterface& exceptionStrategy,
                                                 std::string fileName)
    : PersistentConfiguration(lifetimeManager, storage, serializer, lock, exceptionStrategy,
                              std::move(fileName), DocumentCheck()) {}

PersistentConfiguration::PersistentConfiguration(LifetimeManagerInterface& lifetimeManager,
                                                 TransactionalStorageInterface& storage,
                                                 PropertySetSerializerInterface& serializer,
                                                 SynchronizationInterface& lock,
                                                 ExceptionStrategyInterface& exceptionStrategy,
                                                 std::string fileName, DocumentCheck check)
    : storage_(storage),
      serializer_(serializer),
      lock_(lock),
      exceptionStrategy_(exceptionStrategy),
      fileName_(std::move(fileName)),
      check_(std::move(check)) {
  if (Load(document_)) Check(document_);
  if (auto* observable = dynamic_cast<ObservableStorageInterface*>(&storage_)) {
    lifetimeManager.OnCreated([this, observable, &lifetimeManager] {
      std::shared_ptr<PersistentConfiguration> self = ShareWithLifetime(lifetimeManager, this);
      observable->Attach(std::weak_ptr<StorageObserverInterface>(self));
    });
  }
}

bool PersistentConfiguration::Load(PropertySetInterface& set) {
  LockGuard guard(lock_);
  try {
    std::shared_ptr<InStreamInterface> stream = storage_.OpenResource(fileName_);
    if (!stream) return false;
    serializer_.Deserialize(*stream, set);
  } catch (const BadDataException& error) {
    throw ConfigurationFileError("The settings file '" + FilePath() +
                                 "' is not valid: " + ReaderText(error));
  } catch (const VI18NError& error) {
    // A folder in its place, no permission to read it, a failing disk.
    throw ConfigurationFileError("The settings file '" + FilePath() +
                                 "' cannot be read: " + Sentence(ReadFailureText(error)));
  }
  return true;
}

void PersistentConfiguration::Check(const PropertyReaderInterface& document) {
  if (!check_) return;
  DocumentView view(document);
  std::string problem;
  try {
    check_(view);
    return;
  } catch (const InvalidDocument& error) {
    problem = error.what();
  } catch (const PropertyTypeError& error) {
    problem = "the key '" + error.Name() + "'" + view.InSection() + " is " +
              KindText(error.Actual()) + " where " + KindText(error.Expected()) + " is expected";
  } catch (const VI18NError& error) {
    problem = view.InSection().empty() ? ReaderText(error)
                                       : view.InSection().substr(1) + ": " + ReaderText(error);
  } catch (const std::exception& error) {
    problem =
        view.InSection().empty() ? error.what() : view.InSection().substr(1) + ": " + error.what();
  }
  throw ConfigurationFileError("The settings file '" + FilePath() +
                               "' is not valid: " + Sentence(problem));
}

std::string PersistentConfiguration::FilePath() {
  if (auto* files = dynamic_cast<FileSystemStorageInterface*>(&storage_)) {
    try {
      return files->GetPath(fileName_);
    } catch (const std::exception&) {
    }
  }
  return fileName_;
}

void PersistentConfiguration::Attach(std::weak_ptr<ConfigurationObserverInterface> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_.push_back(std::move(observer));
}

void PersistentConfiguration::Detach(std::weak_ptr<ConfigurationObserverInterface> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  std::erase_if(observers_, [&](const std::weak_ptr<ConfigurationObserverInterface>& entry) {
    return !entry.owner_before(observer) && !observer.owner_before(entry);
  });
}

EnumeratorPtr<const std::string> PersistentConfiguration::GetSectionNames() {
  auto names = std::make_shared<std::vector<std::string>>();
  {
    LockGuard guard(lock_);
    auto entries = document_.Enumerate();
    while (entries->MoveNext()) names->push_back(entries->Current().name);
  }
  return std::make_unique<Enumerator<const std::string>::STLEnumerator<std::vector<std::string>>>(
      names);
}

bool PersistentConfiguration::ReadSection(const std::string& name, PropertySetInterface& section) {
  LockGuard guard(lock_);
  const PropertyValue* value = document_.Find(name);
  if (value == nullptr) return false;
  PropertySetPtr stored;
  ConvertToPropertySet(name, stored, *value);
  CopyProperties(*stored, section);
  return true;
}

void PersistentConfiguration::WriteSection(const std::string& name,
                                           const PropertyReaderInterface& section) {
  WriteSections({{name, &section}});
}

void PersistentConfiguration::WriteSections(const SectionList& sections) {
  std::vector<const std::pair<std::string, const PropertyReaderInterface*>*> changed;
  if (sections.empty()) return;
  {
    LockGuard guard(lock_);
    CheckWritable();
    // What each changed section held before (nullopt: absent), in order.
    std::vector<std::pair<std::string, std::optional<PropertyValue>>> previous;
    for (const auto& entry : sections) {
      std::optional<PropertyValue> was;
      if (const PropertyValue* value = document_.Find(entry.first)) {
        PropertySetPtr stored;
        ConvertToPropertySet(entry.first, stored, *value);
        if (PropertySetsEqual(*stored, *entry.second)) continue;
        was = *value;
      }
      previous.emplace_back(entry.first, std::move(was));
      changed.push_back(&entry);
    }
    if (changed.empty()) return;
    for (const auto* entry : changed) {
      auto copy = std::make_shared<InMemoryPropertySet>(*entry->second);
      document_.Set(entry->first, PropertyValue(PropertySetPtr(copy)));
    }
    try {
      std::shared_ptr<TransactionalStreamInterface> writer =
          storage_.CreateTransactedResource(fileName_);
      serializer_.Serialize(document_, *writer);
      writer->Commit();
    } catch (...) {
      for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
        if (it->second) {
          document_.Set(it->first, std::move(*it->second));
        } else {
          document_.Remove(it->first);
        }
      }
      throw;
    }
  }
  for (const auto* entry : changed) Notify(entry->first, *entry->second);
}

void PersistentConfiguration::CheckWritable() {
  LockGuard guard(lock_);
  // A file that does not load is being corrected by hand: every writer
  // passes here, so none writes the settings in use over the edit.
  if (const std::string problem = FileProblem(); !problem.empty())
    throw ConfigurationWriteRefused(problem + " The settings are not saved until it is corrected.");
}

std::string PersistentConfiguration::FileProblem() {
  try {
    // A wrong-typed value refuses the save as a syntax error does.
    InMemoryPropertySet scratch;
    if (Load(scratch)) Check(scratch);
  } catch (const ConfigurationFileError& error) {
    return error.Text();
  } catch (const VI18NError& error) {
    return "The settings file '" + FilePath() + "' cannot be read: " + ReaderText(error);
  } catch (const std::exception& error) {
    return "The settings file '" + FilePath() + "' cannot be read: " + error.what();
  }
  return std::string();
}

void PersistentConfiguration::OnResourceCreated(StorageInterface&, const std::string& name) {
  Reload(name);
}

void PersistentConfiguration::OnResourceModified(StorageInterface&, const std::string& name) {
  Reload(name);
}

void PersistentConfiguration::Reload(const std::string& name) {
  if (name != fileName_) return;
  try {
    ReloadChecked();
  } catch (const ConfigurationFileError& error) {
    // An edit in progress or a mistake: the service goes on with what it has.
    Warn(exceptionStrategy_,
         error.Text() + " The settings in use are kept until the file is corrected.");
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
  }
}

void PersistentConfiguration::ReloadChecked() {
  std::vector<std::pair<std::string, PropertySetPtr>> changed;
  {
    LockGuard guard(lock_);
    std::map<std::string, PropertySetPtr> index;
    {
      auto entries = document_.Enumerate();
      while (entries->MoveNext()) {
        if (PropertySetPtr set = SectionOf(entries->Current().value)) {
          index.emplace(entries->Current().name, set);
        }
      }
    }
    InMemoryPropertySet loaded;
    const bool found = Load(loaded);
    if (found) Check(loaded);
    if (!found) {
      // Gone again (or replaced non-atomically): emptying every section would
      // take the service's settings away; the next change report loads it.
      Warn(exceptionStrategy_, "The configuration file '" + fileName_ +
                                   "' could not be found; the current settings are kept.");
      return;
    }
    InMemoryPropertySet sections;
    auto entries = loaded.Enumerate();
    while (entries->MoveNext()) {
      const std::string& entryName = entries->Current().name;
      PropertySetPtr set = SectionOf(entries->Current().value);
      if (!set) {
        Warn(exceptionStrategy_, "The configuration file '" + fileName_ + "' holds the member '" +
                                     entryName + "', which is not a section; it is ignored.");
        continue;
      }
      sections.Set(entryName, entries->Current().value);
      auto found = index.find(entryName);
      if (found == index.end() || !PropertySetsEqual(*found->second, *set)) {
        changed.emplace_back(entryName, set);
      }
      if (found != index.end()) index.erase(found);
    }
    for (auto& [removed, unused] : index) {
      changed.emplace_back(removed, std::make_shared<InMemoryPropertySet>());
    }
    std::vector<std::string> old;
    auto current = document_.Enumerate();
    while (current->MoveNext()) old.push_back(current->Current().name);
    for (const std::string& entryName : old) document_.Remove(entryName);
    CopyProperties(sections, document_);
  }
  for (const auto& [section, set] : changed) Notify(section, *set);
}

void PersistentConfiguration::Notify(const std::string& name,
                                     const PropertyReaderInterface& section) {
  std::vector<std::weak_ptr<ConfigurationObserverInterface>> copy;
  {
    std::lock_guard<std::mutex> lock(observersMutex_);
    copy = observers_;
  }
  for (const auto& entry : copy) {
    if (std::shared_ptr<ConfigurationObserverInterface> observer = entry.lock()) {
      observer->SectionChanged(*this, name, section);
    } else {
      Detach(entry);
    }
  }
}

}  // namespace patterns
