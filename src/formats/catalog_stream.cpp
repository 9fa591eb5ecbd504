#include "formats/catalog_stream.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/v_binary_stream.h"
#include "csl/v_error.h"
#include "formats/catalog_stream_v4.h"
#include "formats/catalog_stream_v5.h"
#include "formats/catalog_temp_file.h"
#include "formats/format_trace.h"
#include "formats/little_endian_io.h"
#include "platform/atomic_file.h"

namespace catalog_stream_detail {
constexpr uint8_t kLeadByte = 0xFA;
constexpr uint8_t kSecondByte = 0xF0;
constexpr uint16_t kFirstVersion5 = 5;

[[noreturn]] void raise(VI18NError* error) { throw static_cast<VError*>(error); }

// Wraps a caught error into a CTLG error naming the file.
[[noreturn]] void raiseWrapped(int number, const std::string& fileName, VError* cause) {
  auto* error = new VI18NError(kFacilityCatalog, number, VI18NError::Parameter(fileName));
  error->SetInnerError(cause);
  raise(error);
}

}  // namespace catalog_stream_detail

VCatalogEntry::VCatalogEntry() = default;

VCatalogStream::VCatalogStream() = default;

VCatalogStream::~VCatalogStream() { delete m_stream; }

void VCatalogStream::AttachBinaryStream(VBinaryStream* stream) {
  if (stream != m_stream) delete m_stream;
  m_stream = stream;
  m_pending.reset();
}

void VCatalogStream::AttachPendingFile(std::unique_ptr<platform::AtomicFileWriter> pending) {
  m_pending = std::move(pending);
}

bool VCatalogStream::CommitPendingFile() {
  if (!m_pending) return true;
  const std::string target = m_pending->Target();
  const int code = m_pending->Commit();
  m_pending.reset();
  if (code == 0) return true;
  formats::traceEnter(__FILE__, "VCatalogStream::CommitPendingFile", __LINE__,
                      platform::DescribeFileError(target, code));
  std::unique_ptr<VError>(
      new VI18NError(kFacilityCatalog, msg::kFileWriteFailed, VI18NError::Parameter(target)))
      ->Log();
  return false;
}

void VCatalogStream::DiscardPendingFile() { m_pending.reset(); }

std::string VCatalogStream::FileName() const {
  return m_stream != nullptr ? m_stream->GetFileName().ToStdString() : std::string();
}

bool VCatalogStream::ReadEntry(const std::string& szFilter, int iNamspc, unsigned int uiOpt,
                               bool bStart, VCatalogEntry& entry) {
  return ReadEntry(szFilter.c_str(), iNamspc, uiOpt, bStart, entry);
}

VCatalogHeader VCatalogStream::ReadCommonHeader(VBinaryStream& stream) {
  using namespace catalog_stream_detail;
  VCatalogHeader header;
  try {
    uint8_t lead = 0;
    stream.ReadByte(&lead);
    if (lead != kLeadByte) {
      stream.UngetByte(lead);
      return header;
    }
    uint8_t second = 0;
    stream.ReadByte(&second);
    if (second != kSecondByte) {
      raise(new VI18NError(kFacilityCatalog, msg::kInternalError,
                           VI18NError::Parameter("VCatalogStream::ReadFileHeader(1)")));
    }
    header.version = formats::readUInt16LE(stream);
    if (header.version == 0) {
      raise(new VI18NError(kFacilityCatalog, msg::kInternalError,
                           VI18NError::Parameter("VCatalogStream::ReadFileHeader(2)")));
    }
    header.headerValue = formats::readUInt32LE(stream);
    if (header.version < 2) {
      raise(new VI18NError(kFacilityCatalog, msg::kInternalError,
                           VI18NError::Parameter("VCatalogStream::ReadFileHeader(3)")));
    }
    stream.ReadByte(&header.defaultNameType);
    return header;
  } catch (VError* error) {
    raiseWrapped(msg::kFileReadFailed, stream.GetFileName().ToStdString(), error);
  }
}

void VCatalogStream::WriteCommonHeader() {
  using namespace catalog_stream_detail;
  if (m_stream == nullptr) {
    raise(new VI18NError(kFacilityCatalog, msg::kInternalError,
                         VI18NError::Parameter("VCatalogStream::WriteFileHeader")));
  }
  try {
    m_stream->WriteByte(kLeadByte);
    m_stream->WriteByte(kSecondByte);
    formats::writeUInt16LE(*m_stream, m_version);
    formats::writeUInt32LE(*m_stream, m_headerValue);
    m_stream->WriteByte(m_defaultNameType);
  } catch (VError* error) {
    raiseWrapped(msg::kFileWriteFailed, FileName(), error);
  }
}

VCatalogStream* VCatalogStream::OpenExisting(const char* fileName) {
  formats::traceEnter(__FILE__, "VCatalogStream::OpenExisting", __LINE__,
                      fileName != nullptr ? fileName : "");
  using namespace catalog_stream_detail;
  const std::string name = fileName != nullptr ? fileName : "";
  try {
    auto binary = std::make_unique<VBinaryStream>();
    binary->Open(VSharedString(name), VBinaryStream::ReadMode);
    const VCatalogHeader header = ReadCommonHeader(*binary);
    std::unique_ptr<VCatalogStream> stream;
    if (header.version >= kFirstVersion5) {
      stream = std::make_unique<VCatalogStreamV5>();
    } else {
      stream = std::make_unique<VCatalogStreamV4>();
    }
    stream->m_version = header.version;
    stream->m_headerValue = header.headerValue;
    stream->m_defaultNameType = header.defaultNameType;
    stream->AttachBinaryStream(binary.release());
    stream->ReadFileHeader();
    return stream.release();
  } catch (VError* caught) {
    std::unique_ptr<VError> error(caught);
    auto* i18n = dynamic_cast<VI18NError*>(error.get());
    if (i18n == nullptr || !i18n->HasMessage()) {
      error.reset(new VI18NError(kFacilityCatalog, msg::kStreamOpenFailed,
                                 VI18NError::Parameter(caught->GetStringArg().ToStdString())));
    }
    error->Log();
  } catch (...) {
    VI18NError(kFacilityCatalog, msg::kUnexpectedError,
               VI18NError::Parameter("VCatalogStream::OpenExisting"))
        .Log();
  }
  return nullptr;
}

bool openCatalogBinaryStream(VCatalogStream* stream, const VSharedString& fileName) {
  formats::traceEnter(__FILE__, "openCatalogBinaryStream", __LINE__, fileName.ToStdString());
  if (stream == nullptr) return false;
  const std::string name = fileName.ToStdString();
  try {
    platform::SweepFolderOnceOf(name);
    formats::sweepCatalogTempFiles(name);
    // Readable by all, as a catalog created in place was.
    auto pending = std::make_unique<platform::AtomicFileWriter>();
    const int duplicate =
        pending->Open(name, {.mode = 0644}) == 0 ? ::dup(pending->Descriptor()) : -1;
    FILE* file = duplicate >= 0 ? ::fdopen(duplicate, "w+b") : nullptr;
    if (file == nullptr) {
      if (duplicate >= 0) ::close(duplicate);
      throw static_cast<VError*>(
          new VI18NError(facility::kBstr, msg::kFileCreateFailed, VI18NError::Parameter(name)));
    }
    auto binary = std::make_unique<VBinaryStream>();
    binary->Open(file, fileName, VBinaryStream::WriteMode);
    stream->AttachBinaryStream(binary.release());
    stream->AttachPendingFile(std::move(pending));
    stream->WriteFileHeader();
    return true;
  } catch (VError* caught) {
    std::unique_ptr<VError> error(caught);
    error->Log();
  } catch (...) {
  }
  stream->AttachBinaryStream(nullptr);
  return false;
}

std::string makeCatalogFileName(uint32_t safesetNumber) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%08u.%s", safesetNumber, "CAT");
  return buffer;
}

std::string makeCatalogFilePath(const std::string& workDir, const std::string& jobName,
                                uint32_t safesetNumber) {
  if (!csl::isPlainName(jobName)) {
    catalog_stream_detail::raise(new VI18NError(kFacilityCatalog, msg::kCatalogUnnamed,
                                                VI18NError::Parameter(jobName),
                                                VI18NError::Parameter(safesetNumber)));
  }
  std::string path = workDir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + jobName + "/" + makeCatalogFileName(safesetNumber);
}
