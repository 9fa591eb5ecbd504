#include "coordinator/workers/file_transfer_service.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "coordinator/core/weak_with_lifetime.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "messaging/file_transfer_message.h"
#include "messaging/serializer_interface.h"
#include "ovccl/string_utils.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/job_log_text.h"
#include "patterns/make_async.h"
#include "patterns/storage_interface.h"
#include "patterns/system_clock_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace file_transfer_service {

constexpr char kPartialSuffix[] = "-partial";
constexpr std::size_t kPartialSuffixLength = 8;

bool IsPartialName(const std::string& name) {
  return name.size() > kPartialSuffixLength &&
         name.compare(name.size() - kPartialSuffixLength, kPartialSuffixLength, kPartialSuffix) ==
             0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return ovccl::string::icompare(a, b) == 0;
}

std::string VersionName(const std::string& name, std::uint32_t version) {
  return name + "#" + std::to_string(version);
}

// Whole seconds from `from` to `to`; 0 when `to` is earlier.
std::uint32_t IdleSeconds(const isotime& from, const isotime& to) {
  return VDateTime::SecondsUntil(&from, &to);
}

}  // namespace file_transfer_service

FileTransferService::FileTransferService(
    patterns::SystemClockInterface& clock, tavro::BrokerInterface& broker,
    tavro::SerializerInterface& serializer,
    std::shared_ptr<patterns::AdvancedStorageInterface> storage,
    patterns::LifetimeManagerInterface& lifetimeManager, patterns::ThreadpoolInterface& threadpool,
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::XLogWriterInterface& xlog,
    patterns::TraceWriterInterface& trace, std::function<std::string()> newId,
    const FileTransferSettings& settings)
    : clock_(clock),
      broker_(broker),
      serializer_(serializer),
      storage_(std::move(storage)),
      lifetimeManager_(lifetimeManager),
      threadpool_(threadpool),
      exceptionStrategy_(exceptionStrategy),
      xlog_(xlog),
      trace_(trace),
      newId_(std::move(newId)),
      uploadTimeoutMinutes_(settings.uploadTimeoutInMinutes > 0 ? settings.uploadTimeoutInMinutes
                                                                : kDefaultUploadTimeoutMinutes),
      retainByDate_(settings.retainBy == RetainByDate),
      maximumFileVersions_(settings.maximumFileVersions > 0
                               ? static_cast<std::uint32_t>(settings.maximumFileVersions)
                               : std::numeric_limits<std::uint32_t>::max()) {
  DeletePartialFiles();
  lifetimeManager_.OnCreated([this] { Publish(); });
}

FileTransferService::~FileTransferService() = default;

void FileTransferService::Publish() {
  std::weak_ptr<tavro::MessageHandlerInterface> self =
      agent::weakWithLifetime<tavro::MessageHandlerInterface>(lifetimeManager_, this);
  broker_.PublishService("FileTransfers", self, std::numeric_limits<std::size_t>::max());
}

bool FileTransferService::IsAcceptableFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return !name.ends_with(file_transfer_service::kPartialSuffix);
}

void FileTransferService::DeletePartialFiles() {
  std::vector<std::string> partial;
  for (auto names = storage_->EnumerateResources(); names->MoveNext();) {
    if (file_transfer_service::IsPartialName(names->Current())) partial.push_back(names->Current());
  }
  for (const std::string& name : partial) storage_->DeleteResource(name);
}

std::vector<FileVersionInfo> FileTransferService::ListFileVersions(const std::string& name,
                                                                   bool includePartial) {
  std::vector<FileVersionInfo> versions;
  for (auto files = storage_->EnumerateResourceInformation(); files->MoveNext();) {
    const patterns::ResourceInformation& file = files->Current();
    const std::size_t hash = file.name.rfind('#');
    if (hash == std::string::npos) continue;
    if (!includePartial && file_transfer_service::IsPartialName(file.name)) continue;
    if (!file_transfer_service::EqualNoCase(file.name.substr(0, hash), name)) continue;
    FileVersionInfo info;
    info.fileName = file.name;
    // Read like atoi: "7-partial" is version 7.
    info.version = static_cast<std::uint32_t>(std::atoi(file.name.c_str() + hash + 1));
    info.time = file.creation_time ? *file.creation_time : file.last_write_time;
    versions.push_back(std::move(info));
  }
  if (retainByDate_) {
    std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
      return VDateTime::Compare(&b.time, &a.time) > 0;  // a later than b
    });
  } else {
    std::stable_sort(versions.begin(), versions.end(),
                     [](const auto& a, const auto& b) { return a.version > b.version; });
  }
  return versions;
}

std::vector<FileTransferRecord*> FileTransferService::FindActiveUploads(const std::string& name) {
  std::vector<FileTransferRecord*> uploads;
  for (auto& [id, record] : table_) {
    if (record.isDownload == 0 && record.status == 0 &&
        file_transfer_service::EqualNoCase(record.name, name))
      uploads.push_back(&record);
  }
  return uploads;
}

void FileTransferService::ArmExpiryTimer() {
  if (timerArmed_) return;
  ScheduleExpiry();
  timerArmed_ = true;
}

void FileTransferService::ScheduleExpiry() {
  const std::uint64_t delayMs =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(uploadTimeoutMinutes_) * 60000u,
                              std::numeric_limits<std::uint32_t>::max());
  threadpool_.ScheduleAfter(patterns::MakeAsync(agent::weakWithLifetime(lifetimeManager_, this),
                                                &FileTransferService::ExpireTransfers),
                            static_cast<std::uint32_t>(delayMs));
}

void FileTransferService::DeletePartialFile(const std::string& id,
                                            const FileTransferRecord& record) {
  // A newer upload of the same version writes the same partial file.
  for (const auto& [otherId, other] : table_) {
    if (otherId != id && other.isDownload == 0 &&
        file_transfer_service::EqualNoCase(other.resourceName, record.resourceName))
      return;
  }
  storage_->DeleteResource(record.resourceName);
}

FileTransferService::TransferTable::iterator FileTransferService::FindTransfer(
    const std::string& sender, const std::string& id, bool download) {
  auto entry = table_.find(id);
  if (entry == table_.end()) return entry;
  if ((entry->second.isDownload != 0) != download) {
    trace_.Trace(patterns::kTraceWarning, std::string("A ") + (download ? "download" : "upload") +
                                              " block from '" + sender + "' names the " +
                                              (download ? "upload" : "download") + " " + id + ".");
    return table_.end();
  }
  if (entry->second.owner != sender) {
    trace_.Trace(patterns::kTraceWarning, "A block from '" + sender + "' names the transfer " + id +
                                              " of '" + entry->second.owner + "'.");
    return table_.end();
  }
  return entry;
}

void FileTransferService::BeginFileUpload(const std::string& sender,
                                          const tavro::BeginFileUploadRequest& request,
                                          tavro::FileTransferMessage& response) {
  auto& reply = static_cast<tavro::BeginFileUploadResponse&>(response);
  if (!IsAcceptableFileName(request.fileName)) {
    trace_.Trace(patterns::kTraceWarning,
                 "Upload of an unacceptable file name declined (from '" + sender + "').");
    reply.result = tavro::kFileTransferDeclined;
    return;
  }
  const std::vector<FileVersionInfo> versions = ListFileVersions(request.fileName, true);
  // One file whatever its letter case: keep the spelling already stored.
  const std::string name =
      versions.empty() ? request.fileName
                       : versions.front().fileName.substr(0, versions.front().fileName.rfind('#'));

  FileTransferRecord record;
  record.name = name;
  record.version = request.versionNumber;
  record.resourceName = file_transfer_service::VersionName(name, request.versionNumber) +
                        file_transfer_service::kPartialSuffix;
  record.size = request.fileSize;
  record.isDownload = 0;
  record.status = 0;
  record.started = record.lastActivity = clock_.UniversalNow();
  record.owner = sender;
  const std::string id = newId_();

  const bool full = versions.size() >= maximumFileVersions_;
  if (!retainByDate_ && full) {
    auto first = std::find_if(versions.begin(), versions.end(),
                              [&](const auto& v) { return v.version <= request.versionNumber; });
    const bool accepted =
        first != versions.end() &&
        static_cast<std::size_t>(first - versions.begin()) < maximumFileVersions_ &&
        first->version != request.versionNumber;
    if (!accepted) {
      reply.result = tavro::kFileTransferDeclined;
      return;
    }
  }

  storage_->OpenResourceReadWrite(record.resourceName)->SetSize(record.size);

  std::vector<FileTransferRecord*> active = FindActiveUploads(name);
  if (full) {
    const FileVersionInfo& kept = versions[maximumFileVersions_ - 1];
    for (FileTransferRecord* upload : active) {
      const bool outranked = retainByDate_ ? VDateTime::Compare(&upload->started, &kept.time) >= 0
                                           : upload->version <= kept.version;
      if (outranked) upload->status = tavro::kFileTransferDeclined;
    }
  }
  // Two uploads never write one partial file: the newest wins.
  for (FileTransferRecord* upload : active) {
    if (upload->version == request.versionNumber) upload->status = tavro::kFileTransferDeclined;
  }

  table_[id] = std::move(record);
  ArmExpiryTimer();
  reply.uploadId = id;
}

void FileTransferService::UploadFileBlock(const std::string& sender,
                                          const tavro::UploadFileBlockRequest& request,
                                          tavro::FileTransferMessage& response) {
  auto entry = FindTransfer(sender, request.uploadId, false);
  if (entry == table_.end()) {
    response.result = tavro::kFileTransferRestart;
    return;
  }
  FileTransferRecord& record = entry->second;
  const std::string_view contents = request.Contents();
  const std::uint64_t length = contents.size();
  if (length > record.size - record.position) {
    DeletePartialFile(entry->first, record);
    table_.erase(entry);
    response.result = tavro::kFileTransferInvalidLength;
    return;
  }
  if (record.status != 0) {
    response.result = record.status;
    table_.erase(entry);
    return;
  }
  {
    auto stream = storage_->OpenResourceReadWrite(record.resourceName);
    stream->Seek(static_cast<std::int64_t>(record.position), patterns::SeekOrigin::Begin);
    stream->Write(contents.data(), length);
  }
  if (record.position + length == record.size) {
    const std::string finalName = record.resourceName.substr(
        0, record.resourceName.size() - file_transfer_service::kPartialSuffixLength);
    // One rename over the stored version: a crash leaves either the old
    // version or the new one, never neither.
    storage_->MoveResource(record.resourceName, *storage_, finalName, true);
    const std::string name = record.name;
    table_.erase(entry);
    RemoveOldVersions(name);
    response.result = tavro::kFileTransferComplete;
    return;
  }
  record.position += length;
  record.lastActivity = clock_.UniversalNow();
}

void FileTransferService::RemoveOldVersions(const std::string& name) {
  try {
    const std::vector<FileVersionInfo> versions = ListFileVersions(name, false);
    for (std::size_t i = maximumFileVersions_; i < versions.size(); ++i)
      storage_->DeleteResource(versions[i].fileName);
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    patterns::WriteJobLogText(xlog_, csl::kSeverityWarning,
                              "Failed to clean up old versions of file '" + name + "'.");
  }
}

void FileTransferService::BeginFileDownload(const std::string& sender,
                                            const tavro::BeginFileDownloadRequest& request,
                                            tavro::FileTransferMessage& response) {
  auto& reply = static_cast<tavro::BeginFileDownloadResponse&>(response);
  if (!IsAcceptableFileName(request.fileName)) {
    trace_.Trace(patterns::kTraceWarning,
                 "Download of an unacceptable file name refused (from '" + sender + "').");
    reply.result = tavro::kFileTransferNotFound;
    return;
  }
  const std::string wanted =
      file_transfer_service::VersionName(request.fileName, request.versionNumber);
  std::optional<patterns::ResourceInformation> stored = storage_->QueryResource(wanted);
  if (!stored) {
    for (auto files = storage_->EnumerateResourceInformation(); files->MoveNext();) {
      if (file_transfer_service::EqualNoCase(files->Current().name, wanted)) {
        stored = files->Current();
        break;
      }
    }
  }
  if (!stored) {
    reply.result = tavro::kFileTransferNotFound;
    return;
  }
  FileTransferRecord record;
  record.name = stored->name.substr(0, stored->name.rfind('#'));
  record.version = request.versionNumber;
  record.resourceName = stored->name;
  record.isDownload = 1;
  record.size = stored->size;
  record.started = record.lastActivity = clock_.UniversalNow();
  record.owner = sender;
  const std::string id = newId_();
  table_[id] = std::move(record);
  ArmExpiryTimer();
  reply.downloadId = id;
  reply.fileSize = stored->size;
}

void FileTransferService::DownloadFileBlock(const std::string& sender,
                                            const tavro::DownloadFileBlockRequest& request,
                                            tavro::FileTransferMessage& response) {
  auto& reply = static_cast<tavro::DownloadFileBlockResponse&>(response);
  auto entry = FindTransfer(sender, request.downloadId, true);
  if (entry == table_.end()) {
    reply.result = tavro::kFileTransferRestart;
    return;
  }
  FileTransferRecord& record = entry->second;
  std::shared_ptr<patterns::InStreamInterface> stream = storage_->OpenResource(record.resourceName);
  if (!stream) {
    table_.erase(entry);
    reply.result = tavro::kFileTransferNotFound;
    return;
  }
  if (request.length == 0) return;
  const std::uint64_t wanted = std::min({record.size - std::min(record.position, record.size),
                                         request.length, kMaximumDownloadBlock});
  if (auto* seekable = dynamic_cast<patterns::SeekableStreamInterface*>(stream.get())) {
    seekable->Seek(static_cast<std::int64_t>(record.position), patterns::SeekOrigin::Begin);
  } else {
    std::string skipped(64 * 1024, '\0');
    for (std::uint64_t left = record.position; left > 0;) {
      const std::uint64_t n =
          stream->Read(skipped.data(), std::min<std::uint64_t>(left, skipped.size()));
      if (n == 0) break;
      left -= n;
    }
  }
  reply.contents.resize(wanted);
  std::uint64_t read = 0;
  while (read < wanted) {
    const std::uint64_t n = stream->Read(reply.contents.data() + read, wanted - read);
    if (n == 0) break;
    read += n;
  }
  reply.contents.resize(read);
  record.position += read;
  record.lastActivity = clock_.UniversalNow();
  if (record.position >= record.size) {
    table_.erase(entry);
    reply.result = tavro::kFileTransferComplete;
  }
}

void FileTransferService::ExpireTransfers() {
  std::lock_guard<std::mutex> lock(mutex_);
  const isotime now = clock_.UniversalNow();
  const std::uint64_t limit = static_cast<std::uint64_t>(uploadTimeoutMinutes_) * 60u;
  std::vector<std::pair<std::string, FileTransferRecord>> expired;
  for (auto entry = table_.begin(); entry != table_.end();) {
    if (file_transfer_service::IdleSeconds(entry->second.lastActivity, now) >= limit) {
      expired.emplace_back(entry->first, std::move(entry->second));
      entry = table_.erase(entry);
    } else {
      ++entry;
    }
  }
  for (const auto& [id, record] : expired) {
    if (record.isDownload != 0) continue;
    try {
      DeletePartialFile(id, record);
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
    }
  }
  if (table_.empty()) {
    timerArmed_ = false;
  } else {
    ScheduleExpiry();
  }
}

std::shared_ptr<tavro::MessageInterface> FileTransferService::OnRequest(const std::string& sender,
                                                                        const void* data,
                                                                        std::size_t size) {
  // A block stays in the received bytes until it is written.
  std::shared_ptr<tavro::FileTransferMessage> request;
  serializer_.DeserializeInPlace(data, size, &request);
  std::unique_ptr<tavro::FileTransferMessage> response;
  switch (request->type) {
    case tavro::kBeginFileUploadRequestKind:
      response = std::make_unique<tavro::BeginFileUploadResponse>();
      break;
    case tavro::kUploadFileBlockRequestKind:
      response = std::make_unique<tavro::UploadFileBlockResponse>();
      break;
    case tavro::kBeginFileDownloadRequestKind:
      response = std::make_unique<tavro::BeginFileDownloadResponse>();
      break;
    case tavro::kDownloadFileBlockRequestKind:
      response = std::make_unique<tavro::DownloadFileBlockResponse>();
      break;
    default:
      throw VI18NError(facility::kOstv, msg::kFreeText,
                       VI18NError::Parameter("Invalid file transfer request"));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      switch (request->type) {
        case tavro::kBeginFileUploadRequestKind:
          BeginFileUpload(sender, static_cast<const tavro::BeginFileUploadRequest&>(*request),
                          *response);
          break;
        case tavro::kUploadFileBlockRequestKind:
          UploadFileBlock(sender, static_cast<const tavro::UploadFileBlockRequest&>(*request),
                          *response);
          break;
        case tavro::kBeginFileDownloadRequestKind:
          BeginFileDownload(sender, static_cast<const tavro::BeginFileDownloadRequest&>(*request),
                            *response);
          break;
        default:
          DownloadFileBlock(sender, static_cast<const tavro::DownloadFileBlockRequest&>(*request),
                            *response);
          break;
      }
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
      // A failed request answers with nothing but the error.
      const std::int32_t kind = response->type;
      switch (kind) {
        case tavro::kBeginFileUploadResponseKind:
          response = std::make_unique<tavro::BeginFileUploadResponse>();
          break;
        case tavro::kUploadFileBlockResponseKind:
          response = std::make_unique<tavro::UploadFileBlockResponse>();
          break;
        case tavro::kBeginFileDownloadResponseKind:
          response = std::make_unique<tavro::BeginFileDownloadResponse>();
          break;
        default:
          response = std::make_unique<tavro::DownloadFileBlockResponse>();
          break;
      }
      response->result = tavro::kFileTransferError;
    }
  }
  return serializer_.Serialize(*response);
}

}  // namespace agent::coordinator
