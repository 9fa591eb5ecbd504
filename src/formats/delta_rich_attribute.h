#pragma once
// The rich attributes of one Windows file (flags, three times, size, short
// name) as a small self-describing package, version 1 (little-endian):
//   magic 0x9E1F (16), package version 1 (16), name space 8 (32), flags (32),
//   creation, last-access and last-write times (16-byte date-time records),
//   size low (32), size high (32), short-name length (base-128), short name
// Only name space 8 has a package.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VBinaryStream;

namespace csl::delta {

class DeltaRichAttribute {
 public:
  static constexpr uint16_t kMagic = 0x9E1F;
  static constexpr uint16_t kPackageVersion = 1;
  static constexpr int kNameSpace = 8;

  DeltaRichAttribute() = default;
  virtual ~DeltaRichAttribute() = default;

  // Packs a name-space-8 attribute record; false, package unchanged, for a
  // missing record or another name space.
  virtual bool Serialize(int nameSpace, const uint8_t* record);
  // A new name-space-8 record (free() it), or null for an empty, short or
  // damaged package, the wrong magic, version or name space.
  virtual uint8_t* Deserialize(int* nameSpace) const;
  // The package as a length-prefixed byte vector; nothing without a stream.
  virtual void Write(VBinaryStream* stream) const;
  virtual void Read(VBinaryStream* stream);
  // "FILEATTR=0x.. CREATE_TIME=.. ACCESS_TIME=.. MODIFY_TIME=.. SIZEBYTES=..
  // ALT_FILE_NAME='..'", or kFailureText (false) when it does not unpack.
  virtual bool ToText(std::string& text) const;
  virtual bool Equals(const DeltaRichAttribute& other) const;
  // The buffer size reserved before packing: 176 for name space 8, else 0.
  virtual size_t EstimatedDataSize(int nameSpace) const;

  const std::vector<uint8_t>& Package() const { return m_package; }
  void SetPackage(std::vector<uint8_t> package) { m_package = std::move(package); }

  static constexpr const char* kFailureText = "Failed to extract rich attribute";

 private:
  std::vector<uint8_t> m_package;
};

}  // namespace csl::delta
