#pragma once
// The catalog stream of version 5: entry records grouped in runs of one
// directory, followed by a directory index built at Close.
//
// Layout (little-endian, but the four entry numbers, which are big-endian
// in as few bytes as they need):
//   0   common header (9)
//   9   offset of the device summary (32), 0 until indexed
//   13  index mark (32): 0xFFFFFFFF once indexed and closed
//   17  entry records:
//         flags (16): bits 0-2, 3-5, 6-8, 9-11 byte counts of m_size,
//                 m_number2, m_number3, m_number4; bit 12 directory;
//                 bit 15 m_number32 follows
//         the four numbers; m_number32 (32) with flags bit 15
//         date word (32): minute 0-5, hour 6-10, day 11-15, month 16-19,
//                 year 20-30, bit 31 zone word (16) follows
//         name type (8), prefix length (16), name suffix + 00
//       A run starts with flags bit 15 and date bit 31 and prefix 0.
//   directory records: suffix after the parent's path + 00, run count (32),
//       {first entry offset, entry count} per run, child array offset or
//       0xFFFFFFFF
//   device summary: count (32), per device its root + 00 and child array
//       offset
//   child arrays: count (32), directory record offsets
//
// Writing keeps memory bounded: runs go to CatDir1.tmp beside the catalog,
// and Close builds the index through CatDir2.tmp and the on-disk hash table
// CatDirH.tmp. Nothing here starts a thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csl/v_binary_stream.h"
#include "csl/v_object.h"
#include "csl/v_shared_string.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_temp_file.h"
#include "formats/little_endian_io.h"

// Temporary index file; deleted from disk when destroyed.
class VCatDirIndx : public formats::PagedTempFile {
 public:
  ~VCatDirIndx() override;
};

struct INDX1_ENTRY : public VObject {
  uint32_t uiAddr = 0xFFFFFFFFu;
  VSharedString sName;
  uint32_t uiCatOffset = 0;
  uint32_t count = 0;
};

struct INDX2_ENTRY : public VObject {
  int64_t offset = 0;
  VSharedString sName;
  uint16_t prefixLength = 0;
  uint32_t children = 0xFFFFFFFFu;
  // Run count (32) followed by the runs, as stored.
  std::vector<uint8_t> runs;
};

// CatDir1.tmp: one record per run {next record of the directory, path + 00,
// first entry offset, entry count}.
class VCatDirIndx1 : public VCatDirIndx {
 public:
  // Appends uiAddr, sName and uiCatOffset of m_tE.
  void AddEntry();
  // The record at the current position; false at the end of the file.
  // bMarkDone overwrites its uiAddr on disk with 0.
  bool ReadEntry(bool bMarkDone);

  INDX1_ENTRY m_tE;
};

class VCatalogStreamV5;

// One level of a search's walk over the directory index: the device summary
// (root) or one directory record with its runs and child array.
class FILE_BROWSE_CTX : public VObject {
 public:
  // Built from the record at recordOffset; an empty parent path makes a root
  // context on the device summary.
  FILE_BROWSE_CTX(VCatalogStreamV5* stream, int64_t recordOffset, const VSharedString& parentPath);

  // The next device, the directory itself or the next entry of its runs;
  // skip tells that an entry failed the pattern. False when nothing is left.
  bool Next(VCatalogEntry& entry, bool& skip, std::vector<int>& types);
  // Pushes a context for the next child directory; false when none is left.
  // The stream's stack may move: the caller must not use this afterwards.
  bool MoveDown() { return Descend() == Descent::kPushed; }
  // As MoveDown; also tells apart children that were all skipped.
  enum class Descent { kPushed, kNoChild, kAllSkipped };
  Descent Descend();

  int64_t childPosition = 0;
  int64_t listPosition = 0;
  uint32_t childCount = 0;
  uint32_t listCount = 0;
  uint32_t runRemaining = 0;
  VCatalogStreamV5* stream = nullptr;
  bool root = false;
  VSharedString path;
  bool reportDirectory = true;
  bool justReported = false;
  // The search's literal can only lie in an entry's own name, not in path.
  bool runInName = false;
  bool stop = false;
  bool noMoreDevices = false;
  // Where the record was read and the path it hangs below, for replaying the
  // listing; where the next entry of the current run starts.
  int64_t recordOffset = 0;
  VSharedString parentPath;
  int64_t entryPosition = 0;

 private:
  void ReadChildArray(int64_t offset);
};

// CatDir2.tmp: directory records, device summary, count blocks, child arrays.
class VCatDirIndx2 : public VCatDirIndx {
 public:
  struct DRV : public VObject {
    VSharedString name;
    uint32_t offset = 0;
  };

  // The record at the current offset; false at the append position or at
  // the device summary (unless bIncludeDrivesSummary, which steps over the
  // device count so devices read name only).
  bool ReadEntry(bool bNameOnly, bool bIncludeDrivesSummary);
  // From just after a record's parent field to the next record.
  void RewindEntry();

  INDX2_ENTRY m_tE;
  int64_t m_drivesStart = 0;
  int64_t m_appendPos = 0;
  uint32_t m_directoryCount = 0;
  std::vector<DRV> m_drives;
  uint32_t m_shrink = 0;
  uint32_t m_catalogEnd = 0;
  uint32_t m_countBlocksSize = 0;
};

class VCatalogStreamV5 : public VCatalogStream {
 public:
  using DRV = VCatDirIndx2::DRV;

  VCatalogStreamV5();
  // Deletes CatDir1.tmp and CatDir2.tmp.
  ~VCatalogStreamV5() override;

  bool WriteEntry(const uint8_t* attributeData, const std::vector<VCatalogEntryName>& names,
                  uint8_t kind, bool firstNameOnly, const uint64_t* size, const uint64_t* number4,
                  const uint64_t* number2, const uint64_t* number3) override;
  // Refuses, with CTLG 4152 and nothing written: numbers of 2^56 or more,
  // kinds other than 2, 3, 4 (5729 inside), an entry past 4 GiB or without
  // a root. A failure after part of a record was written fails the stream.
  bool WriteEntry(const VCatalogEntry& entry) override;
  using VCatalogStream::ReadEntry;
  // Searches through the directory index. Option bits: 1 full names, 4 no
  // directory match already listed by its parent, 8 every entry (pattern
  // "*" only, else CTLG 5717). A name type other than 0, 1, 2, 4, 8, 9
  // raises CTLG 5718. A damaged or unfinished index logs CTLG 4151 and
  // raises CTLG 5158 (`VError*`); after false or a failure the search stays
  // false until the next restart.
  bool ReadEntry(const char* szFilter, int iNamspc, unsigned int uiOpt, bool bStart,
                 VCatalogEntry& entry) override;
  // Decodes the entry record at position (moved past it) as an entry of
  // the directory and tests it against the search pattern.
  bool ReadEntry(int64_t& position, const VSharedString& directoryPath, VCatalogEntry& entry);
  bool Close(VProgress* progress) override;
  void ReadFileHeader() override;
  void WriteFileHeader() override;

  static uint32_t CountCommonChars(const char* previous, const char* current);

  int ShowProgress(VProgress* progress, int lastPercentage, uint32_t done, uint32_t total,
                   int stage);
  void Optimize1_UpdateDirIndx1(VProgress* progress);
  void Optimize2_BuildDirIndx2(VProgress* progress);
  void Optimize3_UpdateDirIndx2(VProgress* progress);
  void Optimize4_Merge(VProgress* progress);

  uint64_t GetDirectoryIndexOffset() const { return m_directoryIndexOffset; }
  uint64_t GetIndexMark() const { return m_indexMark; }
  uint32_t GetRunCount() const { return m_WriteCtx.runCount; }

  static constexpr uint32_t kFirstEntryOffset = 17;
  static constexpr unsigned int kOptionFullNames = 0x1;
  static constexpr unsigned int kOptionNoRepeatedDirectory = 0x4;
  static constexpr unsigned int kOptionAllEntries = 0x8;

 private:
  friend class FILE_BROWSE_CTX;

  // A stretch of the file held in memory: a search jumps between the index
  // and the entry runs, and a seek with a refill per field costs more than
  // the whole decoding.
  struct ReadWindow {
    uint64_t start = 0;
    uint64_t size = 0;  // bytes holds kReadWindowSize, of which size are the file's
    uint64_t lastUse = 0;
    // Made on first use, never zeroed: only the file's bytes are read.
    std::unique_ptr<uint8_t[]> bytes;
  };
  // Small windows: a listing visits directory records all over the index,
  // and the walk moves through each stretch in order.
  static constexpr size_t kReadWindows = 8;
  static constexpr uint64_t kReadWindowSize = 16 * 1024;
  // Records are at least 9 bytes long: one bit per 8 bytes tells them apart.
  static constexpr unsigned kVisitedGranule = 3;
  static constexpr unsigned kVisitedChunkBits = 15;

  struct ReadContext {
    unsigned int options = 0;
    VFileName pattern;
    int nameType = 0;
    std::string previousName;
    uint32_t lastNumber32 = 0;
    uint16_t lastZone = 0;
    int depth = 0;
    bool recursive = false;
    bool active = false;
    VSharedString lastDirectory;
    std::vector<FILE_BROWSE_CTX> stack;
    bool levelReached = false;
    bool started = false;
    // Bounds every offset read from the index.
    uint64_t fileSize = 0;
    // One bit per 8 bytes below the index, in chunks of 2^kVisitedChunkBits
    // bits made on first use: directory records reached.
    std::vector<std::unique_ptr<uint64_t[]>> visited;
    // The least recently used window is refilled: the walk reads child
    // arrays, directory records and entry runs in several places at once.
    ReadWindow windows[kReadWindows];
    size_t lastWindow = 0;
    uint64_t windowUses = 0;
    // The longest literal run of the pattern's file elements, upper-cased:
    // a name without it cannot match, so it is rejected before parsing.
    std::string requiredRun;
    // Set while the current directory's entries are read: test the literal
    // on the entry's name alone.
    bool runInName = false;
    unsigned char fold[256] = {};
    uint8_t shift[256] = {};
    std::string nameBuffer;
    // An entry's full name as the pattern test parses it.
    VFileName candidate;
    // A directory's path while it is read from the index; the record it was
    // read from (-1: none) and the offset after the record's name.
    std::string pathBuffer;
    int64_t pathRecord = -1;
    int64_t pathNext = 0;
    // A directory's path as the plugins and the pattern tests take it.
    std::string directoryBuffer;
    // Parsed once per search: "<pattern's first n components>*" by n, and
    // the last directory name tested against the pattern with its answer.
    std::vector<std::unique_ptr<VFileName>> prefixPatterns;
    std::string testedName;
    int testedType = -1;
    bool testedMatches = false;
    std::vector<std::string> confirmedDrives;
  };

  int FindEntry(VCatalogEntry& entry);
  void StartSearch(const std::string& filter, int nameType, unsigned int uiOpt);
  bool DirectoryMatch(VCatalogEntry& entry, const std::vector<int>& types);
  // Whether a directory of n components (n at most the pattern's depth) can
  // lead to the pattern's directory.
  bool LeadsToPattern(const std::string& directory, int directoryType, size_t n);
  // True when the child's directory record would be reported and then
  // dropped by the prefix test without a trace: the walk skips it. The
  // record gets the same checks as when its context is pushed.
  bool SkipsChild(uint32_t offset, const VSharedString& parentPath);
  bool ListedByParent(const std::string& name);
  void PopContext(bool stopNewTop);
  // Index reading that trusts nothing: throws CTLG 4151 for an offset or
  // count the file cannot hold.
  void CheckSpan(int64_t offset, uint64_t length) const;
  uint32_t ReadIndexU32(int64_t offset) {
    return formats::u32FromLE(WindowBytes(static_cast<uint64_t>(offset), 4));
  }
  // length bytes of the file from offset, from a window. Most reads continue
  // in the window of the one before: that test is inline, once per entry.
  const uint8_t* WindowBytes(uint64_t offset, uint64_t length) {
    ReadWindow& recent = m_ReadCtx.windows[m_ReadCtx.lastWindow];
    // Windows lie inside the file, so a span inside one needs no other check.
    if (length != 0 && offset >= recent.start && offset - recent.start < recent.size &&
        length <= recent.size - (offset - recent.start)) {
      recent.lastUse = ++m_ReadCtx.windowUses;
      return recent.bytes.get() + (offset - recent.start);
    }
    return OtherWindowBytes(offset, length);
  }
  const uint8_t* OtherWindowBytes(uint64_t offset, uint64_t length);
  std::string ReadIndexString(int64_t offset, int64_t* next);
  void AppendIndexString(int64_t offset, int64_t* next, std::string& text);
  void PushContext(int64_t offset, const VSharedString& parentPath);
  bool Visited(uint32_t offset) const;
  // False when the record was reached before (or lies past the index).
  bool MarkVisited(uint32_t offset);
  [[noreturn]] void RaiseDamaged() const;

  ReadContext m_ReadCtx;
  struct WriteContext {
    VSharedString sPrevTree;
    VSharedString previousName;
    uint32_t lastNumber32 = 0;
    uint16_t lastZone = 0;
    uint32_t runEntries = 0;
    uint32_t runCount = 0;
    // The directory part of the last name parsed, and its name type.
    std::string lastTree;
    int lastTreeType = -1;
  };

  std::string TempPath(const char* fileName) const;
  void StartIndexFiles();
  // The name as a path of the catalog's default name type ("/" names are
  // type 2 with portable paths).
  VFileName DirectoryPath(const VSharedString& text) const;
  int DirectoryNameType(const char* text) const;
  // The parent candidate of a directory path: its containing path, or its
  // root (a device) for a single component.
  VSharedString ParentCandidate(const VSharedString& path, bool* isDevice) const;
  int FindDrive(const VSharedString& name) const;
  void FinishRunRecord();

  WriteContext m_WriteCtx;
  VCatDirIndx1 m_DirIndx1;
  VCatDirIndx2 m_DirIndx2;
  uint64_t m_directoryIndexOffset = 0;
  uint64_t m_indexMark = 0;
  // Where the next entry goes while it is known without asking the file.
  int64_t m_nextEntryOffset = -1;
  bool m_runRecordOpen = false;
  bool m_writing = false;
  bool m_failed = false;
};

namespace formats {

// The task-data setting "Backup.Catalog_Use_Portable_Paths" (a name that
// starts with "/" is then of name type 2). The layered task-data lookup
// installs its query; until then the answer is false, as when no task data
// holds the key. Null restores that default.
using PortablePathsQuery = bool (*)();
void setCatalogPortablePathsQuery(PortablePathsQuery query);
bool catalogUsesPortablePaths();

}  // namespace formats
