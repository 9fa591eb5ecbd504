#include "patterns/rolling_out_stream.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "patterns/copy_stream.h"
#include "patterns/storage_interface.h"
#include "patterns/system_clock_interface.h"
#include "platform/ascii_case.h"

namespace patterns {

namespace {

// The whole text matches
// \.([1-9][0-9]*|[1-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]( [0-9][0-9]:[0-9][0-9])?)
bool IsArchiveSuffix(std::string_view text) {
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (text.size() < 2 || text[0] != '.' || text[1] < '1' || text[1] > '9') return false;
  std::size_t i = 1;
  while (digit(i)) ++i;
  if (i == text.size()) return true;
  // A date: the first run was its four-digit year.
  if (i != 5 || text.size() < 11) return false;
  if (text[5] != '-' || !digit(6) || !digit(7) || text[8] != '-' || !digit(9) || !digit(10)) {
    return false;
  }
  if (text.size() == 11) return true;
  return text.size() == 17 && text[11] == ' ' && digit(12) && digit(13) && text[14] == ':' &&
         digit(15) && digit(16);
}

isotime ToUtc(const isotime& value) {
  isotime utc = value;
  VDateTime::ConvertToZone(&utc, &value, 0);
  return utc;
}

// Seconds from start to now, 0 when now is not after start.
std::int64_t ElapsedSeconds(const isotime& start, const isotime& now) {
  if (VDateTime::Compare(&start, &now) <= 0) return 0;
  const isotime a = ToUtc(start);
  const isotime b = ToUtc(now);
  const std::int64_t days = dayNumber(b.day, b.month, b.year) - dayNumber(a.day, a.month, a.year);
  return ((days * 24 + (b.hour - a.hour)) * 60 + (b.minute - a.minute)) * 60 +
         (b.second - a.second);
}

const isotime& TimeOf(const ResourceInformation& info) {
  return info.creation_time ? *info.creation_time : info.last_write_time;
}

}  // namespace

RollingOutStream::RollingOutStream(AdvancedStorageInterface& storage, SystemClockInterface& clock,
                                   const std::string& fileName, std::int32_t period,
                                   std::int32_t datedArchives, std::uint64_t sizeLimit,
                                   std::int32_t archiveCount)
    : storage_(storage),
      clock_(clock),
      period_(period),
      datedArchives_(datedArchives),
      sizeLimit_(sizeLimit),
      archiveCount_(archiveCount) {
  if (archiveCount < 1)
    throw std::invalid_argument("The number of archives cannot be less than 1.");
  if (period == Hourly && datedArchives != 0) {
    throw std::invalid_argument("Hourly rolling cannot name its archives by date.");
  }
  const std::size_t dot = fileName.rfind('.');
  baseName_ = fileName.substr(0, dot);
  extension_ = dot == std::string::npos ? std::string() : fileName.substr(dot);
  Open();
  VDateTime::SetNull(&periodStart_, nullptr);
  if (period_ != None) {
    const isotime now = clock_.LocalNow();
    if (auto info = storage_.QueryResource(baseName_ + extension_)) {
      // File times are universal; names and period fields are local.
      VDateTime::ConvertToZone(&periodStart_, &TimeOf(*info), zoneOffsetOf(now));
    } else {
      periodStart_ = now;
    }
  }
  if (sizeLimit_ != kNoSizeLimit) {
    bytesWritten_ = dynamic_cast<SeekableStreamInterface&>(*current_).GetSize();
  }
}

void RollingOutStream::Open() {
  auto stream = storage_.OpenResourceReadWrite(baseName_ + extension_);
  stream->Seek(0, SeekOrigin::End);
  current_ = stream;
}

bool RollingOutStream::IsArchive(const std::string& name) const {
  const std::size_t fixed = baseName_.size() + extension_.size();
  if (name.size() < fixed + 2) return false;
  if (!platform::StartsWithIgnoringCase(name, baseName_)) return false;
  if (!platform::EndsWithIgnoringCase(name, extension_)) return false;
  return IsArchiveSuffix(std::string_view(name).substr(baseName_.size(), name.size() - fixed));
}

void RollingOutStream::Write(const void* data, std::uint64_t count) {
  if (!current_) Open();
  if (TimeToRoll()) Roll();
  current_->Write(data, count);
  bytesWritten_ += count;
}

void RollingOutStream::Flush() {
  if (auto* buffered = dynamic_cast<BufferedOutStreamInterface*>(current_.get())) buffered->Flush();
}

bool RollingOutStream::TimeToRoll() {
  if (sizeLimit_ != kNoSizeLimit && bytesWritten_ > sizeLimit_) return true;
  if (period_ == None) return false;
  const isotime now = clock_.LocalNow();
  isotime start = periodStart_;
  VDateTime::ConvertToZone(&start, &periodStart_, zoneOffsetOf(now));
  const std::int64_t elapsed = ElapsedSeconds(start, now);
  switch (period_) {
    case Hourly:
      return start.hour != now.hour || elapsed > 3600;
    case Daily:
      return start.day != now.day || elapsed > 86400;
    case Monthly:
      return start.month != now.month || elapsed > 2678400;
    default:
      return false;
  }
}

std::string RollingOutStream::ArchiveName() const {
  if (datedArchives_ == 0) return baseName_ + ".1" + extension_;
  char date[32];
  std::snprintf(date, sizeof date, ".%04d-%02d-%02d", periodStart_.year, periodStart_.month,
                periodStart_.day);
  return baseName_ + date + extension_;
}

void RollingOutStream::Roll() {
  struct Archive {
    ResourceInformation info;
    long long number;  // LLONG_MAX for dated or oversized names
  };
  std::vector<Archive> archives;
  auto names = storage_.EnumerateResourceInformation();
  while (names->MoveNext()) {
    const ResourceInformation& info = names->Current();
    if (!IsArchive(info.name)) continue;
    long long number = LLONG_MAX;
    const std::string middle = info.name.substr(baseName_.size() + 1);
    std::size_t digits = 0;
    while (digits < middle.size() && std::isdigit(static_cast<unsigned char>(middle[digits]))) {
      ++digits;
    }
    if (digits > 0 && digits <= 10 && (digits == middle.size() || middle[digits] == '.')) {
      const long long n = std::stoll(middle.substr(0, digits));
      if (n <= INT_MAX) number = n;
    }
    archives.push_back({info, number});
  }
  // Newest first; archives written in the same instant keep their numbers'
  // order, so the shift below never overtakes itself.
  std::stable_sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
    const int order = VDateTime::Compare(&TimeOf(a.info), &TimeOf(b.info));
    if (order != 0) return order < 0;
    if (a.number != b.number) return a.number < b.number;
    return a.info.name > b.info.name;  // dated names sort by their date
  });
  if (archives.size() >= static_cast<std::size_t>(archiveCount_)) {
    for (std::size_t i = static_cast<std::size_t>(archiveCount_) - 1; i < archives.size(); ++i) {
      storage_.DeleteResource(archives[i].info.name);
    }
    archives.resize(static_cast<std::size_t>(archiveCount_) - 1);
  }
  if (datedArchives_ == 0) {
    // Highest number first, so that no rename replaces an archive not yet
    // moved on.
    std::sort(archives.begin(), archives.end(),
              [](const Archive& a, const Archive& b) { return a.number > b.number; });
    for (const Archive& archive : archives) {
      if (archive.number == LLONG_MAX) continue;
      storage_.MoveResource(archive.info.name, storage_,
                            baseName_ + "." + std::to_string(archive.number + 1) + extension_,
                            true);
    }
  }
  current_.reset();
  MoveToArchive(ArchiveName());
  current_ = storage_.CreateResource(baseName_ + extension_);
  periodStart_ = clock_.LocalNow();
  bytesWritten_ = 0;
}

void RollingOutStream::MoveToArchive(const std::string& archive) {
  const std::string logName = baseName_ + extension_;
  if (datedArchives_ != 0 && storage_.QueryResource(archive)) {
    // A second roll in one period adds to that period's archive instead of
    // replacing what it holds.
    auto target = storage_.OpenResourceReadWrite(archive);
    target->Seek(0, SeekOrigin::End);
    if (auto source = storage_.OpenResource(logName)) CopyStream(*source, *target);
    target.reset();
    storage_.DeleteResource(logName);
    return;
  }
  storage_.MoveResource(logName, storage_, archive, true);
}

}  // namespace patterns
