#include "formats/delta_rich_attribute.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "csl/ov_trace.h"
#include "csl/v_binary_stream.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "formats/file_attribute_records.h"
#include "formats/little_endian_io.h"

namespace delta_rich_attribute_detail {

constexpr size_t kEstimatedSize = 176;
constexpr size_t kShortNameBuffer = 14;
constexpr uint32_t kIdFlags = 0x8562;
constexpr uint32_t kIdCreation = 0x85F400;
constexpr uint32_t kIdAccess = 0x85F401;
constexpr uint32_t kIdWrite = 0x85F402;
constexpr uint32_t kIdSizeLow = 0x8552;
constexpr uint32_t kIdSizeHigh = 0x8542;
constexpr uint32_t kIdShortName = 0x8501;

struct FreeRecord {
  void operator()(uint8_t* record) const { std::free(record); }
};

VDateTime timeOf(const uint8_t* record, uint32_t id) {
  VDateTime value;
  if (readAttributeBlock(id, &value, nullptr, record) != 1) value = VDateTime();
  return value;
}

uint32_t wordOf(const uint8_t* record, uint32_t id) {
  uint32_t value = 0;
  if (readAttributeBlock(id, &value, nullptr, record) != 1) value = 0;
  return value;
}

void traceRefusal(const char* function, int line, const char* name, const char* text) {
  if (!csl::TraceCategory::ENTER) return;
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, function, line) << " " << name << "[" << text << "]";
}

std::string dateText(const VDateTime& value) {
  char buffer[64] = {};
  formatDateTimeText(buffer, value.m_time, false);
  return buffer;
}

}  // namespace delta_rich_attribute_detail

namespace csl::delta {

size_t DeltaRichAttribute::EstimatedDataSize(int nameSpace) const {
  if (nameSpace == kNameSpace) return delta_rich_attribute_detail::kEstimatedSize;
  delta_rich_attribute_detail::traceRefusal(__func__, __LINE__, "name_space",
                                            " unsupported name space");
  return 0;
}

bool DeltaRichAttribute::Serialize(int nameSpace, const uint8_t* record) {
  namespace d = delta_rich_attribute_detail;
  if (record == nullptr || nameSpace != kNameSpace) return false;
  std::vector<uint8_t> package(EstimatedDataSize(nameSpace));
  try {
    VBinaryStream stream;
    stream.Open(package.data(), static_cast<uint32_t>(package.size()), VBinaryStream::WriteMode);
    formats::writeUInt16LE(stream, kMagic);
    formats::writeUInt16LE(stream, kPackageVersion);
    formats::writeUInt32LE(stream, static_cast<uint32_t>(kNameSpace));
    formats::writeUInt32LE(stream, d::wordOf(record, d::kIdFlags));
    for (uint32_t id : {d::kIdCreation, d::kIdAccess, d::kIdWrite})
      stream.WriteDateTime(d::timeOf(record, id));
    formats::writeUInt32LE(stream, d::wordOf(record, d::kIdSizeLow));
    formats::writeUInt32LE(stream, d::wordOf(record, d::kIdSizeHigh));
    char name[d::kShortNameBuffer + 1] = {};
    int length = 0;
    if (readAttributeBlock(d::kIdShortName, name, &length, record) != 1) name[0] = 0;
    const std::vector<uint8_t> bytes(name, name + std::strlen(name));
    stream.WritePrefixedByteVector(bytes);
    // Fixed part (68), the name's one-byte length (13 at most) and the name.
    package.resize(68 + 1 + bytes.size());
  } catch (VError* error) {
    delete error;
    return false;
  }
  m_package = std::move(package);
  return true;
}

uint8_t* DeltaRichAttribute::Deserialize(int* nameSpace) const {
  namespace d = delta_rich_attribute_detail;
  if (m_package.empty()) return nullptr;
  FileAttributeValues values;
  try {
    // The memory stream refuses every read past the package.
    std::vector<uint8_t> copy(m_package);
    VBinaryStream stream;
    stream.Open(copy.data(), static_cast<uint32_t>(copy.size()), VBinaryStream::ReadMode);
    if (formats::readUInt16LE(stream) != kMagic) {
      delta_rich_attribute_detail::traceRefusal(__func__, __LINE__, "data_magic_number",
                                                " incorrect magic number");
      return nullptr;
    }
    if (formats::readUInt16LE(stream) != kPackageVersion) {
      delta_rich_attribute_detail::traceRefusal(__func__, __LINE__, "data_package_version",
                                                " unsupported package version");
      return nullptr;
    }
    const int space = static_cast<int>(formats::readUInt32LE(stream));
    if (nameSpace != nullptr) *nameSpace = space;
    if (space != kNameSpace) {
      delta_rich_attribute_detail::traceRefusal(__func__, __LINE__, "name_space",
                                                " unsupported name space");
      return nullptr;
    }
    values.flags = formats::readUInt32LE(stream);
    stream.ReadDateTime(&values.creationTime);
    stream.ReadDateTime(&values.lastAccessTime);
    stream.ReadDateTime(&values.lastWriteTime);
    values.sizeLow = formats::readUInt32LE(stream);
    values.sizeHigh = formats::readUInt32LE(stream);
    char name[d::kShortNameBuffer] = {};
    stream.ReadPrefixedString(name, sizeof name);
    values.shortName = name;
  } catch (VError* error) {
    delete error;
    return nullptr;
  }
  return buildAttributeBlock(kNameSpace, &values);
}

void DeltaRichAttribute::Write(VBinaryStream* stream) const {
  if (stream != nullptr) stream->WritePrefixedByteVector(m_package);
}

void DeltaRichAttribute::Read(VBinaryStream* stream) {
  if (stream != nullptr) stream->ReadPrefixedByteVector(m_package);
}

bool DeltaRichAttribute::ToText(std::string& text) const {
  namespace d = delta_rich_attribute_detail;
  text.clear();
  int nameSpace = 0;
  std::unique_ptr<uint8_t, d::FreeRecord> record(Deserialize(&nameSpace));
  if (record == nullptr) {
    text = kFailureText;
    return false;
  }
  try {
    char flags[16];
    std::snprintf(flags, sizeof flags, "%x", d::wordOf(record.get(), d::kIdFlags));
    text = std::string("FILEATTR=0x") + flags;
    text += " CREATE_TIME=" + d::dateText(d::timeOf(record.get(), d::kIdCreation));
    if (nameSpace == kNameSpace)
      text += " ACCESS_TIME=" + d::dateText(d::timeOf(record.get(), d::kIdAccess));
    text += " MODIFY_TIME=" + d::dateText(d::timeOf(record.get(), d::kIdWrite));
    const uint64_t size = (uint64_t{d::wordOf(record.get(), d::kIdSizeHigh)} << 32) |
                          d::wordOf(record.get(), d::kIdSizeLow);
    VSharedString sizeText;
    formatByteSize(size, sizeText, 0x10, 3, 0);
    text += " SIZEBYTES=" + sizeText.ToStdString();
    if (nameSpace == kNameSpace) {
      char name[d::kShortNameBuffer + 1] = {};
      int length = 0;
      if (readAttributeBlock(d::kIdShortName, name, &length, record.get()) != 1) name[0] = 0;
      text += std::string(" ALT_FILE_NAME='") + name + "'";
    }
  } catch (VError* error) {
    delete error;
    text = kFailureText;
    return false;
  }
  return true;
}

bool DeltaRichAttribute::Equals(const DeltaRichAttribute& other) const {
  return m_package == other.m_package;
}

}  // namespace csl::delta
