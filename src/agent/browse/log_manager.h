#pragma once

// The agent's and the jobs' log files for the console: listings by log
// type, whole files (abbreviated when large), and paging with page marks,
// optionally filtered to error or warning lines with context around them.
// Paged logs stay open in the log cache between requests; each has its own
// mutex, held for a whole page request.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/browse/browse_caches.h"
#include "management/service/browsing_components.h"
#include "soapH.h"

namespace vorm {

class AgentInfo;

class AgentLogManager : public LogManager {
 public:
  // Where the page after a completed page begins, with the reading state
  // there.
  struct PageMark {
    int64_t position = 0;
    int lineNumber = 0;
    int beforeQueued = 0;
    int afterQueued = 0;
    bool matchPending = false;
    bool atEnd = false;
  };

  // The lines around filter hits, queued until they go to the page.
  class ContextWindow {
   public:
    void add(const agentdata__LogLine& line, bool atEof);
    // A hit: queued, and its trailing context starts.
    void hit(const agentdata__LogLine& line, bool atEof);
    bool ready() const;
    int flush();
    void reset();

    std::deque<agentdata__LogLine> queue;
    agentdata__FilteredLogPage* page = nullptr;
    int beforeQueued = 0;
    int afterQueued = 0;
    bool matchPending = false;
    bool atEnd = false;
    unsigned before = 0;
    unsigned after = 0;
    unsigned pageSize = 0;
  };

  class Log;
  using Cache = CacheManager<Log>;

  // One open log.
  class Log {
   public:
    // Opens the file, which stays open while the log lives: later pages
    // read the file whose name was checked. Throws -403 with the path when
    // it cannot be opened.
    Log(Cache* cache, std::string path, unsigned pageSize);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log();

    void readPage(const agentdata__FilteredLogBrowseInfo& request,
                  agentdata__FilteredLogPage& page);
    int estimatePages();

    const std::string& path() const { return path_; }
    unsigned pageSize() const { return pageSize_; }
    int64_t fileSize() const { return fileSize_; }
    int currentPage() const { return currentPage_; }
    bool more() const { return more_; }
    size_t markCount() const { return pageMarks_.size(); }

    // Held by the request that pages the log.
    std::mutex mutex;

   private:
    // The next line of the file, without its line feed and a carriage
    // return before it: 1 for a line that a line feed ends, 0 for a last
    // line without one, -1 at the end of the file or on a read error.
    // The text stays valid until the next call.
    int nextLine(const char*& data, size_t& length);
    // Where the next line begins.
    int64_t position() const { return bufferOffset_ + static_cast<int64_t>(begin_); }
    // Continues at the offset; what the buffer holds stays when it is there.
    void seek(int64_t offset);
    void progress(int value);
    // Appends the pending lines to the page, with room for `more` after them.
    void movePendingLines(agentdata__FilteredLogPage& page, size_t more);

    Cache* cache_;
    // The file opened after the name check: later pages read this file.
    int fd_ = -1;
    // Read ahead in large blocks; lines are taken from it without a copy.
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    int64_t bufferOffset_ = 0;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool readFailed_ = false;
    std::string path_;
    const unsigned pageSize_;
    ContextWindow window_;
    // The unfiltered lines read for the page, kept apart until the page
    // ends. Their texts are allocated before the page's line array: a large
    // block allocated first makes the allocator merge the small blocks the
    // previous page freed, and every text after it takes the slow path.
    // Their numbers follow on from pendingFirst_. Texts are made in place.
    std::vector<std::string> pending_;
    unsigned pendingFirst_ = 0;
    std::vector<agentdata__LogLine> spareLines_;
    int filterType_ = 0;
    std::vector<PageMark> pageMarks_;
    int currentPage_ = 0;
    int lineNumber_ = 0;
    int estimate_ = 0;
    int64_t fileSize_ = 0;
    bool more_ = false;
  };

  explicit AgentLogManager(AgentInfo* info);

  bool logExists(const std::string& jobId, const std::string& logName) override;
  int getFilteredPage(const std::string& jobId, const std::string& logName,
                      const agentdata__FilteredLogBrowseInfo& browseInfo,
                      vorm__getFilteredLogPageResponse& response) override;
  int loadLogFileList(const std::string& logType, const std::string& jobId,
                      std::vector<agentdata__FileInfo>& entries) override;
  int loadLogFile(const std::string& jobId, const std::string& logName, bool truncate,
                  std::string& text) override;

  int getPage(const std::string& jobId, const std::string& logName,
              const agentdata__FilteredLogBrowseInfo& request, agentdata__FilteredLogPage& page);
  // The log's folder (the job's, or the configuration folder for an empty
  // job id) with the name appended; "\" in the name separates folders.
  std::string logPath(const std::string& jobId, const std::string& logName) const;
  // Whether the name stays inside its folder and names a log: its last
  // element matches a pattern of the "all" list.
  bool isLogName(const std::string& jobId, const std::string& logName) const;

  Cache& cache() { return cache_; }

 private:
  AgentInfo* info_;
  Cache cache_;
  // The path of the last log paged: a sequential pass asks for one log
  // many times, and its path only depends on the names.
  std::mutex lastPathMutex_;
  std::string lastJobId_;
  std::string lastLogName_;
  std::string lastPath_;
};

// -302 for page size 0, -301 for page 0 with a load type other than LAST,
// -303 for a load type that is none of LAST, GOTO and RELOAD.
void checkLogBrowse(const agentdata__FilteredLogBrowseInfo& request);

}  // namespace vorm
