// MString: a byte string with a 256-byte inline buffer that moves to a heap
// buffer (grown in steps of 256 bytes) only for longer texts. Only ASCII
// letters are ever case-folded. Also the two in-place trimming helpers on
// NUL-terminated buffers that the products share.
//
// Thread safety: an object belongs to one thread.
#ifndef UTILIB_MSTRING_H
#define UTILIB_MSTRING_H

#include <cstdint>
#include <cstddef>

class MString {
 public:
  MString();
  MString(const MString& other);
  MString(const char* text);
  virtual ~MString();

  MString& operator=(const char* text);
  MString& operator=(const MString& other);

  // printf-style into the current buffer, cut to capacity - 1; never grows.
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  char* GetBuffer() { return m_StringPtr; }
  const char* c_str() const { return m_StringPtr; }
  size_t GetLength() const;
  uint16_t Capacity() const { return m_StringBufSize; }
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  void MakeLower();

 private:
  static uint16_t HeapCapacityFor(size_t length);
  void Assign(const char* text);

  char* m_StringPtr;
  uint16_t m_StringBufSize;
  char m_inline[256];
};

// Remove leading / trailing spaces, tabs, CR and LF in place. TrimLeft leaves
// a text made only of such characters unchanged; TrimRight empties it.
void TrimLeft(char* buffer);
void TrimRight(char* buffer);

#endif  // UTILIB_MSTRING_H
