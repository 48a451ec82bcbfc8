// The two LZW codecs of the protocol. CWmc15Codec decodes (and, for test
// servers, encodes) the "WMC15" streams of single compressed frame payloads
// (codes 9..15 bits, signature "WMC15"); MLZW encodes and decodes whole
// records (codes 9..16 bits, no signature). Both share the code space: 0..255
// bytes, 256 end, 257 widen, 258 restart, 259..35022 dictionary entries.
// Dictionaries are allocated once per object; decoding never allocates, never
// reads past the input and never writes past the capacity.
// Thread safety: one object per thread (each call uses the object's tables).
#ifndef TRANSPORT_LZW_H
#define TRANSPORT_LZW_H

#include <cstddef>
#include <cstdint>

constexpr int kLzwTableSize = 35023;      // entries 0..35022
constexpr int kLzwHighestCode = 35022;
constexpr int kLzwEndCode = 256;
constexpr int kLzwWidenCode = 257;
constexpr int kLzwRestartCode = 258;
constexpr int kLzwFirstFree = 259;

// Result codes of CWmc15Codec.
constexpr uint16_t kWmcOk = 0;
constexpr uint16_t kWmcNotReady = 101;
constexpr uint16_t kWmcCapacity = 201;
constexpr uint16_t kWmcTruncated = 203;   // signature missing or input ended inside a code
constexpr uint16_t kWmcBadCode = 206;

constexpr char kWmcSignature[] = "WMC15";
constexpr size_t kWmcSignatureSize = 5;

class CWmc15Codec {
 public:
  CWmc15Codec();
  ~CWmc15Codec();
  CWmc15Codec(const CWmc15Codec&) = delete;
  CWmc15Codec& operator=(const CWmc15Codec&) = delete;

  bool Ready() const { return ready_; }

  // Decodes a "WMC15" stream into out (capacity bytes); *outLen = bytes decoded
  // on success. Returns kWmcOk, kWmcNotReady, kWmcCapacity, kWmcTruncated or
  // kWmcBadCode. outLen may be nullptr.
  uint16_t Decompress(const uint8_t* in, size_t inLen, uint8_t* out, size_t capacity,
                      size_t* outLen);

  // Encodes data as a "WMC15" stream following the producer rules (257 when the
  // next free code becomes 512..16384, 258 when it reaches 32768, 256 at the
  // end). Returns kWmcOk with *outLen, kWmcCapacity when out is too small, or
  // kWmcNotReady.
  uint16_t Compress(const uint8_t* data, size_t length, uint8_t* out, size_t capacity,
                    size_t* outLen);

 private:
  struct TTables;                // decode dictionary + encoder hash table
  TTables* tables_ = nullptr;
  bool ready_ = false;
};

class MLZW {
 public:
  MLZW();
  ~MLZW();
  MLZW(const MLZW&) = delete;
  MLZW& operator=(const MLZW&) = delete;

  bool Ready() const { return ready_; }

  // Compressed length, or -1 when the stream would not be shorter than the data,
  // the output is full or the object is not ready. out is cleared first; the
  // capacity is cut to the data length.
  int CompressBuf(const uint8_t* data, int length, uint8_t* out, int capacity);
  // Decoded length, or -1 capacity exceeded, -2 input ended before the end code,
  // -4 invalid code (also for a negative length or an object not ready).
  int Decompress(const uint8_t* in, int inLen, uint8_t* out, int capacity);
  // ORs code (width bits, most significant first) into buf at bitPos. 1, or -1
  // when the bits would lie beyond the buffer or width is not 1..32.
  static int PutBitToBuf(uint8_t* buf, int bufLen, int64_t bitPos, uint32_t code, int width);
  // Hash search of the compressor. 1 with *slot (free, or holding (parent,
  // byte)), or -3 when the table is full. Preconditions: parent >= 0, byte >= 0.
  int FindChildNode(int parent, int byte, int* slot);

 private:
  struct TTables;                // hash table (compressor) + dictionary (decoder)
  TTables* tables_ = nullptr;
  bool ready_ = false;
};

#endif  // TRANSPORT_LZW_H
