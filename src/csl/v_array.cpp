#include "csl/v_array.h"

#include <cstdlib>
#include <cstring>

VArray::VArray() {
  m_elements = static_cast<VObject**>(std::calloc(10, sizeof(VObject*)));
  m_capacity = m_elements != nullptr ? 10 : 0;
}

VArray::~VArray() {
  if (m_ownsElements) {
    for (int i = 0; i < m_count; ++i) delete m_elements[i];
  }
  std::free(m_elements);
  m_elements = nullptr;
  m_count = 0;
  m_capacity = 0;
}

bool VArray::SetCapacity(int capacity) {
  if (capacity < m_count || capacity < 0) return false;
  auto* fresh = static_cast<VObject**>(
      std::calloc(capacity > 0 ? static_cast<size_t>(capacity) : 1, sizeof(VObject*)));
  if (fresh == nullptr) return false;
  if (m_count > 0) std::memcpy(fresh, m_elements, static_cast<size_t>(m_count) * sizeof(VObject*));
  std::free(m_elements);
  m_elements = fresh;
  m_capacity = capacity;
  return true;
}

void VArray::SetGrowBy(int step) { m_growBy = step; }

void VArray::RemoveAll(int mode) {
  if (Deletes(mode)) {
    for (int i = 0; i < m_count; ++i) delete m_elements[i];
  }
  std::free(m_elements);
  m_elements = nullptr;
  m_count = 0;
  m_capacity = 0;
}

VObject* VArray::GetAt(int index) const {
  if (index < 0 || index >= m_count) return nullptr;
  return m_elements[index];
}

bool VArray::SetAt(VObject* element, int index, int mode) {
  if (index < 0 || index >= m_count) return false;
  VObject* old = m_elements[index];
  m_elements[index] = element;
  if (old != element && Deletes(mode)) delete old;
  return true;
}

bool VArray::InsertAt(VObject* element, int index) {
  if (index == -1) index = m_count;
  if (index < 0 || index > m_count) return false;
  if (m_count >= m_capacity && m_growBy > 0) SetCapacity(m_count + m_growBy);
  if (m_count >= m_capacity) return false;
  std::memmove(m_elements + index + 1, m_elements + index,
               static_cast<size_t>(m_count - index) * sizeof(VObject*));
  m_elements[index] = element;
  ++m_count;
  return true;
}

VObject* VArray::RemoveAt(int index, int mode) {
  if (index == -1) index = m_count - 1;
  if (index < 0 || index >= m_count) return nullptr;
  VObject* element = m_elements[index];
  std::memmove(m_elements + index, m_elements + index + 1,
               static_cast<size_t>(m_count - index - 1) * sizeof(VObject*));
  --m_count;
  m_elements[m_count] = nullptr;
  if (Deletes(mode)) {
    delete element;
    return nullptr;
  }
  return element;
}

int VArray::Find(const VObject* element) const {
  for (int i = 0; i < m_count; ++i) {
    if (m_elements[i] == element) return i;
  }
  return -1;
}

namespace {
int compareElements(const void* a, const void* b) {
  const VObject* x = *static_cast<VObject* const*>(a);
  const VObject* y = *static_cast<VObject* const*>(b);
  if (x == nullptr || y == nullptr) return (x == nullptr) - (y == nullptr);
  return x->Compare(y);
}
}  // namespace

void VArray::Sort() {
  if (m_count > 0)
    std::qsort(m_elements, static_cast<size_t>(m_count), sizeof(VObject*), compareElements);
}
