#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "coordinator/core/log_repository_interface.h"
#include "patterns/component_interface.h"

namespace patterns {
class AdvancedStorageInterface;
class LifetimeManagerInterface;
class PropertySetSerializerInterface;
}  // namespace patterns

namespace agent::coordinator {

// Keeps the logs folder below its size limit by deleting whole job folders,
// oldest first, and hands out one shared writer per log. Thread-safe.
class LogRepository : public LogRepositoryInterface {
 public:
  // (container, file name, maximum file size in bytes, file count)
  using WriterFactory = std::function<std::shared_ptr<patterns::XLogWriterInterface>(
      std::shared_ptr<patterns::AdvancedStorageInterface>, const std::string&, std::uint64_t,
      std::uint64_t)>;

  // Enforces the folder limit once, before any log is opened.
  LogRepository(patterns::LifetimeManagerInterface& lifetimeManager,
                std::shared_ptr<patterns::AdvancedStorageInterface> storage,
                patterns::PropertySetSerializerInterface& serializer, WriterFactory writerFactory,
                std::string logsFolder, std::uint64_t maxFileSize, std::int32_t fileCount,
                std::uint64_t maxFolderSize);

  std::shared_ptr<patterns::XLogWriterInterface> OpenLog(
      const std::string& name, const std::string& container,
      const std::list<std::string>& tags) override;
  patterns::ResourceInformationEnumeratorPtr FindLogs(const std::list<std::string>& tags) override;
  std::shared_ptr<patterns::RandomAccessStreamInterface> OpenLogStream(
      const std::string& name, const std::string& container,
      const std::list<std::string>& tags) override;

  // The name of the side file of a log file: "job-1.XLOG" and "job.XLOG"
  // share "job.cfg".
  static std::string SideFileName(const std::string& fileName);

  // The writer of one log as handed out: the log's path and a share of the
  // writer.
  class LogHolder : public patterns::XLogWriterInterface, public patterns::NamedEntityInterface {
   public:
    LogHolder(std::string path, std::weak_ptr<void> repositoryOwner, LogRepository* repository,
              std::shared_ptr<patterns::XLogWriterInterface> writer);
    ~LogHolder();
    LogHolder(const LogHolder&) = delete;
    LogHolder& operator=(const LogHolder&) = delete;
    void Write(const I18NMessage::Message& message) override;
    std::string GetName() override { return path_; }

   private:
    std::string path_;
    std::weak_ptr<void> repositoryOwner_;
    LogRepository* repository_;
    std::shared_ptr<patterns::XLogWriterInterface> writer_;
  };

  // Deletes the oldest job folders while the folder is above its limit;
  // every error ends the pass silently.
  void EnforceFolderLimit() noexcept override;

 private:
  std::shared_ptr<patterns::AdvancedStorageInterface> OpenContainerChain(
      const std::string& container);
  void WriteTags(patterns::AdvancedStorageInterface& container, const std::string& fileName,
                 const std::list<std::string>& tags);
  void ForgetIfDead(const std::string& path);
  // Tags of a log file from its side file; empty without one.
  std::list<std::string> ReadTags(const std::string& path);
  // Times from the time stamps of the first and last 512 bytes; false when
  // either block holds none.
  bool TimesFromContents(patterns::ResourceInformation& info);

  patterns::LifetimeManagerInterface& lifetimeManager_;
  std::shared_ptr<patterns::AdvancedStorageInterface> storage_;
  patterns::PropertySetSerializerInterface& serializer_;
  WriterFactory writerFactory_;
  std::string logsFolder_;
  std::recursive_mutex lock_;
  // Keyed by the lower-cased path.
  std::map<std::string, std::weak_ptr<patterns::XLogWriterInterface>> writers_;
  std::uint64_t maxFileSize_;
  std::int32_t fileCount_;
  std::uint64_t maxFolderSize_;
};

}  // namespace agent::coordinator
