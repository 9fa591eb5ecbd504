#pragma once

#include <list>
#include <memory>
#include <string>

#include "patterns/storage_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

// The coordinator's structured logs under "Data/Logs": one sub-folder per
// job, one ".XLOG" file per log, its tags in a ".cfg" side file.
class LogRepositoryInterface {
 public:
  // The shared writer of the log "container/name.XLOG" (or "name.XLOG"),
  // created when needed; the object also implements
  // patterns::NamedEntityInterface, its name being the log's path. With
  // tags, the side file is written (replaced) on every call.
  virtual std::shared_ptr<patterns::XLogWriterInterface> OpenLog(
      const std::string& name, const std::string& container,
      const std::list<std::string>& tags) = 0;
  // The logs that carry every given tag (case ignored; none: every tagged
  // log), names relative to "Data/Logs", times taken from their contents.
  virtual patterns::ResourceInformationEnumeratorPtr FindLogs(
      const std::list<std::string>& tags) = 0;
  // Direct access to a log file (created when missing), for uploaded
  // contents; no writer is registered.
  virtual std::shared_ptr<patterns::RandomAccessStreamInterface> OpenLogStream(
      const std::string& name, const std::string& container,
      const std::list<std::string>& tags) = 0;
  // Deletes the oldest containers while the folder is over its limit; what
  // OpenLog does before it creates a writer, for writers of the folder that
  // bypass it. Never throws.
  virtual void EnforceFolderLimit() noexcept = 0;

  virtual ~LogRepositoryInterface() = default;
};

}  // namespace agent::coordinator
