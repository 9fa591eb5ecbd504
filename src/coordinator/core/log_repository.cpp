#include "coordinator/core/log_repository.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "csl/v_date_time.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/storage_interface.h"
#include "patterns/text_writer.h"
#include "patterns/transacted_file_writer.h"
#include "platform/ascii_case.h"

namespace agent::coordinator {

namespace {

const isotime& TimeOf(const patterns::ResourceInformation& info) {
  return info.creation_time ? *info.creation_time : info.last_write_time;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The length of an ISO 8601 stamp "YYYY-MM-DDThh:mm:ss[.f{1,3}](Z|+hh:mm)"
// at the position, or 0.
std::size_t StampLength(std::string_view text, std::size_t at) {
  auto is = [&](std::size_t i, char c) { return i < text.size() && text[i] == c; };
  if (!Digits(text, at, 4) || !is(at + 4, '-') || !Digits(text, at + 5, 2) || !is(at + 7, '-') ||
      !Digits(text, at + 8, 2) || !is(at + 10, 'T') || !Digits(text, at + 11, 2) ||
      !is(at + 13, ':') || !Digits(text, at + 14, 2) || !is(at + 16, ':') ||
      !Digits(text, at + 17, 2)) {
    return 0;
  }
  std::size_t i = at + 19;
  if (is(i, '.')) {
    std::size_t n = 0;
    while (n < 3 && Digits(text, i + 1 + n, 1)) ++n;
    if (n == 0) return 0;
    i += 1 + n;
  }
  if (is(i, 'Z')) return i + 1 - at;
  if ((is(i, '+') || is(i, '-')) && Digits(text, i + 1, 2) && is(i + 3, ':') &&
      Digits(text, i + 4, 2)) {
    return i + 6 - at;
  }
  return 0;
}

// The stamps at the start of the text or in a T attribute, in order.
std::vector<std::string> TimeStamps(std::string_view text) {
  std::vector<std::string> stamps;
  if (std::size_t n = StampLength(text, 0)) stamps.emplace_back(text.substr(0, n));
  for (std::size_t at = text.find("T=\""); at != std::string_view::npos;
       at = text.find("T=\"", at + 1)) {
    if (std::size_t n = StampLength(text, at + 3)) stamps.emplace_back(text.substr(at + 3, n));
  }
  return stamps;
}

// A stamp as a date-time value (fractions beyond hundredths dropped).
isotime StampTime(const std::string& stamp) {
  isotime t{};
  t.year = static_cast<std::int16_t>(std::stoi(stamp.substr(0, 4)));
  t.month = static_cast<std::uint8_t>(std::stoi(stamp.substr(5, 2)));
  t.day = static_cast<std::uint8_t>(std::stoi(stamp.substr(8, 2)));
  t.hour = static_cast<std::uint8_t>(std::stoi(stamp.substr(11, 2)));
  t.minute = static_cast<std::uint8_t>(std::stoi(stamp.substr(14, 2)));
  t.second = static_cast<std::uint8_t>(std::stoi(stamp.substr(17, 2)));
  std::size_t i = 19;
  if (stamp[i] == '.') {
    std::string fraction = stamp.substr(20, stamp.find_first_not_of("0123456789", 20) - 20);
    fraction.resize(2, '0');
    t.hundredths = static_cast<std::uint8_t>(std::stoi(fraction));
    i = stamp.find_first_not_of("0123456789", 20);
  }
  if (stamp[i] != 'Z') {
    const int minutes = std::stoi(stamp.substr(i + 1, 2)) * 60 + std::stoi(stamp.substr(i + 4, 2));
    t.zone = zoneWordFor(stamp[i] == '-' ? -minutes : minutes);
  }
  return t;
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
  const std::string key = platform::LowerAscii(path);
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
      while (files->MoveNext()) {
        // A write in progress (or an interrupted one) is not a log.
        const std::string& name = files->Current().name;
        if (patterns::IsTransactedTemporaryName(name.substr(name.find_last_of('/') + 1))) continue;
        folder.size += files->Current().size;
      }
      total += folder.size;
      folders.push_back(std::move(folder));
    }
    if (total < maxFolderSize_) return;
    const auto target = static_cast<std::uint64_t>(static_cast<double>(maxFolderSize_) -
                                                   static_cast<double>(maxFolderSize_) / 100 * 20);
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

std::string LogRepository::SideFileName(const std::string& fileName) {
  std::size_t end = fileName.find('.');
  if (end == std::string::npos) end = fileName.size();
  if (end >= 3 && end != fileName.size() && fileName[end - 2] == '-') end -= 2;
  return fileName.substr(0, end) + ".cfg";
}

std::list<std::string> LogRepository::ReadTags(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string side = SideFileName(path.substr(slash + 1));
  std::shared_ptr<patterns::AdvancedStorageInterface> folder =
      OpenContainerChain(slash == std::string::npos ? std::string() : path.substr(0, slash));
  std::list<std::string> tags;
  auto in = folder->OpenResource(side);
  if (!in) return tags;
  patterns::InMemoryPropertySet set;
  serializer_.Deserialize(*in, set);
  patterns::TryReadStringList(set, "Tags", tags);
  return tags;
}

bool LogRepository::TimesFromContents(patterns::ResourceInformation& info) {
  const std::size_t slash = info.name.rfind('/');
  std::shared_ptr<patterns::AdvancedStorageInterface> folder =
      OpenContainerChain(slash == std::string::npos ? std::string() : info.name.substr(0, slash));
  std::shared_ptr<patterns::InStreamInterface> in =
      folder->OpenResource(info.name.substr(slash + 1));
  auto* seekable = dynamic_cast<patterns::SeekableStreamInterface*>(in.get());
  if (!in || seekable == nullptr) return false;
  const std::uint64_t size = seekable->GetSize();
  std::string first(512, '\0');
  first.resize(in->Read(first.data(), first.size()));
  std::string last = first;
  if (size > 512) {
    seekable->Seek(static_cast<std::int64_t>(size - 512), patterns::SeekOrigin::Begin);
    last.assign(512, '\0');
    last.resize(in->Read(last.data(), last.size()));
  }
  const std::vector<std::string> head = TimeStamps(first);
  const std::vector<std::string> tail = TimeStamps(last);
  if (head.empty() || tail.empty()) return false;
  info.creation_time = StampTime(head.front());
  info.last_write_time = StampTime(tail.back());
  info.last_access_time = info.last_write_time;
  return true;
}

patterns::ResourceInformationEnumeratorPtr LogRepository::FindLogs(
    const std::list<std::string>& tags) {
  std::vector<std::string> wanted;
  for (const std::string& tag : tags) wanted.push_back(platform::LowerAscii(tag));
  std::sort(wanted.begin(), wanted.end());
  auto kept = std::make_shared<std::vector<patterns::ResourceInformation>>();
  auto files = patterns::EnumerateRecursively(*storage_);
  while (files->MoveNext()) {
    patterns::ResourceInformation info = files->Current();
    if (!platform::EndsWithIgnoringCase(info.name, "log")) continue;
    std::vector<std::string> have;
    for (const std::string& tag : ReadTags(info.name)) have.push_back(platform::LowerAscii(tag));
    if (have.empty()) continue;
    std::sort(have.begin(), have.end());
    if (!std::includes(have.begin(), have.end(), wanted.begin(), wanted.end())) continue;
    if (!TimesFromContents(info)) {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      auto found = writers_.find(platform::LowerAscii(info.name));
      std::shared_ptr<patterns::XLogWriterInterface> writer =
          found == writers_.end() ? nullptr : found->second.lock();
      if (auto* buffered = dynamic_cast<patterns::BufferedOutStreamInterface*>(writer.get())) {
        buffered->Flush();
        const std::size_t slash = info.name.rfind('/');
        auto folder = OpenContainerChain(slash == std::string::npos ? std::string()
                                                                    : info.name.substr(0, slash));
        if (auto fresh = folder->QueryResource(info.name.substr(slash + 1))) {
          fresh->name = info.name;
          info = *fresh;
        }
      }
    }
    kept->push_back(std::move(info));
  }
  return std::make_unique<patterns::Enumerator<const patterns::ResourceInformation>::STLEnumerator<
      std::vector<patterns::ResourceInformation>>>(kept);
}

std::shared_ptr<patterns::RandomAccessStreamInterface> LogRepository::OpenLogStream(
    const std::string& name, const std::string& container, const std::list<std::string>& tags) {
  std::shared_ptr<patterns::AdvancedStorageInterface> folder = OpenContainerChain(container);
  auto stream = folder->OpenResourceReadWrite(name);
  if (!tags.empty()) WriteTags(*folder, SideFileName(name), tags);
  return stream;
}

void LogRepository::ForgetIfDead(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto found = writers_.find(platform::LowerAscii(path));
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

void LogRepository::LogHolder::Write(const I18NMessage::Message& message) {
  writer_->Write(message);
}

}  // namespace agent::coordinator
