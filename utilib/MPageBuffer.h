// MPageBuffer: a zero-filled byte buffer taken straight from the system (an
// anonymous mapping) and given back with munmap when it is released. Large
// buffers that are used for a while and then dropped (a product worker's
// package in hand) therefore never linger as the allocator's free space in
// each worker thread's arena.
//
// Thread safety: an object belongs to one thread.
#ifndef UTILIB_MPAGEBUFFER_H
#define UTILIB_MPAGEBUFFER_H

#include <cstddef>
#include <cstdint>

class MPageBuffer {
 public:
  MPageBuffer() = default;
  ~MPageBuffer() { Release(); }
  MPageBuffer(const MPageBuffer&) = delete;
  MPageBuffer& operator=(const MPageBuffer&) = delete;

  // Replaces the buffer by size zero bytes; false (and no buffer) when the
  // system refuses.
  bool Allocate(size_t size);
  void Release();

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

#endif  // UTILIB_MPAGEBUFFER_H
