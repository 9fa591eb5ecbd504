#include "csl/v_shared_string.h"

#include <cstdlib>
#include <cstring>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"

struct VSharedString::Header {
  int32_t count;
  int32_t length;
  int32_t capacity;
};

namespace {

constexpr int kHeaderSize = 12;
static_assert(sizeof(int32_t) * 3 == kHeaderSize);

struct StaticEmpty {
  int32_t count;
  int32_t length;
  int32_t capacity;
  char text[4];
};

// Never freed, never counted; releasing recognises it by its address.
constinit StaticEmpty g_empty{-1, 0, 0, {0, 0, 0, 0}};

char* EmptyText() { return g_empty.text; }

// A length beyond the 32-bit fields is a failed allocation, not a wrap.
char* NewBuffer(int64_t count) {
  const size_t bytes = static_cast<size_t>(count) + kHeaderSize + 1;
  void* block = count > INT32_MAX - kHeaderSize - 1 ? nullptr : std::malloc(bytes);
  if (block == nullptr) {
    throw static_cast<VError*>(new VI18NError(
        75, msg::kOutOfMemory, I18NMessage::Parameter(static_cast<unsigned long>(bytes))));
  }
  auto* h = static_cast<int32_t*>(block);
  h[0] = 1;
  h[1] = static_cast<int32_t>(count);
  h[2] = static_cast<int32_t>(count);
  char* text = static_cast<char*>(block) + kHeaderSize;
  text[count] = 0;
  return text;
}

int CLength(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

bool IsTrimSpace(unsigned char c) {
  return c >= 1 && c <= 126 &&
         (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
}

}  // namespace

VSharedString::Header* VSharedString::header() const {
  return reinterpret_cast<Header*>(m_text - kHeaderSize);
}

bool VSharedString::IsStaticEmpty() const { return m_text == EmptyText(); }

int VSharedString::Length() const { return header()->length; }
int VSharedString::Capacity() const { return header()->capacity; }
int VSharedString::ReferenceCount() const {
  return __atomic_load_n(&header()->count, __ATOMIC_RELAXED);
}

// Other threads change the count of a shared buffer while this one reads it.
int VSharedString::SharedCount() const {
  return __atomic_load_n(&header()->count, __ATOMIC_ACQUIRE);
}

void VSharedString::Release() noexcept {
  if (IsStaticEmpty()) return;
  if (__atomic_sub_fetch(&header()->count, 1, __ATOMIC_ACQ_REL) <= 0) {
    std::free(header());
  }
}

VSharedString::VSharedString() noexcept : m_text(EmptyText()) {}

VSharedString::VSharedString(const char* text) : m_text(EmptyText()) {
  const int n = CLength(text);
  if (n > 0) {
    AllocBuffer(n);
    std::memcpy(m_text, text, static_cast<size_t>(n));
  }
}

VSharedString::VSharedString(const std::string& text) : VSharedString(text.c_str()) {}

VSharedString::VSharedString(const VSharedString& other) : m_text(EmptyText()) {
  if (other.SharedCount() < 0) {
    if (!other.IsStaticEmpty()) AssignChars(other.Length(), other.m_text);
  } else {
    m_text = other.m_text;
    __atomic_add_fetch(&header()->count, 1, __ATOMIC_RELAXED);
  }
}

VSharedString::VSharedString(VSharedString&& other) noexcept : m_text(other.m_text) {
  other.m_text = EmptyText();
}

VSharedString::~VSharedString() { Release(); }

VSharedString& VSharedString::operator=(const VSharedString& other) {
  if (m_text == other.m_text) return *this;
  if ((SharedCount() < 0 && !IsStaticEmpty()) || other.SharedCount() < 0) {
    AssignChars(other.Length(), other.m_text);
    return *this;
  }
  Release();
  m_text = other.m_text;
  __atomic_add_fetch(&header()->count, 1, __ATOMIC_RELAXED);
  return *this;
}

VSharedString& VSharedString::operator=(VSharedString&& other) noexcept {
  if (this != &other) {
    Release();
    m_text = other.m_text;
    other.m_text = EmptyText();
  }
  return *this;
}

VSharedString& VSharedString::operator=(const char* text) {
  AssignChars(CLength(text), text == nullptr ? "" : text);
  return *this;
}

void VSharedString::AssignChars(int count, const char* chars) {
  if (count < 0) count = 0;
  if (SharedCount() <= 1 && Capacity() >= count && !IsStaticEmpty()) {
    std::memmove(m_text, chars, static_cast<size_t>(count));
  } else if (count == 0) {
    Release();
    m_text = EmptyText();
    return;
  } else {
    char* fresh = NewBuffer(count);
    std::memcpy(fresh, chars, static_cast<size_t>(count));
    Release();
    m_text = fresh;
  }
  header()->length = count;
  m_text[count] = 0;
}

void VSharedString::Empty() {
  if (IsStaticEmpty()) return;
  if (SharedCount() < 0) {
    AssignChars(0, "");
    return;
  }
  Release();
  m_text = EmptyText();
}

void VSharedString::AllocBuffer(int count) { m_text = count <= 0 ? EmptyText() : NewBuffer(count); }

void VSharedString::Unshare() {
  if (SharedCount() < 2) return;
  const int n = Length();
  char* fresh = NewBuffer(n);
  std::memcpy(fresh, m_text, static_cast<size_t>(n) + 1);
  Release();
  m_text = fresh;
}

char* VSharedString::GetWritableBuffer(int minimumCapacity) {
  if (SharedCount() <= 1 && !IsStaticEmpty() && Capacity() >= minimumCapacity) return m_text;
  const int n = Length();
  const int size = n > minimumCapacity ? n : minimumCapacity;
  if (size <= 0) return m_text;  // the static empty text: nothing can be written
  char* fresh = NewBuffer(size);
  std::memcpy(fresh, m_text, static_cast<size_t>(n) + 1);
  Release();
  m_text = fresh;
  header()->length = n;
  return m_text;
}

void VSharedString::CommitBuffer(int newLength) {
  Unshare();
  if (IsStaticEmpty()) return;
  const int capacity = Capacity();
  if (newLength < 0) newLength = static_cast<int>(strnlen(m_text, static_cast<size_t>(capacity)));
  if (newLength > capacity) newLength = capacity;
  header()->length = newLength;
  m_text[newLength] = 0;
  if (newLength != capacity) {
    char* old = m_text;
    m_text = EmptyText();
    try {
      AllocBuffer(newLength);
    } catch (...) {
      m_text = old;
      throw;
    }
    if (newLength > 0) std::memcpy(m_text, old, static_cast<size_t>(newLength));
    std::free(old - kHeaderSize);
  }
}

void VSharedString::ConcatInto(int leftCount, const char* left, int rightCount, const char* right) {
  if (leftCount < 0) leftCount = 0;
  if (rightCount < 0) rightCount = 0;
  const int64_t total = int64_t{leftCount} + rightCount;
  if (total <= 0) return;
  char* fresh = NewBuffer(total);
  if (leftCount > 0) std::memcpy(fresh, left, static_cast<size_t>(leftCount));
  if (rightCount > 0) std::memcpy(fresh + leftCount, right, static_cast<size_t>(rightCount));
  // The runs may be this string's own text: release it only after copying.
  Release();
  m_text = fresh;
}

void VSharedString::AppendChars(int count, const char* chars) {
  if (count <= 0) return;
  const int n = Length();
  if (SharedCount() <= 1 && !IsStaticEmpty() && int64_t{Capacity()} >= int64_t{n} + count) {
    std::memmove(m_text + n, chars, static_cast<size_t>(count));
    header()->length = n + count;
    m_text[n + count] = 0;
    return;
  }
  VSharedString joined;
  joined.ConcatInto(n, m_text, count, chars);
  *this = std::move(joined);
}

VSharedString& VSharedString::operator+=(char c) {
  AppendChars(1, &c);
  return *this;
}

VSharedString& VSharedString::operator+=(const VSharedString& other) {
  // Appending a string to itself must read the text before it moves.
  VSharedString keep(other);
  AppendChars(keep.Length(), keep.m_text);
  return *this;
}

VSharedString& VSharedString::operator+=(const char* text) {
  AppendChars(CLength(text), text);
  return *this;
}

VSharedString operator+(const VSharedString& left, const VSharedString& right) {
  VSharedString r;
  r.ConcatInto(left.Length(), left.c_str(), right.Length(), right.c_str());
  return r;
}

VSharedString operator+(const VSharedString& left, const char* right) {
  VSharedString r;
  r.ConcatInto(left.Length(), left.c_str(), CLength(right), right);
  return r;
}

VSharedString operator+(const char* left, const VSharedString& right) {
  VSharedString r;
  r.ConcatInto(CLength(left), left, right.Length(), right.c_str());
  return r;
}

VSharedString operator+(const VSharedString& left, char right) {
  VSharedString r;
  r.ConcatInto(left.Length(), left.c_str(), 1, &right);
  return r;
}

VSharedString VSharedString::Substring(int start, int count) const {
  const int n = Length();
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  if (start >= n) return VSharedString();
  if (count > n - start) count = n - start;
  VSharedString r;
  r.ConcatInto(count, m_text + start, 0, nullptr);
  return r;
}

VSharedString VSharedString::SubstringFrom(int start) const {
  return Substring(start, Length() - start);
}

VSharedString VSharedString::FirstChars(int count) const {
  if (count < 0) return VSharedString();
  return Substring(0, count);
}

VSharedString VSharedString::LastChars(int count) const {
  if (count < 0) return VSharedString();
  const int n = Length();
  if (count > n) count = n;
  return Substring(n - count, count);
}

VSharedString VSharedString::LeadingSpan(const char* set) const {
  return FirstChars(static_cast<int>(std::strspn(m_text, set == nullptr ? "" : set)));
}

void VSharedString::TrimTrailingSpace() {
  Unshare();
  int n = Length();
  while (n > 0 && IsTrimSpace(static_cast<unsigned char>(m_text[n - 1]))) --n;
  if (n == Length()) return;
  if (n == 0 && SharedCount() >= 0) {
    Empty();
    return;
  }
  header()->length = n;
  m_text[n] = 0;
}

void VSharedString::TrimLeadingSpace() {
  Unshare();
  const int n = Length();
  int skip = 0;
  while (skip < n && IsTrimSpace(static_cast<unsigned char>(m_text[skip]))) ++skip;
  if (skip == 0) return;
  std::memmove(m_text, m_text + skip, static_cast<size_t>(n - skip) + 1);
  header()->length = n - skip;
}

bool VSharedString::operator==(const VSharedString& other) const {
  return Length() == other.Length() &&
         std::memcmp(m_text, other.m_text, static_cast<size_t>(Length())) == 0;
}

bool VSharedString::operator==(const char* text) const {
  const int n = CLength(text);
  return Length() == n &&
         std::memcmp(m_text, text == nullptr ? "" : text, static_cast<size_t>(n)) == 0;
}
