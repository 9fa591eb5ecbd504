#pragma once

#include <cstdint>

#include "csl/v_object.h"

// Abstract base of the library's containers.
class VContainer {
 public:
  virtual ~VContainer() = default;
};

// Growable array of `VObject` pointers, owning its elements unless told
// otherwise. Not locked: one thread at a time.
//
// Removal modes: 0 deletes the element, 1 never deletes it, any other mode
// deletes it when the array owns its elements.
class VArray : public VContainer, public VObject {
 public:
  VArray();
  ~VArray() override;
  VArray(const VArray&) = delete;
  VArray& operator=(const VArray&) = delete;

  virtual bool SetCapacity(int capacity);
  virtual void SetGrowBy(int step);
  virtual void RemoveAll(int mode);
  virtual VObject* GetAt(int index) const;
  virtual bool SetAt(VObject* element, int index, int mode);
  // Index -1 appends. False when the array is full and cannot grow.
  virtual bool InsertAt(VObject* element, int index);
  // Index -1 removes the last element; returns it unless it was deleted.
  virtual VObject* RemoveAt(int index, int mode);
  virtual int Find(const VObject* element) const;
  virtual VObject* ElementAt(int index) const { return GetAt(index); }
  // Orders the elements by `VObject::Compare` of the first with the second.
  virtual void Sort();

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  int GetGrowBy() const { return m_growBy; }
  bool OwnsElements() const { return m_ownsElements; }
  void SetOwnsElements(bool owns) { m_ownsElements = owns; }

 private:
  bool Deletes(int mode) const { return mode == 0 || (mode != 1 && m_ownsElements); }

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  int32_t m_growBy = 10;
  bool m_ownsElements = true;
  VObject** m_elements = nullptr;
};
