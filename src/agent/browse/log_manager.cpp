#include "agent/browse/log_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <utility>

#include "agent/config/agent_info.h"
#include "agent/config/log_file_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/file_name_match.h"
#include "csl/message_parser.h"
#include "csl/v_date_time.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/schema/notification_context.h"
#include "ovccl/path_utils.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {
namespace {

constexpr int32_t kLoadLast = 0;
constexpr int32_t kLoadGoto = 1;
constexpr int32_t kLoadReload = 2;
constexpr int32_t kFilterErrors = 1;
constexpr int32_t kFilterErrorWarnings = 2;
constexpr int32_t kFormatXml = 1;
constexpr int kSeverityWarning = 2;
constexpr int kSeverityError = 3;
constexpr int kSeverityFatal = 4;
constexpr int64_t kAbbreviateAbove = 32768;
constexpr size_t kAbbreviatedPart = 4096;
constexpr uint32_t kNoTargetLimit = 0xFFFFFFFFu;
constexpr int kProgressStep = 25;
constexpr size_t kReadBuffer = 128 * 1024;
constexpr const char* kAbbreviationNotice = "This file has been abbreviated for viewing.";
constexpr const char* kInventoryReport = "Inventry.rpt";

enum class JobIdRule { MustBeEmpty, Required, Either };

struct LogTypeRow {
  int32_t code;
  JobIdRule rule;
  std::vector<const char*> patterns;
};

// LogFileType codes: 0 inventory, 1 agent, 2 backup, 3 restore, 4 synch,
// 5 summary (refused), 6 all.
const std::vector<LogTypeRow>& LogTypes() {
  static const std::vector<LogTypeRow> rows = {
      {0, JobIdRule::MustBeEmpty, {kInventoryReport}},
      {1,
       JobIdRule::MustBeEmpty,
       {"WyvAgent-*.LOG", "WyvAgent-*.XLOG", "Pelmar-*.LOG", "Pelmar-*.XLOG"}},
      {2, JobIdRule::Required, {"BACKUP.LOG", "BACKUP.XLOG", "0*.LOG", "0*.XLOG"}},
      {3,
       JobIdRule::Required,
       {"RESTORE.LOG", "RESTORE.XLOG", "RST*.LOG", "RST*.XLOG", "MOUNT.LOG", "MOUNT.XLOG",
        "MNT*.LOG", "MNT*.XLOG"}},
      {4, JobIdRule::Required, {"SYNCH*.LOG", "SYNCH*.XLOG"}},
      {6, JobIdRule::Either, {"*.LOG", "*.XLOG"}},
  };
  return rows;
}

std::vector<std::string> PatternsOf(const LogTypeRow& row, const std::string& jobId) {
  std::vector<std::string> patterns(row.patterns.begin(), row.patterns.end());
  if (row.code == 6 && jobId.empty()) patterns.emplace_back(kInventoryReport);
  return patterns;
}

// Windows names match without regard to case.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  return csl::matchWildcard(name.c_str(), pattern.c_str(), true);
}

std::string HostName(const std::string& logName) {
  std::string name = logName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string LastElement(const std::string& logName) {
  const size_t slash = logName.find_last_of("\\/");
  return slash == std::string::npos ? logName : logName.substr(slash + 1);
}

// 64-bit: logs of 2 GiB and more keep their true size.
int64_t FileSizeOf(FILE* file) {
  struct stat status {};
  if (::fstat(::fileno(file), &status) != 0) return 0;
  return static_cast<int64_t>(status.st_size);
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string LocalDateText(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return dateTimeToString(isotime{});
  const uint64_t ticks =
      (static_cast<uint64_t>(status.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
      static_cast<uint64_t>(status.st_mtim.tv_nsec) / 100;
  FILETIME fileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
  isotime universal{};
  VDateTime::FromFileTime(&universal, &fileTime);
  isotime local = universal;
  VDateTime::ConvertToZone(&local, &universal, refreshLocalZoneOffset());
  return dateTimeToString(local);
}

bool IsHit(int32_t filter, int severity) {
  if (severity == kSeverityError || severity == kSeverityFatal) return true;
  return filter == kFilterErrorWarnings && severity == kSeverityWarning;
}

}  // namespace

void checkLogBrowse(const agentdata__FilteredLogBrowseInfo& request) {
  if (request.pageSize == 0) throw PelmarException(-Status::BROWSE_SET_SIZE_INVALID);
  if (request.page == 0 && request.loadTypeCode != kLoadLast)
    throw PelmarException(-Status::BROWSE_MISSING_PAGE_NUMBER);
  if (request.loadTypeCode != kLoadLast && request.loadTypeCode != kLoadGoto &&
      request.loadTypeCode != kLoadReload)
    throw PelmarException(-Status::BROWSE_OPERATION_INVALID);
}

// ---- context window --------------------------------------------------------

void AgentLogManager::ContextWindow::add(const agentdata__LogLine& line, bool atEof) {
  atEnd = atEof;
  if (!matchPending) {
    if (static_cast<unsigned>(beforeQueued) < before) {
      queue.push_back(line);
      ++beforeQueued;
    } else if (before != 0) {
      if (!queue.empty()) queue.pop_front();
      queue.push_back(line);
    }
    return;
  }
  if (static_cast<unsigned>(afterQueued) < after) {
    queue.push_back(line);
    ++afterQueued;
  }
}

void AgentLogManager::ContextWindow::hit(const agentdata__LogLine& line, bool atEof) {
  atEnd = atEof;
  matchPending = true;
  queue.push_back(line);
  afterQueued = 0;
}

bool AgentLogManager::ContextWindow::ready() const {
  if (static_cast<unsigned>(afterQueued) >= after && matchPending && !queue.empty()) return true;
  const size_t onPage = page != nullptr ? page->lines.size() : 0;
  return onPage + queue.size() >= pageSize || atEnd;
}

int AgentLogManager::ContextWindow::flush() {
  int moved = 0;
  while (!queue.empty()) {
    if (page != nullptr) page->lines.push_back(std::move(queue.front()));
    queue.pop_front();
    ++moved;
  }
  if (static_cast<unsigned>(afterQueued) >= after || atEnd) {
    beforeQueued = 0;
    afterQueued = 0;
    matchPending = false;
    atEnd = false;
  }
  return moved;
}

void AgentLogManager::ContextWindow::reset() {
  queue.clear();
  beforeQueued = 0;
  afterQueued = 0;
  matchPending = false;
  atEnd = false;
}

// ---- one log ---------------------------------------------------------------

AgentLogManager::Log::Log(Cache* cache, std::string path, unsigned pageSize)
    : cache_(cache), path_(std::move(path)), pageSize_(pageSize) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw PelmarException(-Status::LOG_FILE_DOES_NOT_EXIST, path_);
  struct stat status {};
  if (::fstat(fd_, &status) == 0) fileSize_ = static_cast<int64_t>(status.st_size);
}

AgentLogManager::Log::~Log() {
  if (fd_ >= 0) ::close(fd_);
}

void AgentLogManager::Log::seek(int64_t offset) {
  if (offset == position() && !readFailed_) return;
  bufferOffset_ = offset;
  begin_ = 0;
  end_ = 0;
  readFailed_ = false;
}

int AgentLogManager::Log::nextLine(const char*& data, size_t& length) {
  size_t scanned = begin_;
  for (;;) {
    char* base = buffer_.get();
    const void* lineFeed =
        scanned < end_ ? std::memchr(base + scanned, '\n', end_ - scanned) : nullptr;
    if (lineFeed != nullptr) {
      const size_t stop = static_cast<size_t>(static_cast<const char*>(lineFeed) - base);
      data = base + begin_;
      length = stop - begin_;
      if (length > 0 && data[length - 1] == '\r') --length;
      begin_ = stop + 1;
      return 1;
    }
    if (readFailed_) break;
    // The line goes on past the buffer: keep its start and read on.
    if (begin_ != 0) {
      std::memmove(base, base + begin_, end_ - begin_);
      bufferOffset_ += static_cast<int64_t>(begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_) {
      const size_t grown = std::max(kReadBuffer, capacity_ * 2);
      std::unique_ptr<char[]> larger(new char[grown]);
      if (end_ != 0) std::memcpy(larger.get(), buffer_.get(), end_);
      buffer_ = std::move(larger);
      capacity_ = grown;
      base = buffer_.get();
    }
    scanned = end_;
    ssize_t got;
    do {
      got = ::pread(fd_, base + end_, capacity_ - end_,
                    static_cast<off_t>(bufferOffset_ + static_cast<int64_t>(end_)));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // A read error ends the reading as the end of the file does.
      if (got < 0) readFailed_ = true;
      break;
    }
    end_ += static_cast<size_t>(got);
  }
  if (begin_ == end_) return -1;
  data = buffer_.get() + begin_;
  length = end_ - begin_;
  begin_ = end_;
  return 0;
}

void AgentLogManager::Log::progress(int value) {
  if (cache_ == nullptr || value % kProgressStep != 0) return;
  cache_->touch([this](const Log& log) { return log.path() == path_; });
}

void AgentLogManager::Log::readPage(const agentdata__FilteredLogBrowseInfo& request,
                                    agentdata__FilteredLogPage& page) {
  const bool xml = isXmlLogName(path_);
  page.formatCode = xml ? kFormatXml : 0;

  uint32_t target = 0;
  if (request.loadTypeCode == kLoadLast) {
    target = kNoTargetLimit;
  } else if (request.loadTypeCode == kLoadGoto || request.loadTypeCode == kLoadReload) {
    target = request.page;
  }

  currentPage_ = 0;
  lineNumber_ = 0;
  pending_.clear();
  window_.reset();
  window_.page = &page;
  window_.before = request.before;
  window_.after = request.after;
  window_.pageSize = request.pageSize;

  if (request.typeCode != filterType_) {
    // Marks of another filter describe other pages.
    filterType_ = request.typeCode;
    pageMarks_.clear();
  }

  const uint32_t known = static_cast<uint32_t>(pageMarks_.size());
  if (known != 0) {
    if (target > known && pageMarks_.back().position == fileSize_) {
      target = known;
      currentPage_ = static_cast<int>(known) - 1;
    } else if (target > known) {
      currentPage_ = static_cast<int>(known);
    } else if (target != 0) {
      currentPage_ = static_cast<int>(target) - 1;
    }
  }

  int64_t start = 0;
  if (currentPage_ != 0) {
    const PageMark& mark = pageMarks_[static_cast<size_t>(currentPage_) - 1];
    start = mark.position;
    lineNumber_ = mark.lineNumber;
    window_.beforeQueued = mark.beforeQueued;
    window_.afterQueued = mark.afterQueued;
    window_.matchPending = mark.matchPending;
    window_.atEnd = mark.atEnd;
  }

  more_ = false;
  // The next page of a sequential pass starts where the last one ended:
  // the buffer still holds its lines.
  seek(start);

  bool reachedEnd = false;
  bool pageStarting = true;
  unsigned linesInPage = 0;
  std::unique_ptr<I18NMessage::MessageParser> parser;
  const bool filtering =
      xml && (filterType_ == kFilterErrors || filterType_ == kFilterErrorWarnings);

  for (;;) {
    const char* data = nullptr;
    size_t length = 0;
    const int read = nextLine(data, length);
    // A line without a line feed is the last one.
    const bool atEof = read <= 0;
    if (atEof) reachedEnd = true;

    if (pageStarting) {
      if (read < 0) break;
      if (length != 0) {
        page.lines.clear();
        pending_.clear();
        pageStarting = false;
      }
    }
    ++lineNumber_;

    bool pageEnds = atEof;
    if (!filtering) {
      // One line at a time: the page is full at exactly its size.
      if (++linesInPage == request.pageSize) pageEnds = true;
      if (pageEnds) {
        // The line that ends the page goes to it straight after the pending
        // ones: the page's array is made once the texts before it are.
        movePendingLines(page, 1);
        agentdata__LogLine& line = page.lines.emplace_back();
        line.number = static_cast<unsigned>(lineNumber_);
        line.text.assign(data, length);
      } else {
        if (pending_.empty()) pendingFirst_ = static_cast<unsigned>(lineNumber_);
        pending_.emplace_back(data, length);
      }
    } else {
      agentdata__LogLine line;
      line.number = static_cast<unsigned>(lineNumber_);
      line.text.assign(data, length);
      if (!parser) parser = std::make_unique<I18NMessage::MessageParser>();
      std::unique_ptr<I18NMessage::Message> message(parser->FromString(line.text.c_str()));
      parser->Recreate();
      if (IsHit(filterType_, message->GetSeverity())) {
        window_.hit(line, atEof);
      } else {
        window_.add(line, atEof);
      }
      if (request.pageSize != 0 && lineNumber_ % static_cast<int>(request.pageSize) == 0)
        progress(lineNumber_ / static_cast<int>(request.pageSize));
      if (window_.ready()) linesInPage += static_cast<unsigned>(window_.flush());
      if (linesInPage != 0 && linesInPage % request.pageSize == 0) pageEnds = true;
    }

    if (pageEnds) {
      ++currentPage_;
      progress(currentPage_);
      linesInPage = 0;
      if (pageMarks_.size() < static_cast<size_t>(currentPage_)) {
        PageMark mark;
        mark.position = atEof ? fileSize_ : position();
        mark.lineNumber = lineNumber_;
        mark.beforeQueued = window_.beforeQueued;
        mark.afterQueued = window_.afterQueued;
        mark.matchPending = window_.matchPending;
        mark.atEnd = window_.atEnd;
        pageMarks_.push_back(mark);
      }
      if (static_cast<uint32_t>(currentPage_) == target || atEof) break;
      pageStarting = true;
    }
  }
  more_ = !reachedEnd;
  window_.page = nullptr;
}

void AgentLogManager::Log::movePendingLines(agentdata__FilteredLogPage& page, size_t more) {
  // Room for all at once: the generated line class has no move, and growing
  // the page would copy every line again. Lines kept from pages before
  // (empty lines do not start a page) grow it by doubling.
  const size_t needed = page.lines.size() + pending_.size() + more;
  if (needed > page.lines.capacity()) {
    if (page.lines.empty() && spareLines_.capacity() >= needed) {
      // An array made during the last page, while its texts were held: it
      // lies away from the heap's free end, and its release does not make
      // the allocator merge the texts released before it.
      page.lines.swap(spareLines_);
      spareLines_.reserve(needed);
    } else {
      page.lines.reserve(page.lines.empty() ? needed : std::max(needed, 2 * page.lines.capacity()));
      if (spareLines_.capacity() < needed) spareLines_.reserve(needed);
    }
  }
  unsigned number = pendingFirst_;
  for (std::string& text : pending_) {
    agentdata__LogLine& line = page.lines.emplace_back();
    line.number = number++;
    line.text = std::move(text);
  }
  pending_.clear();
}

int AgentLogManager::Log::estimatePages() {
  const int64_t count = static_cast<int64_t>(pageMarks_.size());
  if (count == 0) {
    estimate_ = 0;
    return 0;
  }
  const int64_t end = pageMarks_.back().position;
  const int64_t average = end / count;
  const int64_t rest = fileSize_ - end;
  if (rest <= 0 && currentPage_ == count) {
    more_ = false;
    estimate_ = static_cast<int>(count);
    return estimate_;
  }
  more_ = true;
  // Every page is known (or the file grew past its measured size).
  if (rest <= 0) {
    estimate_ = static_cast<int>(count);
    return estimate_;
  }
  if (average <= 0) {
    estimate_ = static_cast<int>(count + 1);
    return estimate_;
  }
  estimate_ = static_cast<int>(count + rest / average + (rest % average != 0 ? 1 : 0));
  return estimate_;
}

// ---- the manager -----------------------------------------------------------

AgentLogManager::AgentLogManager(AgentInfo* info) : info_(info), cache_(info) {}

std::string AgentLogManager::logPath(const std::string& jobId, const std::string& logName) const {
  const std::string folder =
      jobId.empty() ? info_->getConfigDirectory() : info_->getJobFolder(jobId);
  if (logName.empty()) return folder;
  return ovccl::joinPath(folder, HostName(logName), ovccl::kHostPathSeparator);
}

bool AgentLogManager::isLogName(const std::string& jobId, const std::string& logName) const {
  if (logName.empty()) return false;
  const std::string folder = logPath(jobId, "");
  if (!ovccl::isNameInsideFolder(folder, logName)) return false;
  const std::string element = LastElement(logName);
  for (const LogTypeRow& row : LogTypes()) {
    if (row.code != 6) continue;
    for (const std::string& pattern : PatternsOf(row, jobId))
      if (MatchesPattern(element, pattern)) return true;
  }
  return false;
}

bool AgentLogManager::logExists(const std::string& jobId, const std::string& logName) {
  return isLogName(jobId, logName) && ovccl::fileExists(logPath(jobId, logName));
}

int AgentLogManager::loadLogFileList(const std::string& logType, const std::string& jobId,
                                     std::vector<agentdata__FileInfo>& entries) {
  const int32_t code = LogFileType::from_str(logType);
  const LogTypeRow* row = nullptr;
  for (const LogTypeRow& candidate : LogTypes())
    if (candidate.code == code) row = &candidate;
  if (row == nullptr || (row->rule == JobIdRule::MustBeEmpty && !jobId.empty()) ||
      (row->rule == JobIdRule::Required && jobId.empty()))
    throw PelmarException(-Status::INVALID_LOG_TYPE, logType);

  const std::filesystem::path folder(logPath(jobId, ""));
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  for (const std::string& pattern : PatternsOf(*row, jobId)) {
    std::error_code error;
    std::vector<std::filesystem::path> found;
    std::filesystem::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator();
         walk.increment(error)) {
      if (!walk->is_regular_file(error) || walk->is_symlink(error)) continue;
      if (MatchesPattern(walk->path().filename().string(), pattern)) found.push_back(walk->path());
    }
    // The walk's own order differs between file systems: list by path.
    std::sort(found.begin(), found.end());
    for (const std::filesystem::path& path : found) {
      agentdata__FileInfo info;
      info.soap_default(&context);
      const std::string name = path.filename().string();
      info.name = name;
      std::error_code sizeError;
      const uintmax_t size = std::filesystem::file_size(path, sizeError);
      info.size = sizeError ? 0 : static_cast<LONG64>(size);
      info.date = LocalDateText(path);
      info.customInfo.push_back(extendedLogFileInfo(&context, isXmlLogName(name)));
      info.soap = nullptr;
      entries.push_back(std::move(info));
    }
  }
  return 0;
}

int AgentLogManager::loadLogFile(const std::string& jobId, const std::string& logName,
                                 bool truncate, std::string& text) {
  if (logName.empty()) throw PelmarException(-Status::LOG_FILE_NAME_MISSING);
  if (!logExists(jobId, logName)) throw PelmarException(-Status::LOG_FILE_DOES_NOT_EXIST, logName);
  FilePtr file(std::fopen(logPath(jobId, logName).c_str(), "rb"));
  if (!file) throw PelmarException(-Status::LOG_FILE_DOES_NOT_EXIST, logName);
  const int64_t size = FileSizeOf(file.get());
  auto upToNul = [](const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); };

  text.clear();
  if (truncate && size > kAbbreviateAbove) {
    std::string head(kAbbreviatedPart, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    text = upToNul(head);
    // The rest of the line the head ends in; the end of the file ends it too.
    for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
      text.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    text += kAbbreviationNotice;
    ::fseeko(file.get(), static_cast<off_t>(size - static_cast<int64_t>(kAbbreviatedPart)),
             SEEK_SET);
    std::string tail(kAbbreviatedPart, '\0');
    tail.resize(std::fread(tail.data(), 1, tail.size(), file.get()));
    const size_t lineFeed = tail.find('\n');
    if (lineFeed != std::string::npos) text += upToNul(tail.substr(lineFeed + 1));
    return 0;
  }
  std::string whole(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  whole.resize(std::fread(whole.data(), 1, whole.size(), file.get()));
  text = upToNul(whole);
  return 0;
}

int AgentLogManager::getPage(const std::string& jobId, const std::string& logName,
                             const agentdata__FilteredLogBrowseInfo& request,
                             agentdata__FilteredLogPage& page) {
  checkLogBrowse(request);
  if (logName.empty()) throw PelmarException(-Status::LOG_FILE_DOES_NOT_EXIST, logName);
  std::string path;
  {
    std::lock_guard<std::mutex> guard(lastPathMutex_);
    if (!lastPath_.empty() && jobId == lastJobId_ && logName == lastLogName_) path = lastPath_;
  }
  if (path.empty()) {
    path = logPath(jobId, logName);
    std::lock_guard<std::mutex> guard(lastPathMutex_);
    lastJobId_ = jobId;
    lastLogName_ = logName;
    lastPath_ = path;
  }
  const unsigned pageSize = request.pageSize;
  // A cached log holds the file it opened when its name passed the check
  // below; a later link in the path cannot redirect its reads.
  std::shared_ptr<Log> log = cache_.find([&](const Log& candidate) {
    return candidate.path() == path && candidate.pageSize() == pageSize;
  });
  if (!log) {
    if (!isLogName(jobId, logName))
      throw PelmarException(-Status::LOG_FILE_DOES_NOT_EXIST, logName);
    log = std::make_shared<Log>(&cache_, path, pageSize);
    cache_.add(log);
  }
  std::lock_guard<std::mutex> guard(log->mutex);
  log->readPage(request, page);
  page.estimate = static_cast<unsigned>(log->estimatePages());
  page.more = log->more();
  page.current = static_cast<unsigned>(log->currentPage());
  return 0;
}

int AgentLogManager::getFilteredPage(const std::string& jobId, const std::string& logName,
                                     const agentdata__FilteredLogBrowseInfo& browseInfo,
                                     vorm__getFilteredLogPageResponse& response) {
  return getPage(jobId, logName, browseInfo, response.page);
}

}  // namespace vorm
