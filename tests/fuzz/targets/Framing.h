// Fuzz body: a received byte stream cut into pieces of varying size (the
// first input byte seeds the cuts) and framed as the receiver does: bytes
// pile up in a buffer, the parser consumes what it can, the rest waits for
// the next piece. Every accepted frame is read whole and checked against the
// framing rules.
#ifndef TESTS_FUZZ_TARGETS_FRAMING_H
#define TESTS_FUZZ_TARGETS_FRAMING_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/targets/FuzzTree.h"
#include "transport/FrameParser.h"

inline void FuzzFraming(const uint8_t* data, size_t size) {
  CFuzzTree::Get().Enter();  // the parser logs; the logs go into the tree
  static CWmc15Codec* codec = new CWmc15Codec();
  static CFrameParser* parser = new CFrameParser(*codec);
  static CWmc15Codec* check = new CWmc15Codec();
  if (size == 0) return;
  uint32_t seed = data[0] * 2654435761u + 1;
  ++data;
  --size;

  std::vector<uint8_t> pending;
  size_t fed = 0;
  uint32_t sink = 0;
  while (fed < size || !pending.empty()) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = (seed >> 16) % 600 + 1;
    if (piece > size - fed) piece = size - fed;
    pending.insert(pending.end(), data + fed, data + fed + piece);
    fed += piece;
    // An exact-size copy, so a read past the received bytes is caught.
    std::vector<uint8_t> buf(pending);
    // Parse's loop, written out so that each frame's place in buf is known.
    size_t done = 0;
    while (done < buf.size()) {
      const uint8_t* frame = nullptr;
      size_t len = 0;
      const uint8_t* start = buf.data() + done;
      size_t drop = parser->Step(start, buf.size() - done, &frame, &len);
      if (drop == 0) break;
      if (drop > buf.size() - done) abort();
      if (frame != nullptr) {
        if (len > kMaxQueuedPayload) abort();
        for (size_t i = 0; i < kFrameHeadSize + len; ++i) sink += frame[i];
        // A frame is the header at the front with its payload as sent
        // (plain) or as the decoder expands it (compressed).
        TFrameHead head;
        memcpy(&head, start, sizeof head);
        if (drop != kFrameHeadSize + head.length || memcmp(frame, start, kFrameHeadSize) != 0)
          abort();
        if (head.compressed == 0) {
          if (len != head.length || frame != start) abort();
        } else {
          static uint8_t* expanded = new uint8_t[kMaxQueuedPayload];
          size_t n = 0;
          if (check->Decompress(start + kFrameHeadSize, head.length, expanded, kMaxQueuedPayload,
                                &n) != kWmcOk ||
              n != len || memcmp(expanded, frame + kFrameHeadSize, len) != 0)
            abort();
        }
      }
      done += drop;
    }
    if (done > buf.size()) abort();
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    // Nothing consumed and the stream ended: the rest waits forever.
    if (fed == size && done == 0) break;
  }
  // A frame waits only while the buffer is shorter than its declared length.
  if (!pending.empty() && pending.size() > kFrameHeadSize + kMaxFrameLength) abort();
  (void)sink;
}

#endif  // TESTS_FUZZ_TARGETS_FRAMING_H
