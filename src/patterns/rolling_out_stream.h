#pragma once
// A log file that is moved aside into an archive when it grows past a size
// or when its hour, day or month is over, keeping a fixed number of
// archives named by number (name.1.ext is the newest) or by date.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "csl/v_date_time.h"
#include "patterns/stream_interface.h"

namespace patterns {

class AdvancedStorageInterface;
class SystemClockInterface;
struct ResourceInformation;

// Not synchronised: its one writer serialises it.
class RollingOutStream : public OutStreamInterface, public BufferedOutStreamInterface {
 public:
  enum Period : std::int32_t { None = 0, Hourly = 1, Daily = 2, Monthly = 3 };
  static constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

  // Opens (or creates) the file and appends to it. Invalid argument for an
  // archive count below 1, and for hourly dated archives (their names would
  // need a colon, which no file name may hold).
  RollingOutStream(AdvancedStorageInterface& storage, SystemClockInterface& clock,
                   const std::string& fileName, std::int32_t period, std::int32_t datedArchives,
                   std::uint64_t sizeLimit, std::int32_t archiveCount);
  void Write(const void* data, std::uint64_t count) override;
  void Flush() override;
  virtual ~RollingOutStream() = default;

  // Whether a resource name is an archive of this stream.
  bool IsArchive(const std::string& name) const;

 private:
  void Open();
  bool TimeToRoll();
  void Roll();
  std::string ArchiveName() const;
  void MoveToArchive(const std::string& archive);

  AdvancedStorageInterface& storage_;
  SystemClockInterface& clock_;
  std::shared_ptr<OutStreamInterface> current_;
  std::string baseName_;
  std::string extension_;
  std::int32_t period_;
  std::int32_t datedArchives_;
  std::uint64_t sizeLimit_;
  std::int32_t archiveCount_;
  isotime periodStart_{};
  std::uint64_t bytesWritten_ = 0;
};

}  // namespace patterns
