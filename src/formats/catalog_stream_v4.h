#pragma once
// The catalog stream of versions 0, 2, 3 and 4: writes version 4, reads all
// four, and answers match queries, device lists and directory listings.
//
// Entry record of versions 2..4 (little-endian unless noted):
//   control (16): bits 0-2, 3-5, 6-8, 9-11 byte counts of m_size, m_number2,
//                 m_number3, m_number4; bits 12-13 kind; bit 15 m_number32
//                 follows
//   the four numbers, big-endian, in as few bytes as they need (0..7)
//   m_number32 (32)             only with control bit 15, else the previous
//   packed date (32): minute 0-5, hour 6-10, day 11-15, month 16-19,
//                 year 20-30 (low 11 bits), bit 31 zone word follows
//   zone word (16)              only with date bit 31, else the previous
//   name type (8)               version 4 only; 2 and 3 mean type 119
//   prefix count (8)            leading bytes shared with the previous name
//   two header bytes            type 119 only
//   rest of the name + 00
// Version 0 (headerless): zero-terminated fixed-column text records.
#include <cstdint>
#include <string>

#include "formats/catalog_stream.h"

class VCatalogStreamV4 : public VCatalogStream {
 public:
  VCatalogStreamV4();
  ~VCatalogStreamV4() override;

  // Not supported in version 4: logs CTLG 8821 and returns false.
  bool WriteEntry(const uint8_t* attributeData, const std::vector<VCatalogEntryName>& names,
                  uint8_t kind, bool firstNameOnly, const uint64_t* size, const uint64_t* number4,
                  const uint64_t* number2, const uint64_t* number3) override;
  // Refuses (CTLG 4152, nothing written) numbers of 2^56 or more, names
  // longer than 513 bytes and kinds above 4. A failure after part of a record
  // was written fails the stream: later writes fail and Close deletes the
  // partial catalog.
  bool WriteEntry(const VCatalogEntry& entry) override;
  using VCatalogStream::ReadEntry;
  // Option bit 0x8 selects every entry (the pattern must be "*"). Throws
  // CTLG 5717, 5718 or 5158 (`VError*`).
  bool ReadEntry(const char* szFilter, int iNamspc, unsigned int uiOpt, bool bStart,
                 VCatalogEntry& entry) override;
  bool Close(VProgress* progress) override;
  void ReadFileHeader() override;
  void WriteFileHeader() override;

  static constexpr unsigned int kOptionAllEntries = 0x8;
  static constexpr size_t kNameBufferSize = 514;

 private:
  // 1 entry, 0 end of file (entry emptied), -1 after logging CTLG 4151.
  int ReadRecord(VCatalogEntry& entry);
  int ReadBinaryRecord(VCatalogEntry& entry);
  int ReadTextRecord(VCatalogEntry& entry);
  // Back to the first entry; false after logging.
  bool Rewind();
  int MatchQuery(const VFileName* pattern, VCatalogEntry& entry);
  int DirectoryListing(const VFileName* pattern, int patternType, VCatalogEntry& entry);
  int ListDevices(VCatalogEntry& entry);
  int ListDirectory(VCatalogEntry& entry);

  uint32_t m_previousNumber32 = 0;
  uint16_t m_previousZone = 0;
  std::string m_nameBuffer;
  VFileName m_pattern;
  VCatalogEntry m_pending;
  bool m_hasPending = false;
  bool m_listingBelowTop = false;
  bool m_failed = false;
};
