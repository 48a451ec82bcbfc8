// CWmc15Codec and MLZW: the two stream formats on top of the shared engine
// (LzwCore.h). Tables are allocated once per object, without throwing; an
// object whose allocation failed reports "not ready" for every stream.
#include "transport/Lzw.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "transport/LzwCore.h"

using lzwcore::EResult;

namespace {
using lzwcore::kMlzwDecode;
using lzwcore::kMlzwEncode;
using lzwcore::kWmcDecode;
using lzwcore::kWmcEncode;

// Both codecs keep the same pair of tables: the decoder's code-indexed
// dictionary and the encoder's hash table (entries: code, prefix, byte).
struct TBothTables {
  // Decode uses this table only from kLzwFirstFree on, since codes below 256 stand for their own
  // byte.
  lzwcore::TDecEntry dec[kLzwTableSize];
  lzwcore::THashEntry hash[kLzwTableSize];
};
}  // namespace

struct CWmc15Codec::TTables : TBothTables {};
struct MLZW::TTables : TBothTables {};

// The tables need no clearing here: Decode writes an entry before it reads it, and Encode clears
// the hash table at its start.
CWmc15Codec::CWmc15Codec() : tables_(new (std::nothrow) TTables) { ready_ = tables_ != nullptr; }

CWmc15Codec::~CWmc15Codec() { delete tables_; }

uint16_t CWmc15Codec::Decompress(const uint8_t* in, size_t inLen, uint8_t* out, size_t capacity,
                                 size_t* outLen) {
  size_t dummy = 0;
  if (outLen == nullptr) outLen = &dummy;
  *outLen = 0;
  if (!ready_) return kWmcNotReady;
  // A missing or wrong signature gives the same result code as a stream that ends too early.
  if (in == nullptr || inLen < kWmcSignatureSize ||
      std::memcmp(in, kWmcSignature, kWmcSignatureSize) != 0)
    return kWmcTruncated;
  // Without an output buffer the first decoded byte ends in kWmcCapacity instead of a write
  // through null.
  if (out == nullptr) capacity = 0;
  size_t n = 0;
  // Decoding starts behind the signature. On any failure *outLen stays 0, though out may already
  // hold part of the data.
  switch (lzwcore::Decode(in, inLen, kWmcSignatureSize, out, capacity, &n, tables_->dec,
                          kWmcDecode)) {
    case EResult::kOk:
      *outLen = n;
      return kWmcOk;
    case EResult::kCapacity:
      return kWmcCapacity;
    case EResult::kEnded:
      return kWmcTruncated;
    case EResult::kBadCode:
      break;
  }
  return kWmcBadCode;
}

uint16_t CWmc15Codec::Compress(const uint8_t* data, size_t length, uint8_t* out, size_t capacity,
                               size_t* outLen) {
  size_t dummy = 0;
  if (outLen == nullptr) outLen = &dummy;
  *outLen = 0;
  if (!ready_) return kWmcNotReady;
  if ((data == nullptr && length > 0) || out == nullptr || capacity < kWmcSignatureSize)
    return kWmcCapacity;
  // PutBits only sets bits and never clears them, so the buffer must be zero first; the signature
  // has to be copied after that.
  std::memset(out, 0, capacity);
  std::memcpy(out, kWmcSignature, kWmcSignatureSize);
  // The first code goes to bit 40, right behind the five signature bytes. The returned length
  // counts from the start of out and so includes them.
  int64_t n = lzwcore::Encode(data, length, out, capacity, kWmcSignatureSize * 8, tables_->hash,
                              kWmcEncode);
  if (n < 0) return kWmcCapacity;
  *outLen = static_cast<size_t>(n);
  return kWmcOk;
}

MLZW::MLZW() : tables_(new (std::nothrow) TTables) {
  ready_ = tables_ != nullptr;
  if (ready_) {
    // FindChildNode can be called before any CompressBuf, so the slots must be marked free from
    // the start.
    for (auto& e : tables_->hash) e.code = -1;
  }
}

MLZW::~MLZW() { delete tables_; }

int MLZW::FindChildNode(int parent, int byte, int* slot) {
  // These cases share the -3 of a full table, and *slot is then left unwritten.
  if (!ready_ || slot == nullptr || parent < 0 || byte < 0) return -3;
  return lzwcore::FindChildNode(tables_->hash, parent, byte, slot);
}

int MLZW::PutBitToBuf(uint8_t* buf, int bufLen, int64_t bitPos, uint32_t code, int width) {
  // Negative values must be refused before the casts below, which would turn them into huge
  // unsigned ones.
  if (buf == nullptr || bufLen < 0 || bitPos < 0) return -1;
  return lzwcore::PutBits(buf, static_cast<size_t>(bufLen), static_cast<uint64_t>(bitPos), code,
                          width);
}

int MLZW::CompressBuf(const uint8_t* data, int length, uint8_t* out, int capacity) {
  if (!ready_ || data == nullptr || out == nullptr || length <= 0 || capacity <= 0) return -1;
  // A stream that needs more room than the data is useless to the caller, so Encode may give up
  // there. One byte of input already needs 9 + 9 bits, or 3 bytes, and gives -1.
  capacity = std::min(capacity, length);
  std::memset(out, 0, static_cast<size_t>(capacity));
  int64_t n = lzwcore::Encode(data, static_cast<size_t>(length), out, static_cast<size_t>(capacity),
                              0, tables_->hash, kMlzwEncode);
  // Equal length is no gain either and counts as failure.
  if (n < 0 || n >= length) return -1;
  return static_cast<int>(n);
}

int MLZW::Decompress(const uint8_t* in, int inLen, uint8_t* out, int capacity) {
  if (!ready_ || inLen < 0 || (in == nullptr && inLen > 0)) return -4;
  static const uint8_t kNone = 0;
  if (in == nullptr) in = &kNone;  // empty input: ends before the end code
  // With capacity 0, a stream that holds only the end code still decodes to length 0.
  if (out == nullptr || capacity < 0) capacity = 0;
  size_t n = 0;
  switch (lzwcore::Decode(in, static_cast<size_t>(inLen), 0, out, static_cast<size_t>(capacity),
                          &n, tables_->dec, kMlzwDecode)) {
    case EResult::kOk:
      return static_cast<int>(n);
    case EResult::kCapacity:
      return -1;
    case EResult::kEnded:
      return -2;
    case EResult::kBadCode:
      break;
  }
  return -4;
}
