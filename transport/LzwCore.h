// Internal engine shared by CWmc15Codec and MLZW: one decoder and one encoder
// for the common code space, parameterised by the rules in which the two
// formats differ (largest width, restart point, end of input without 256,
// capacity rule). Not part of the public interface. Thread safety: the caller's
// tables are used; one call per table at a time.
#ifndef TRANSPORT_LZWCORE_H
#define TRANSPORT_LZWCORE_H

#include <cstddef>
#include <cstdint>

namespace lzwcore {

// Decoder dictionary entry, indexed by code: the string of a code is the
// string of `prefix` followed by `byte`; `len` and `first` are kept so a
// string is written straight into the output, back to front.
struct TDecEntry {
  uint16_t prefix;
  uint16_t len;
  uint8_t byte;
  uint8_t first;
};

// Encoder hash table entry (FindChildNode).
struct THashEntry {
  int32_t code;  // -1 when free
  int32_t prefix;
  uint8_t byte;
};

enum class EResult { kOk, kCapacity, kEnded, kBadCode };

struct TDecodeRules {
  int maxWidth;            // 15 or 16
  bool endWithoutCodeOk;   // "WMC15": end of input is success
  bool capacityMargin5;    // "WMC15": stop when output position > capacity - 5
};

// Decodes codes starting at input byte `start`; *outLen = bytes written.
EResult Decode(const uint8_t* in, size_t inLen, size_t start, uint8_t* out, size_t capacity,
               size_t* outLen, TDecEntry* dict, const TDecodeRules& rules);

struct TEncodeRules {
  int maxGrowLimit;   // last next-free value that emits 257 (16384 or 32768)
  int restartAt;      // next-free value that emits 258 (32768 or 35023)
};

// The rules of the two formats.
constexpr TDecodeRules kWmcDecode{15, true, true};
constexpr TDecodeRules kMlzwDecode{16, false, false};
constexpr TEncodeRules kWmcEncode{16384, 32768};
constexpr TEncodeRules kMlzwEncode{32768, 35023};

// The compressor's hash search (see MLZW::FindChildNode). 1 or -3.
int FindChildNode(THashEntry* table, int parent, int byte, int* slot);
// ORs code into buf (cleared by the caller); 1, or -1 when it would not fit.
int PutBits(uint8_t* buf, size_t bufLen, uint64_t bitPos, uint32_t code, int width);
// Encodes data into out starting at bit `startBit`; returns the total byte
// length of the stream (start included), or -1 when out is too small. out
// must be zeroed from startBit on by the caller.
int64_t Encode(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, uint64_t startBit,
               THashEntry* table, const TEncodeRules& rules);

}  // namespace lzwcore

#endif  // TRANSPORT_LZWCORE_H
