// MString: text in the 256-byte inline buffer, or in a heap buffer sized in
// steps of 256 bytes once it no longer fits; and the shared in-place
// trimming helpers.
#include "utilib/MString.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const size_t kInline = 256;
const size_t kMaxCapacity = 65280;  // largest multiple of 256 the 16-bit size holds

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

MString::MString() : m_StringPtr(m_inline), m_StringBufSize(kInline) {
  memset(m_inline, 0, sizeof m_inline);
}

MString::MString(const MString& other) : MString() {
  size_t n = strlen(other.m_StringPtr);
  if (n > 254) {
    char* heap = new (std::nothrow) char[HeapCapacityFor(n)];
    assert(heap != nullptr && "utilib/MString: no memory");
    if (heap != nullptr) {
      m_StringPtr = heap;
      m_StringBufSize = HeapCapacityFor(n);
    }
  }
  size_t keep = n < size_t(m_StringBufSize) ? n : size_t(m_StringBufSize) - 1;
  memcpy(m_StringPtr, other.m_StringPtr, keep);
  m_StringPtr[keep] = '\0';
}

MString::MString(const char* text) : MString() { Assign(text); }

MString::~MString() {
  if (m_StringPtr != m_inline) delete[] m_StringPtr;
}

MString& MString::operator=(const char* text) {
  Assign(text);
  return *this;
}

MString& MString::operator=(const MString& other) {
  if (this != &other) Assign(other.m_StringPtr);
  return *this;
}

uint16_t MString::HeapCapacityFor(size_t length) {
  size_t capacity = (length + 1) / 256 * 256 + 256;
  return uint16_t(capacity > kMaxCapacity ? kMaxCapacity : capacity);
}

void MString::Assign(const char* text) {
  if (text == nullptr) text = "";
  size_t n = strlen(text);
  if (n + 1 >= m_StringBufSize && m_StringBufSize < kMaxCapacity) {
    // The new buffer is filled before the old one goes, so assigning a part
    // of the object's own text is safe.
    uint16_t capacity = HeapCapacityFor(n);
    char* heap = new (std::nothrow) char[capacity];
    assert(heap != nullptr && "utilib/MString: no memory");
    if (heap != nullptr) {
      size_t keep = n < capacity ? n : capacity - 1u;
      memcpy(heap, text, keep);
      heap[keep] = '\0';
      if (m_StringPtr != m_inline) delete[] m_StringPtr;
      m_StringPtr = heap;
      m_StringBufSize = capacity;
      return;
    }
  }
  size_t keep = n < m_StringBufSize ? n : m_StringBufSize - 1u;
  memmove(m_StringPtr, text, keep);
  m_StringPtr[keep] = '\0';
}

int MString::Format(const char* format, ...) {
  // Formats into scratch space first: an argument may be this very text.
  std::vector<char> scratch(m_StringBufSize);
  va_list args;
  va_start(args, format);
  int result = vsnprintf(scratch.data(), scratch.size(), format, args);
  va_end(args);
  if (result < 0) scratch[0] = '\0';
  memcpy(m_StringPtr, scratch.data(), scratch.size());
  return result;
}

size_t MString::GetLength() const { return strlen(m_StringPtr); }

bool MString::operator==(const char* text) const {
  return strcmp(m_StringPtr, text ? text : "") == 0;
}

void MString::MakeLower() {
  for (char* p = m_StringPtr; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

void TrimLeft(char* buffer) {
  if (buffer == nullptr) return;
  char* p = buffer;
  while (IsBlank(*p)) ++p;
  if (*p == '\0' || p == buffer) return;  // only blanks: left as it is
  memmove(buffer, p, strlen(p) + 1);
}

void TrimRight(char* buffer) {
  if (buffer == nullptr) return;
  size_t n = strlen(buffer);
  while (n > 0 && IsBlank(buffer[n - 1])) --n;
  buffer[n] = '\0';
}
