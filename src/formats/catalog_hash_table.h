#pragma once
// On-disk hash table of directory names, used while a version-5 catalog's
// directory index is built. The file is a run of 8-byte slots
// {hash u32, value u32} (little-endian); hash 0 marks an empty slot. The
// names stay in a companion stream at the stored values and are compared
// there. Linear probing towards the end of the file, which grows when a
// probe runs past it. The file is deleted when the table is destroyed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "csl/v_binary_stream.h"
#include "formats/catalog_temp_file.h"

class VHashTable : public formats::PagedTempFile {
 public:
  using HashValues = uint32_t[256];

  VHashTable();
  ~VHashTable() override;

  // Deletes any file at the path, creates the table (owner-only) for the
  // expected number of names and returns the slot scale.
  double Create(const std::string& path, uint32_t expectedCount, float loadFactor);

  // The name's hash, never 0 (an empty slot) nor 0xFFFFFFFF (refused by
  // probes): those two are moved to 1 and 0xFFFFFFFE.
  uint32_t Hash(const char* name) const;
  // File offset of a hash's home slot.
  uint64_t HomeSlotOffset(uint32_t hash) const;

  uint32_t TableSize() const { return m_tableSize; }
  uint32_t ExpectedCount() const { return m_expectedCount; }

 protected:
  // Tests give their own 256 values to force particular hashes.
  explicit VHashTable(const HashValues& values);

  enum class NameAt { Value, ValuePlus4 };
  struct ProbeResult {
    bool found = false;
    uint64_t slotOffset = 0;  // the matching slot, or the first empty one
    uint32_t value = 0;
  };
  ProbeResult Probe(const std::string& name, uint32_t hash, VBinaryStream& companion,
                    NameAt nameAt);
  void WriteSlot(uint64_t slotOffset, uint32_t hash, uint32_t value);

 private:
  void EnsureSlotInFile(uint64_t slotOffset);
  bool NameMatches(const std::string& name, VBinaryStream& companion, uint64_t nameOffset);

  const uint32_t* m_hashValues;
  uint32_t m_expectedCount = 0;
  uint32_t m_tableSize = 0;
  uint32_t m_slotSize = 8;
  double m_scale = 0.0;
  uint64_t m_fileSize = 0;
};

class VHashTableCAT : public VHashTable {
 public:
  VHashTableCAT() = default;

  // The companion holds a 32-bit field, then the name, at each value. True
  // when the name was present: its value is replaced and the old one handed
  // back. Otherwise the name is stored with the value.
  bool InsertOrReplace(const std::string& name, uint32_t value, uint32_t* previous,
                       VBinaryStream& companion);
  // The companion holds the name at each value. True when present (value
  // receives the stored one unless inserting); when absent and inserting,
  // stores the name with the given value.
  bool Find(const std::string& name, VBinaryStream& companion, uint32_t* value, bool insert);

 protected:
  explicit VHashTableCAT(const HashValues& values) : VHashTable(values) {}
};
