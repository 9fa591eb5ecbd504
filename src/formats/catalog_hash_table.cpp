#include "formats/catalog_hash_table.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_temp_file.h"
#include "formats/little_endian_io.h"

namespace catalog_hash_table_detail {
constexpr uint32_t kEmpty = 0;
constexpr uint32_t kRefused = 0xFFFFFFFFu;
constexpr uint32_t kZeroChunk = 10000;
// Probes land anywhere in the table: a table of up to 1 MiB (about 65,000
// directory runs) stays whole in memory, a larger one pages through the
// same 1 MiB. Pages are only allocated when first used.
constexpr formats::PagedFileShape kTablePages{4096, 256};

// 256 distinct values from the splitmix64 sequence. A linear table (such as
// CRC-32's) would make names that differ in a few digits collide.
constexpr std::array<uint32_t, 256> makeHashValues() {
  std::array<uint32_t, 256> values{};
  uint64_t state = 0;
  for (auto& value : values) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    value = static_cast<uint32_t>(z ^ (z >> 31));
  }
  return values;
}

constexpr std::array<uint32_t, 256> kHashValues = makeHashValues();

}  // namespace catalog_hash_table_detail

VHashTable::VHashTable() : m_hashValues(catalog_hash_table_detail::kHashValues.data()) {}

VHashTable::VHashTable(const HashValues& values) : m_hashValues(values) {}

VHashTable::~VHashTable() {
  if (IsOpen()) {
    const std::string path = GetFileName().ToStdString();
    try {
      Close();
    } catch (VError* error) {
      delete error;
    }
    std::remove(path.c_str());
  }
}

double VHashTable::Create(const std::string& path, uint32_t expectedCount, float loadFactor) {
  OpenOwnerOnly(path, VBinaryStream::UpdateMode, catalog_hash_table_detail::kTablePages);
  m_slotSize = 8;
  const uint32_t product = expectedCount * 8u;
  m_tableSize = static_cast<uint32_t>(static_cast<float>(product) / loadFactor);
  // One slot at least, so the scale is not negative.
  if (m_tableSize < m_slotSize) m_tableSize = m_slotSize;
  uint64_t left = uint64_t{m_tableSize} + 9;
  m_fileSize = left;
  while (left > 0) {
    const uint32_t chunk = left < catalog_hash_table_detail::kZeroChunk
                               ? static_cast<uint32_t>(left)
                               : catalog_hash_table_detail::kZeroChunk;
    WriteBytes(nullptr, chunk);
    left -= chunk;
  }
  // Slots are read and written in place from here on.
  if (std::fflush(m_file) != 0) RaiseWithName(msg::kFileCloseFailed);
  m_expectedCount = expectedCount;
  m_scale = static_cast<double>(m_tableSize - 8) / (8.0 * 4294967295.0);
  return m_scale;
}

uint32_t VHashTable::Hash(const char* name) const {
  uint32_t h = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h ^= m_hashValues[*p];
    h = (h << 1) | (h >> 31);
  }
  if (h == catalog_hash_table_detail::kEmpty) return 1;
  if (h == catalog_hash_table_detail::kRefused) return 0xFFFFFFFEu;
  return h;
}

uint64_t VHashTable::HomeSlotOffset(uint32_t hash) const {
  return static_cast<uint64_t>(static_cast<double>(hash) * m_scale) * m_slotSize;
}

void VHashTable::EnsureSlotInFile(uint64_t slotOffset) {
  // The byte after the slot must exist, so the slot reads as empty.
  if (slotOffset + m_slotSize < m_fileSize) return;
  const uint8_t zero = 0;
  WriteAt(slotOffset + m_slotSize, &zero, 1);
  m_fileSize = slotOffset + m_slotSize + 1;
}

bool VHashTable::NameMatches(const std::string& name, VBinaryStream& companion,
                             uint64_t nameOffset) {
  // The index files are paged: compare in place.
  if (auto* paged = dynamic_cast<formats::PagedTempFile*>(&companion))
    return paged->CStringAtEquals(nameOffset, name);
  const int64_t position = companion.GetCurFileOffset();
  companion.MoveCurFilePosBEG(static_cast<int64_t>(nameOffset));
  std::string stored;
  companion.ReadStdString(stored);
  companion.MoveCurFilePosBEG(position);
  return stored == name;
}

VHashTable::ProbeResult VHashTable::Probe(const std::string& name, uint32_t hash,
                                          VBinaryStream& companion, NameAt nameAt) {
  ProbeResult result;
  uint64_t slot = HomeSlotOffset(hash);
  for (;;) {
    EnsureSlotInFile(slot);
    uint8_t bytes[8];
    ReadAt(slot, bytes, sizeof bytes);
    const uint32_t storedHash = formats::u32FromLE(bytes);
    if (storedHash == catalog_hash_table_detail::kEmpty) break;
    if (storedHash == catalog_hash_table_detail::kRefused) {
      throw static_cast<VError*>(new VI18NError(kFacilityCatalog, msg::kCatalogInvalidSlot));
    }
    const uint32_t storedValue = formats::u32FromLE(bytes + 4);
    if (storedHash == hash) {
      const uint64_t nameOffset = uint64_t{storedValue} + (nameAt == NameAt::ValuePlus4 ? 4 : 0);
      if (NameMatches(name, companion, nameOffset)) {
        result.found = true;
        result.value = storedValue;
        break;
      }
    }
    slot += m_slotSize;
  }
  result.slotOffset = slot;
  return result;
}

void VHashTable::WriteSlot(uint64_t slotOffset, uint32_t hash, uint32_t value) {
  const uint8_t bytes[8] = {static_cast<uint8_t>(hash),        static_cast<uint8_t>(hash >> 8),
                            static_cast<uint8_t>(hash >> 16),  static_cast<uint8_t>(hash >> 24),
                            static_cast<uint8_t>(value),       static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  WriteAt(slotOffset, bytes, sizeof bytes);
}

bool VHashTableCAT::InsertOrReplace(const std::string& name, uint32_t value, uint32_t* previous,
                                    VBinaryStream& companion) {
  const uint32_t hash = Hash(name.c_str());
  const ProbeResult probe = Probe(name, hash, companion, NameAt::ValuePlus4);
  WriteSlot(probe.slotOffset, hash, value);
  if (probe.found && previous != nullptr) *previous = probe.value;
  return probe.found;
}

bool VHashTableCAT::Find(const std::string& name, VBinaryStream& companion, uint32_t* value,
                         bool insert) {
  const uint32_t hash = Hash(name.c_str());
  const ProbeResult probe = Probe(name, hash, companion, NameAt::Value);
  if (probe.found) {
    if (!insert && value != nullptr) *value = probe.value;
    return true;
  }
  if (insert) WriteSlot(probe.slotOffset, hash, value != nullptr ? *value : 0);
  return false;
}
