#pragma once
// A bounded set of slot numbers for numbered configuration entries.
#include <cstdint>
#include <set>

namespace csl {

class SlotNumberSet {
 public:
  explicit SlotNumberSet(int32_t capacity = 15) : m_capacity(capacity) {}

  // Records a number. Throws a `VError*`: UTIL 4619 (with the capacity)
  // when the set is full, UTIL 4620 (with the number) when it is used.
  void Reserve(int32_t number);

  bool Contains(int32_t number) const { return m_used.count(number) != 0; }
  const std::set<int32_t>& Used() const { return m_used; }
  int32_t Highest() const { return m_highest; }
  int32_t Capacity() const { return m_capacity; }

 private:
  std::set<int32_t> m_used;
  int32_t m_highest = -1;
  int32_t m_capacity;
};

}  // namespace csl
