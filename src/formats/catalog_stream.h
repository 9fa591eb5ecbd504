#pragma once
// Safeset catalogs: the entry every version reads and writes, the abstract
// stream, the factory that opens an existing catalog by its version, and the
// naming of catalog files ("%08u.CAT" in the job's folder).
//
// Common header of versions 2 and later (9 bytes, little-endian):
//   FA F0, version (16-bit), header value (32-bit, kept and written back),
//   default name type (8-bit)
// A file whose first byte is not FA is a headerless version-0 catalog.
//
// Streams throw `VError*` from the header reader and writer and from
// `makeCatalogFilePath`; `OpenExisting` and `openCatalogBinaryStream` log and
// report failure instead. A stream is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csl/v_date_time.h"
#include "csl/v_file_name.h"
#include "csl/v_object.h"
#include "csl/v_shared_string.h"

class VBinaryStream;
class VProgress;
namespace platform {
class AtomicFileWriter;
}

inline constexpr int kFacilityCatalog = 30;  // CTLG

class VCatalogEntry : public VObject {
 public:
  VCatalogEntry();

  VFileName m_name;
  // 1 device, 2 directory, 3 file, 4 directory.
  uint8_t m_fileType = 0;
  isotime m_dateTime{};
  uint64_t m_size = 0;
  uint64_t m_number2 = 0;
  uint64_t m_number3 = 0;
  uint64_t m_number4 = 0;
  uint32_t m_number32 = 0;
};

// One name under which an entry with rich attributes is recorded.
struct VCatalogEntryName {
  int nameType = csl::kNameSpaceWindows;
  std::string text;
};

struct VCatalogHeader {
  uint16_t version = 0;
  uint32_t headerValue = 0;
  uint8_t defaultNameType = csl::kNameSpaceWindows;
};

class VCatalogStream {
 public:
  VCatalogStream();
  VCatalogStream(const VCatalogStream&) = delete;
  VCatalogStream& operator=(const VCatalogStream&) = delete;
  // Deletes the owned binary stream.
  virtual ~VCatalogStream();

  // Writes an entry with its rich attributes under every name of the list
  // (only the first with firstNameOnly); the four numbers become m_size,
  // m_number4, m_number2 and m_number3.
  virtual bool WriteEntry(const uint8_t* attributeData, const std::vector<VCatalogEntryName>& names,
                          uint8_t kind, bool firstNameOnly, const uint64_t* size,
                          const uint64_t* number4, const uint64_t* number2,
                          const uint64_t* number3) = 0;
  // Appends one entry; false after logging an error.
  virtual bool WriteEntry(const VCatalogEntry& entry) = 0;
  virtual bool ReadEntry(const std::string& szFilter, int iNamspc, unsigned int uiOpt, bool bStart,
                         VCatalogEntry& entry);
  // The next entry the pattern selects; false when none is left. iNamspc
  // -1 is the catalog's default name type; bStart starts the query anew.
  virtual bool ReadEntry(const char* szFilter, int iNamspc, unsigned int uiOpt, bool bStart,
                         VCatalogEntry& entry) = 0;
  virtual bool Close(VProgress* progress) = 0;
  // The version's own header fields after the common header.
  virtual void ReadFileHeader() = 0;
  // Sets the version and writes the whole header.
  virtual void WriteFileHeader() = 0;

  // Reads the common header; throws CTLG 4151 (with the cause inside) on
  // any failure.
  static VCatalogHeader ReadCommonHeader(VBinaryStream& stream);
  // Writes the common header from the stream's fields; throws CTLG 4152.
  void WriteCommonHeader();

  // A new stream positioned after the header, owned by the caller, or null
  // after logging the error.
  static VCatalogStream* OpenExisting(const char* fileName);

  uint16_t GetVersion() const { return m_version; }
  uint32_t GetHeaderValue() const { return m_headerValue; }
  uint8_t GetDefaultNameType() const { return m_defaultNameType; }
  VBinaryStream* GetBinaryStream() { return m_stream; }
  // Takes ownership (null allowed), deleting a stream held before and
  // discarding a catalog being written.
  void AttachBinaryStream(VBinaryStream* stream);
  // A new catalog is written to a temporary beside its name (the binary
  // stream keeps the catalog's name); the stream takes it over.
  void AttachPendingFile(std::unique_ptr<platform::AtomicFileWriter> pending);
  // The binary stream's file name, or empty.
  std::string FileName() const;

 protected:
  // After the binary stream is closed: syncs the temporary, renames it to
  // the catalog's name and syncs the folder; true with nothing pending.
  // False after logging CTLG 4152 naming the catalog, the temporary gone.
  bool CommitPendingFile();
  // Deletes the temporary of a catalog that is not finished.
  void DiscardPendingFile();

  VBinaryStream* m_stream = nullptr;
  uint16_t m_version = 0;
  uint32_t m_headerValue = 0;
  uint8_t m_defaultNameType = csl::kNameSpaceWindows;
  std::unique_ptr<platform::AtomicFileWriter> m_pending;
};

// Gives a freshly constructed stream a new file opened for writing and
// writes its header; the catalog's name gets the file only when Close
// succeeds. False, after logging, on failure.
bool openCatalogBinaryStream(VCatalogStream* stream, const VSharedString& fileName);

// "%08u.CAT".
std::string makeCatalogFileName(uint32_t safesetNumber);
// "<work dir>/<job name>/<%08u>.CAT"; throws CTLG 5116 for a job name that
// is not one plain name.
std::string makeCatalogFilePath(const std::string& workDir, const std::string& jobName,
                                uint32_t safesetNumber);
