#pragma once

#include <cstdint>
#include <string>

// The character string of the older code: one pointer to the text, with a
// reference count, the length and the capacity kept in a 12-byte header in
// front of it. Copies share the buffer (one atomic increment); writers copy
// a shared buffer first. Every empty string points at one static buffer.
//
// Thread-safety: strings sharing a buffer may be copied and destroyed on
// different threads; one string object must not be changed by two threads.
// Allocation failures throw a `VError*` (facility VSTR, message 4109) that
// the catcher owns.
class VSharedString {
 public:
  VSharedString() noexcept;
  VSharedString(const char* text);         // NOLINT: implicit like the older code
  VSharedString(const std::string& text);  // NOLINT
  VSharedString(const VSharedString& other);
  VSharedString(VSharedString&& other) noexcept;
  ~VSharedString();

  VSharedString& operator=(const VSharedString& other);
  VSharedString& operator=(VSharedString&& other) noexcept;
  VSharedString& operator=(const char* text);

  void AssignChars(int count, const char* chars);
  void Empty();

  const char* c_str() const { return m_text; }
  int Length() const;
  int Capacity() const;
  // The buffer's reference count (negative: never shared).
  int ReferenceCount() const;
  bool IsEmpty() const { return Length() == 0; }
  std::string ToStdString() const { return std::string(m_text, static_cast<size_t>(Length())); }

  // Direct buffer access. AllocBuffer does not release the current buffer.
  void AllocBuffer(int count);
  void Unshare();
  char* GetWritableBuffer(int minimumCapacity);
  void CommitBuffer(int newLength);

  void ConcatInto(int leftCount, const char* left, int rightCount, const char* right);
  void AppendChars(int count, const char* chars);
  VSharedString& operator+=(char c);
  VSharedString& operator+=(const VSharedString& other);
  VSharedString& operator+=(const char* text);

  VSharedString Substring(int start, int count) const;
  VSharedString SubstringFrom(int start) const;
  VSharedString FirstChars(int count) const;
  VSharedString LastChars(int count) const;
  VSharedString LeadingSpan(const char* set) const;
  void TrimTrailingSpace();
  void TrimLeadingSpace();

  bool operator==(const VSharedString& other) const;
  bool operator==(const char* text) const;

  friend VSharedString operator+(const VSharedString& left, const VSharedString& right);
  friend VSharedString operator+(const VSharedString& left, const char* right);
  friend VSharedString operator+(const char* left, const VSharedString& right);
  friend VSharedString operator+(const VSharedString& left, char right);

 private:
  struct Header;
  Header* header() const;
  bool IsStaticEmpty() const;
  int SharedCount() const;
  void Release() noexcept;

  char* m_text;
};
