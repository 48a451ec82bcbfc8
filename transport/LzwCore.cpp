// The LZW decode and encode engine shared by both formats (LzwCore.h).
// Decoding writes each string directly into the output from back to front
// (the entry keeps its length), so no per-byte stack copy and no allocation.
#include "transport/LzwCore.h"

#include <cstring>

#include "transport/Lzw.h"

namespace lzwcore {

namespace {

// Bit reader over the input, most significant bit first.
class CBitReader {
 public:
  CBitReader(const uint8_t* in, size_t inLen, size_t start)
      : in_(in), inLen_(inLen), pos_(static_cast<uint64_t>(start) * 8) {}

  // Whole bytes not yet touched remain.
  bool InputRemains() const { return (pos_ + 7) / 8 < inLen_; }
  // The byte holding the next bit exists.
  bool NextBitPresent() const { return pos_ / 8 < inLen_; }
  // false when the code would need bits past the end.
  bool Read(int width, uint32_t* code) {
    // Checked before any byte is touched; a refused read leaves the position where it was.
    if (pos_ + static_cast<uint64_t>(width) > static_cast<uint64_t>(inLen_) * 8) return false;
    size_t b = static_cast<size_t>(pos_ >> 3);
    uint32_t v;
    // A window of three bytes always suffices: at most 7 bits of offset plus 16 bits of code make
    // 23. At bit 9 with width 9, b is 1 and the shift is 24 - 1 - 9 = 14.
    if (b + 2 < inLen_) {
      v = (uint32_t{in_[b]} << 16) | (uint32_t{in_[b + 1]} << 8) | in_[b + 2];
    } else {
      // Near the end the bytes that don't exist count as zero; the check above has made sure that
      // the code needs none of them.
      v = uint32_t{in_[b]} << 16;
      if (b + 1 < inLen_) v |= uint32_t{in_[b + 1]} << 8;
    }
    int shift = 24 - static_cast<int>(pos_ & 7) - width;  // width <= 16 keeps shift >= 1
    *code = (v >> shift) & ((1u << width) - 1);
    pos_ += static_cast<uint64_t>(width);
    return true;
  }

 private:
  const uint8_t* in_;
  size_t inLen_;
  uint64_t pos_;
};

}  // namespace

// Each data code after the first of a period also adds an entry: the previous string plus the
// first byte of the current one. The code width grows only when the stream says so, not when the
// dictionary reaches a size.
EResult Decode(const uint8_t* in, size_t inLen, size_t start, uint8_t* out, size_t capacity,
               size_t* outLen, TDecEntry* dict, const TDecodeRules& rules) {
  CBitReader reader(in, inLen, start);
  size_t pos = 0;
  *outLen = 0;
  // A read that finds no code: success for "WMC15" at a clean end, else ended.
  auto readCode = [&](int width, uint32_t* code) -> EResult {
    if (!reader.Read(width, code)) return EResult::kEnded;
    return EResult::kOk;
  };

  for (;;) {  // one dictionary period per iteration
    // A restart needs no clearing of the dictionary: codes above nextFree are refused, so entries
    // of the previous period can't be reached.
    uint32_t nextFree = kLzwFirstFree;
    int width = 9;
    if (rules.endWithoutCodeOk && !reader.InputRemains()) break;
    uint32_t code;
    if (readCode(width, &code) != EResult::kOk) return EResult::kEnded;
    if (code == kLzwEndCode) break;
    if (code > 255) return EResult::kBadCode;  // no previous string to build on
    if (pos >= capacity) return EResult::kCapacity;
    out[pos++] = static_cast<uint8_t>(code);
    uint32_t prev = code;
    uint8_t prevFirst = static_cast<uint8_t>(code);
    size_t prevLen = 1;
    size_t prevPos = pos - 1;  // where the previous string was written

    bool restart = false;
    for (;;) {
      if (rules.endWithoutCodeOk && !reader.InputRemains()) {
        *outLen = pos;
        return EResult::kOk;
      }
      // Under this rule five bytes must be free before every further code, even the end code. With
      // capacity 10, position 5 goes on and position 6 fails.
      if (rules.capacityMargin5 && pos + 5 > capacity) return EResult::kCapacity;
      if (readCode(width, &code) != EResult::kOk) return EResult::kEnded;
      if (code == kLzwEndCode) {
        *outLen = pos;
        return EResult::kOk;
      }
      if (code == kLzwRestartCode) {
        restart = true;
        break;
      }
      if (code == kLzwWidenCode) {
        if (width >= rules.maxWidth) return EResult::kBadCode;
        // Only the width changes; the previous string stays valid, and the next code is read with
        // the new width.
        ++width;
        continue;
      }
      // A code equal to nextFree is allowed: it names the entry that this very step is about to
      // add.
      if (code > kLzwHighestCode || code > nextFree) return EResult::kBadCode;

      size_t len;
      uint8_t first;
      if (code < 256) {
        if (pos >= capacity) return EResult::kCapacity;
        out[pos] = static_cast<uint8_t>(code);
        len = 1;
        first = static_cast<uint8_t>(code);
      } else if (code < nextFree) {
        const TDecEntry* e = &dict[code];
        len = e->len;
        // pos never exceeds capacity, so the subtraction can't wrap.
        if (len > capacity - pos) return EResult::kCapacity;
        first = e->first;
        uint8_t* dst = out + pos + len;
        uint32_t c = code;
        // Walk the chain back to the single byte; len steps exactly.
        for (size_t i = 1; i < len; ++i) {
          *--dst = dict[c].byte;
          // For entry 259 = (97, 98) the loop writes 'b' and moves to 97, which is then written in
          // front of it as 'a'.
          c = dict[c].prefix;
        }
        *--dst = static_cast<uint8_t>(c);
      } else {  // code == nextFree: previous string plus its own first byte
        // Example: codes 97 and 259 give "aaa". 259 is not yet in the dictionary, so it must be
        // the previous "a" plus its first byte, "aa".
        len = prevLen + 1;
        if (len > capacity - pos) return EResult::kCapacity;
        std::memmove(out + pos, out + prevPos, prevLen);
        out[pos + prevLen] = prevFirst;
        first = prevFirst;
      }
      // Entry 35022 is the last one; after it the stream must restart or end before another data
      // code.
      if (nextFree > static_cast<uint32_t>(kLzwHighestCode)) return EResult::kBadCode;
      TDecEntry& add = dict[nextFree];
      add.prefix = static_cast<uint16_t>(prev);
      add.byte = first;
      add.first = prevFirst;
      // The length fits 16 bits: entry 259 has 2 bytes and each later one at most one more than
      // its predecessor, so 34765 at most.
      add.len = static_cast<uint16_t>(prevLen + 1);
      ++nextFree;
      prev = code;
      prevFirst = first;
      prevLen = len;
      prevPos = pos;
      pos += len;
    }
    if (!restart) break;
  }
  *outLen = pos;
  return EResult::kOk;
}

// Open addressing with a step that depends on the start slot. The table size is prime, so the
// probes reach every slot. For parent 97 and byte 98 the start is 12641 and the step 22382, so the
// next slot is 25282.
int FindChildNode(THashEntry* table, int parent, int byte, int* slot) {
  int index = (parent ^ (byte << 7)) % kLzwTableSize;
  int step = index == 0 ? 1 : kLzwTableSize - index;
  for (int probe = 0; probe < kLzwTableSize + 2; ++probe) {
    const THashEntry& e = table[index];
    // A free slot is known by its code alone; prefix and byte may still hold values from before a
    // clear.
    if (e.code == -1 || (e.prefix == parent && e.byte == byte)) {
      *slot = index;
      return 1;
    }
    index -= step;
    if (index < 0) index += kLzwTableSize;
  }
  return -3;
}

int PutBits(uint8_t* buf, size_t bufLen, uint64_t bitPos, uint32_t code, int width) {
  if (width <= 0 || width > 32) return -1;
  // The whole code is checked first, so a refused one leaves the buffer unchanged.
  if (bitPos + static_cast<uint64_t>(width) > static_cast<uint64_t>(bufLen) * 8) return -1;
  for (int i = width - 1; i >= 0; --i, ++bitPos) {
    if ((code >> i) & 1u) buf[bitPos >> 3] |= static_cast<uint8_t>(0x80u >> (bitPos & 7));
  }
  return 1;
}

// Always extends the current string as far as the table knows it, then writes its code. out must
// be zeroed by the caller, and the result counts bytes from the start of out, startBit included.
int64_t Encode(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, uint64_t startBit,
               THashEntry* table, const TEncodeRules& rules) {
  auto clear = [&] {
    for (int i = 0; i < kLzwTableSize; ++i) table[i].code = -1;
  };
  clear();
  uint64_t bit = startBit;
  int width = 9;
  int limit = 512;
  int nextFree = kLzwFirstFree;
  auto put = [&](uint32_t code) {
    if (PutBits(out, capacity, bit, code, width) < 0) return false;
    bit += static_cast<uint64_t>(width);
    return true;
  };
  if (length > 0) {
    int current = data[0];
    for (size_t i = 1; i < length; ++i) {
      int byte = data[i];
      int slot = 0;
      if (FindChildNode(table, current, byte, &slot) < 0) return -1;
      // The longer string is already known: go on matching, with nothing written yet.
      if (table[slot].code != -1) {
        current = table[slot].code;
        continue;
      }
      table[slot].code = nextFree;
      table[slot].prefix = current;
      table[slot].byte = static_cast<uint8_t>(byte);
      if (!put(static_cast<uint32_t>(current))) return -1;
      ++nextFree;
      if (nextFree >= rules.restartAt) {
        // The restart code still goes out in the old width, since the decoder resets its width
        // only after reading it. The next string starts with a single byte, as the decoder
        // requires after a restart.
        if (!put(kLzwRestartCode)) return -1;
        clear();
        width = 9;
        limit = 512;
        nextFree = kLzwFirstFree;
      } else if (nextFree == limit && limit <= rules.maxGrowLimit) {
        // When nextFree becomes 512, code 257 is written in 9 bits and everything after it in 10,
        // in time for codes from 512 on.
        if (!put(kLzwWidenCode)) return -1;
        limit *= 2;
        ++width;
      }
      current = byte;
    }
    // The last match is still unwritten here. For "aaa" the codes are 97, 259 and 256: 27 bits,
    // rounded up to 4 bytes.
    if (!put(static_cast<uint32_t>(current))) return -1;
  }
  if (!put(kLzwEndCode)) return -1;
  return static_cast<int64_t>((bit + 7) / 8);
}

}  // namespace lzwcore
