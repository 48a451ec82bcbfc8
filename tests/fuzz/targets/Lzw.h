// Fuzz body: both LZW decoders on arbitrary streams into exact-size output
// buffers of a capacity the input picks, and the round trips of both
// encoders (what is compressed must decompress to the same bytes).
#ifndef TESTS_FUZZ_TARGETS_LZW_H
#define TESTS_FUZZ_TARGETS_LZW_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "transport/Lzw.h"

inline void FuzzLzw(const uint8_t* data, size_t size) {
  static CWmc15Codec* wmc = new CWmc15Codec();
  static MLZW* mlzw = new MLZW();
  if (!wmc->Ready() || !mlzw->Ready()) abort();
  if (size < 2) return;
  // Capacity: small ones often, up to 64 KiB.
  const size_t capacity = data[0] < 128 ? data[0] : (size_t(data[0] - 128) << 9) + data[1];
  data += 2;
  size -= 2;

  {
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    size_t outLen = 0;
    uint16_t rc = wmc->Decompress(data, size, out.get(), capacity, &outLen);
    if (rc != kWmcOk && rc != kWmcCapacity && rc != kWmcTruncated && rc != kWmcBadCode) abort();
    if (rc == kWmcOk && outLen > capacity) abort();
  }
  {
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    int r = mlzw->Decompress(data, static_cast<int>(size), out.get(), static_cast<int>(capacity));
    if (r != -1 && r != -2 && r != -4 && (r < 0 || size_t(r) > capacity)) abort();
  }
  {
    const int len = static_cast<int>(size);
    std::unique_ptr<uint8_t[]> packed(new uint8_t[size]);
    int c = mlzw->CompressBuf(data, len, packed.get(), len);
    if (c >= 0) {
      if (c >= len) abort();  // only a shorter stream is reported
      std::unique_ptr<uint8_t[]> back(new uint8_t[size]);
      int d = mlzw->Decompress(packed.get(), c, back.get(), len);
      if (d != len || memcmp(back.get(), data, size) != 0) abort();
    }
  }
  {
    const size_t cap = size * 2 + 64;
    std::unique_ptr<uint8_t[]> packed(new uint8_t[cap]);
    size_t packedLen = 0;
    if (wmc->Compress(data, size, packed.get(), cap, &packedLen) != kWmcOk) abort();
    if (packedLen > cap) abort();
    // The decoder stops 5 bytes short of its capacity.
    std::unique_ptr<uint8_t[]> back(new uint8_t[size + 8]);
    size_t backLen = 0;
    if (wmc->Decompress(packed.get(), packedLen, back.get(), size + 8, &backLen) != kWmcOk) abort();
    if (backLen != size || memcmp(back.get(), data, size) != 0) abort();
  }
}

#endif  // TESTS_FUZZ_TARGETS_LZW_H
