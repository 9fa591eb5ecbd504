#pragma once
// The synch set of a backup task: the local list of its safesets, kept as a
// binary synch file ("SYNCH.DAT", or "<vault id>.SYN") and a mirror copy
// ("<base name>.MIR") in the task's directory.
//
// Binary form, written as version 3 (little-endian unless noted):
//   header   FA F3, version (16-bit, 1..3), save counter (32-bit)
//   entry    A5, active byte, synchnum (32), valueA (32), valueB (32, not in
//            version 1), typeFlags (32), backup time (16-byte date record),
//            storage bytes (8, big-endian), original, compressed and delta
//            sizes (8 each, big-endian, version 3 only), entryFlags (32),
//            location text + 00, location name type (8-bit), six retention
//            values (32 each)
//   trailer  AA, save counter again
// A file that does not begin with FA (or is empty) is the older text form,
// one fixed-column record per line (version 0, counter 0).
//
// Saving rewrites the synch file and then the mirror. Each copy is first
// marked unfinished (header version 0), then its entries and trailer are
// written, and the header is completed last, each step synced: an
// interrupted save leaves one complete copy and one that reads as damaged;
// readers take the complete copy with the higher counter. Opening for modification
// holds an exclusive lock on both files until the set is closed.
//
// Stream operations throw `VError*` (the catcher owns it); `VSynchSet`
// logs errors and answers -1. One thread at a time per object.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "csl/v_binary_stream.h"
#include "csl/v_date_time.h"
#include "csl/v_file_name.h"

inline constexpr int kFacilitySynch = 36;  // SYNC

class VSynchEntry {
 public:
  VSynchEntry();
  VSynchEntry(const VSynchEntry& other) = default;
  VSynchEntry& operator=(const VSynchEntry& other) = default;
  virtual ~VSynchEntry();
  // Orders by safeset number.
  virtual bool operator<(const VSynchEntry& other) const;

  bool m_bActive = true;
  uint32_t m_synchnum = 0;
  uint32_t m_valueA = 0;
  uint32_t m_valueB = 1;
  // Bits 0, 1, 2, 4: backup type; bit 5 compressed; bit 6 encrypted.
  uint32_t m_typeFlags = 0;
  isotime m_backupTime{};
  uint64_t m_storageBytes = 0;
  uint64_t m_originalSize = 0;
  uint64_t m_compressedSize = 0;
  uint64_t m_deltaSize = 0;
  // Bit 0 simulation, bit 1 local, bit 2 vault entry.
  uint32_t m_entryFlags = 0;
  VFileName m_location;
  // 0 as carried, 1 copies online, 2 days online, 3 copies nearline,
  // 4 days nearline, 5 days offline.
  uint32_t m_retention[6] = {0, 0, 0, 0, 0, 0};
  // Kept in memory only.
  std::string m_text;
};

class VSynchStream : public VBinaryStream {
 public:
  // 0 reads (sharing the file with its writer), 2 updates (creating the
  // file when missing, locked against every other updater).
  void Open(const VSharedString& synchFileName, int mode);
  void Close();
  // Reads the whole file; the array is emptied first and again on failure.
  // Returns the save counter.
  uint32_t Load(std::vector<VSynchEntry>& entries, uint32_t& saveCounter);
  // Writes header, active entries and trailer from the start of the file and
  // commits them to disk.
  void Save(const std::vector<VSynchEntry>& entries, uint32_t saveCounter);

  // True for a binary file; false for the text form (version 0).
  bool ReadFileHeader(uint32_t& saveCounter);
  // False at the end of the entries (the trailer marker or the end of a
  // text file).
  bool ReadEntry(VSynchEntry& entry);
  void ReadFileTrailer(uint32_t saveCounter);
  void WriteFileHeader(uint32_t saveCounter);
  void WriteEntry(const VSynchEntry& entry);
  void WriteFileTrailer(uint32_t saveCounter);
  // Parses one text-form record; false when its date cannot be parsed.
  static bool ConvertOldTextEntry(VSynchEntry& entry, const std::string& line);

  uint16_t GetVersion() const { return m_version; }

 private:
  [[noreturn]] void RaiseDamaged();
  void writeHeaderFields(uint16_t version, uint32_t saveCounter);
  // One line of the text form without its line end; false at the end of
  // the file. `last` tells whether the end of the file follows it.
  bool ReadTextLine(std::string& line, bool& last);

  uint16_t m_version = 3;
};

// Names the vault-specific synch file of a task (work directory, task name,
// vault identifier); filled by the vault registration code.
using VaultSynchFileNamer = std::string (*)(const std::string& workDir, const std::string& taskName,
                                            const std::string& vaultId);
// Installs a namer (null: the default); returns the previous one.
VaultSynchFileNamer setVaultSynchFileNamer(VaultSynchFileNamer namer);
// The default: the task's directory below the work directory with
// "<vault id>.SYN", or "SYNCH.DAT" for an empty identifier. Throws SYNC 4159
// for a task name or identifier that is not a plain name.
std::string defaultVaultSynchFileName(const std::string& workDir, const std::string& taskName,
                                      const std::string& vaultId);

class VSynchSet {
 public:
  VSynchSet();
  VSynchSet(const VSynchSet&) = delete;
  VSynchSet& operator=(const VSynchSet&) = delete;
  // Closes without saving.
  virtual ~VSynchSet();

  // 1 on success, -1 on failure (logged).
  int Open(const std::string& workDir, const std::string& taskName, bool bModifyIntent);
  int OpenVaultSynchSet(const std::string& workDir, const std::string& taskName,
                        const std::string& vaultID, bool modifyIntent);
  int OpenByFile(const std::string& synchFileName, bool bModifyIntent);
  int Close(bool bSave);

  // "<work dir>/<task>/SYNCH.DAT"; the work directory itself for an empty
  // task name. Throws SYNC 4159 for a task name that is not a plain name.
  static std::string buildVirtualSynchFileName(const std::string& workDir,
                                               const std::string& taskName);
  // The mirror of a synch file: same folder and base name, extension MIR.
  static std::string mirrorFileName(const std::string& synchFileName);

  int NumEntries() const { return static_cast<int>(m_entries.size()); }
  // Throw std::out_of_range outside the array.
  VSynchEntry& operator[](int index);
  VSynchEntry& GetAt(int index);
  bool AddEntry(VSynchEntry& entry);
  int FindEntry(uint32_t synchnum) const;
  // Whether the set holds the safeset as an active vault entry whose entry
  // flags also carry 0x200 and 0x10000; the index (-1 when the set has no
  // active entry with that number) goes to `index` in any case. The second
  // argument is not used.
  bool FindSafesetIndexInSynchList(uint32_t synchnum, int unused, int32_t& index) const;
  // The most recent full-type entry whose entry flags hold every bit of the
  // mask (-1 admits all); peripheral and category select nothing.
  int FindLatest(int peripheral, int category, int mask) const;

  uint32_t GetSaveCounter() const { return m_saveCounter; }
  bool IsOpen() const { return m_bOpen; }

  // Pause between attempts to open a file held by another updater.
  void SetRetryInterval(std::chrono::milliseconds interval) { m_retryInterval = interval; }
  static constexpr int kOpenRetries = 10;

 private:
  void CloseFiles() noexcept;

  VSynchStream m_synchStream;
  VSynchStream m_mirrorStream;
  bool m_bOpen = false;
  std::vector<VSynchEntry> m_entries;
  uint32_t m_saveCounter = 0;
  std::chrono::milliseconds m_retryInterval{1000};
};

namespace synch_set_testing {
// Called by every copy's save once its entries and trailer are synced and
// before its header is completed (null: nothing).
void setBeforeCommitHook(void (*hook)());
}  // namespace synch_set_testing
