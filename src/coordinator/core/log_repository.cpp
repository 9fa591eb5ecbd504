#include "coordinator/core/log_repository.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "csl/v_date_time.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/storage_interface.h"

namespace agent::coordinator {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

const isotime& TimeOf(const patterns::ResourceInformation& info) {
  return info.creation_time ? *info.creation_time : info.last_write_time;
}

}  // namespace

LogRepository::LogRepository(patterns::LifetimeManagerInterface& lifetimeManager,
                             std::shared_ptr<patterns::AdvancedStorageInterface> storage,
                             patterns::PropertySetSerializerInterface& serializer,
                             WriterFactory writerFactory, std::string logsFolder,
                             std::uint64_t maxFileSize, std::int32_t fileCount,
                             std::uint64_t maxFolderSize)
    : lifetimeManager_(lifetimeManager),
      storage_(std::move(storage)),
      serializer_(serializer),
      writerFactory_(std::move(writerFactory)),
      logsFolder_(std::move(logsFolder)),
      maxFileSize_(maxFileSize),
      fileCount_(fileCount),
      maxFolderSize_(maxFolderSize) {
  EnforceFolderLimit();
}

std::shared_ptr<patterns::XLogWriterInterface> LogRepository::OpenLog(
    const std::string& name, const std::string& container, const std::list<std::string>& tags) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const std::string path = (container.empty() ? std::string() : container + "/") + name + ".XLOG";
  const std::string key = Lower(path);
  std::shared_ptr<patterns::XLogWriterInterface> writer;
  if (auto found = writers_.find(key); found != writers_.end()) {
    writer = found->second.lock();
    if (!writer) writers_.erase(found);
  }
  std::shared_ptr<patterns::AdvancedStorageInterface> folder;
  if (!writer) {
    EnforceFolderLimit();
    folder = OpenContainerChain(container);
    writer = writerFactory_(folder, name + ".XLOG", maxFileSize_,
                            static_cast<std::uint64_t>(fileCount_));
    writers_[key] = writer;
  }
  auto holder = std::make_shared<LogHolder>(path, lifetimeManager_.GetWeakOwner(), this, writer);
  if (!tags.empty()) {
    if (!folder) folder = OpenContainerChain(container);
    WriteTags(*folder, name + ".cfg", tags);
  }
  return holder;
}

std::shared_ptr<patterns::AdvancedStorageInterface> LogRepository::OpenContainerChain(
    const std::string& container) {
  std::shared_ptr<patterns::AdvancedStorageInterface> folder = storage_;
  std::size_t start = 0;
  while (start < container.size()) {
    std::size_t end = container.find('/', start);
    if (end == std::string::npos) end = container.size();
    if (end > start) folder = folder->OpenAdvancedContainer(container.substr(start, end - start));
    start = end + 1;
  }
  return folder;
}

void LogRepository::WriteTags(patterns::AdvancedStorageInterface& container,
                              const std::string& fileName, const std::list<std::string>& tags) {
  patterns::InMemoryPropertySet set;
  const std::vector<std::string> list(tags.begin(), tags.end());
  set.Set("Tags", patterns::PropertyValue(list.data(), list.size()));
  // Replaced whole, so that a reader never sees half a side file.
  if (auto* transactional = dynamic_cast<patterns::TransactionalStorageInterface*>(&container)) {
    auto writer = transactional->CreateTransactedResource(fileName);
    serializer_.Serialize(set, *writer);
    writer->Commit();
    return;
  }
  auto out = container.CreateResource(fileName);
  serializer_.Serialize(set, *out);
}

void LogRepository::EnforceFolderLimit() noexcept {
  try {
    struct Folder {
      patterns::ResourceInformation info;
      std::uint64_t size = 0;
    };
    std::vector<Folder> folders;
    std::uint64_t total = 0;
    auto containers = storage_->EnumerateContainerInformation();
    while (containers->MoveNext()) {
      Folder folder{containers->Current(), 0};
      auto inner = storage_->OpenAdvancedContainer(folder.info.name);
      auto files = patterns::EnumerateRecursively(*inner);
      while (files->MoveNext()) folder.size += files->Current().size;
      total += folder.size;
      folders.push_back(std::move(folder));
    }
    if (total < maxFolderSize_) return;
    const auto target = static_cast<std::uint64_t>(
        static_cast<double>(maxFolderSize_) - static_cast<double>(maxFolderSize_) / 100 * 20);
    std::stable_sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
      return VDateTime::Compare(&TimeOf(a.info), &TimeOf(b.info)) > 0;
    });
    for (const Folder& folder : folders) {
      if (total <= target) break;
      storage_->DeleteContainer(folder.info.name);
      total -= folder.size;
    }
  } catch (...) {
    // The limit is kept at the next pass; opening a log must not fail here.
  }
}

void LogRepository::ForgetIfDead(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto found = writers_.find(Lower(path));
  if (found != writers_.end() && found->second.expired()) writers_.erase(found);
}

LogRepository::LogHolder::LogHolder(std::string path, std::weak_ptr<void> repositoryOwner,
                                    LogRepository* repository,
                                    std::shared_ptr<patterns::XLogWriterInterface> writer)
    : path_(std::move(path)),
      repositoryOwner_(std::move(repositoryOwner)),
      repository_(repository),
      writer_(std::move(writer)) {}

LogRepository::LogHolder::~LogHolder() {
  writer_.reset();
  if (std::shared_ptr<void> owner = repositoryOwner_.lock()) {
    try {
      repository_->ForgetIfDead(path_);
    } catch (...) {
    }
  }
}

void LogRepository::LogHolder::Write(const I18NMessage::Message& message) { writer_->Write(message); }

}  // namespace agent::coordinator
