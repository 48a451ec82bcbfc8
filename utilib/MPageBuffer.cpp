// Page buffers from anonymous mappings.
#include "utilib/MPageBuffer.h"

#include <sys/mman.h>

// Maps fresh pages for each request after dropping the old buffer. mmap refuses length zero, so an
// empty request maps one byte, and mapped_ keeps the length munmap needs.
bool MPageBuffer::Allocate(size_t size) {
  Release();
  const size_t mapped = size == 0 ? 1 : size;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);  // anonymous pages read as zero
  size_ = size;
  mapped_ = mapped;
  return true;
}

void MPageBuffer::Release() {
  if (data_ != nullptr) munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}
