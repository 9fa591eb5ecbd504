#pragma once
// The coordinator's "FileTransfers" broker service: workers upload files to,
// and download files from, one folder, block by block. Each file is kept in
// numbered versions ("<name>#<version>"); an upload is written into
// "<name>#<version>-partial" and becomes a version with its last block.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "coordinator/core/coordinator_settings.h"
#include "csl/v_date_time.h"
#include "messaging/broker_interface.h"

namespace patterns {
class AdvancedStorageInterface;
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class SystemClockInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace tavro {
class SerializerInterface;
struct BeginFileUploadRequest;
struct BeginFileDownloadRequest;
struct UploadFileBlockRequest;
struct DownloadFileBlockRequest;
struct FileTransferMessage;
}  // namespace tavro

namespace agent::coordinator {

struct FileTransferRecord {
  std::string name;
  std::uint32_t version = 0;
  std::string resourceName;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::int32_t isDownload = 0;
  // 0 while the transfer may go on, else the answer to its next block.
  std::int32_t status = 0;
  isotime started{};
  isotime lastActivity{};
  // The broker client that began the transfer; only it may continue it.
  std::string owner;
};

struct FileVersionInfo {
  std::string fileName;
  std::uint32_t version = 0;
  isotime time{};
};

// Requests arrive on the broker's threads, several at once; one lock
// serialises them and the expiry timer, file work included. The storage is
// the "FileTransfers" folder; nothing is read or written outside it.
class FileTransferService : public tavro::MessageHandlerInterface {
 public:
  static constexpr std::int32_t kDefaultUploadTimeoutMinutes = 30;
  // Download blocks are cut to this size whatever the requester asks.
  static constexpr std::uint64_t kMaximumDownloadBlock = 16u * 1024 * 1024;

  // Purges "-partial" files of an earlier run (a storage failure leaves the
  // constructor) and publishes the service once the container owns it.
  // newId gives a new upper-case GUID text. The references outlive the
  // service.
  FileTransferService(patterns::SystemClockInterface& clock, tavro::BrokerInterface& broker,
                      tavro::SerializerInterface& serializer,
                      std::shared_ptr<patterns::AdvancedStorageInterface> storage,
                      patterns::LifetimeManagerInterface& lifetimeManager,
                      patterns::ThreadpoolInterface& threadpool,
                      patterns::ExceptionStrategyInterface& exceptionStrategy,
                      patterns::XLogWriterInterface& xlog, patterns::TraceWriterInterface& trace,
                      std::function<std::string()> newId, const FileTransferSettings& settings);
  virtual ~FileTransferService();

  // Throws for bytes that do not decode and for a kind that is no request.
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string& sender, const void* data,
                                                     std::size_t size) override;
  void OnNotify(const std::string&, const void*, std::size_t) override {}

  // The expiry timer's callback.
  void ExpireTransfers();

  // Whether a requested file name may name a stored file.
  static bool IsAcceptableFileName(const std::string& name);

 private:
  using TransferTable = std::unordered_map<std::string, FileTransferRecord>;

  void Publish();
  void DeletePartialFiles();
  std::vector<FileVersionInfo> ListFileVersions(const std::string& name, bool includePartial);
  std::vector<FileTransferRecord*> FindActiveUploads(const std::string& name);
  void RemoveOldVersions(const std::string& name);
  void ArmExpiryTimer();
  void ScheduleExpiry();
  // Deletes an upload's partial file unless another upload in the table
  // writes the same file.
  void DeletePartialFile(const std::string& id, const FileTransferRecord& record);
  // The transfer of the id when this sender may continue it in this
  // direction; traces a refusal.
  TransferTable::iterator FindTransfer(const std::string& sender, const std::string& id,
                                       bool download);

  void BeginFileUpload(const std::string& sender, const tavro::BeginFileUploadRequest& request,
                       tavro::FileTransferMessage& response);
  void UploadFileBlock(const std::string& sender, const tavro::UploadFileBlockRequest& request,
                       tavro::FileTransferMessage& response);
  void BeginFileDownload(const std::string& sender, const tavro::BeginFileDownloadRequest& request,
                         tavro::FileTransferMessage& response);
  void DownloadFileBlock(const std::string& sender, const tavro::DownloadFileBlockRequest& request,
                         tavro::FileTransferMessage& response);

  patterns::SystemClockInterface& clock_;
  tavro::BrokerInterface& broker_;
  tavro::SerializerInterface& serializer_;
  const std::shared_ptr<patterns::AdvancedStorageInterface> storage_;
  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::XLogWriterInterface& xlog_;
  patterns::TraceWriterInterface& trace_;
  const std::function<std::string()> newId_;
  const std::int32_t uploadTimeoutMinutes_;
  const bool retainByDate_;
  const std::uint32_t maximumFileVersions_;

  // Guards table_ and timerArmed_; held across file work.
  std::mutex mutex_;
  TransferTable table_;
  bool timerArmed_ = false;
};

}  // namespace agent::coordinator
