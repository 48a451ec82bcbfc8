// The receiver's framing rules over a byte buffer: sync on '$', a header
// `length` above 4096 costs one byte, incomplete frames wait for more bytes,
// compressed payloads are expanded with the "WMC15" decoder (failures dropped
// silently), and a payload that does not fit a TDataFrame (4077..4096 bytes) is
// dropped with a level-3 log. Thread safety: one parser per thread (it owns the
// decode area and uses its codec).
#ifndef TRANSPORT_FRAMEPARSER_H
#define TRANSPORT_FRAMEPARSER_H

#include <cstddef>
#include <cstdint>

#include "transport/Frame.h"
#include "transport/Lzw.h"

class CFrameParser {
 public:
  explicit CFrameParser(CWmc15Codec& codec) : codec_(codec) {}
  CFrameParser(const CFrameParser&) = delete;
  CFrameParser& operator=(const CFrameParser&) = delete;

  // One framing step on the size bytes at buf. Returns how many bytes to drop
  // from the front (0: wait for more bytes). When a complete frame was accepted,
  // *frame points at its header followed by payload (*payloadLen bytes, at most
  // kMaxQueuedPayload): into buf for a plain frame, into the parser's decode
  // area for an expanded one (valid until the next Step). Otherwise *frame is
  // nullptr.
  size_t Step(const uint8_t* buf, size_t size, const uint8_t** frame, size_t* payloadLen);

  // Runs Step over buf until it waits; sink(frame, payloadLen) for every frame.
  // Returns the bytes consumed (the caller drops them).
  template <class Sink>
  size_t Parse(const uint8_t* buf, size_t size, Sink&& sink) {
    size_t done = 0;
    while (done < size) {
      const uint8_t* frame = nullptr;
      size_t payloadLen = 0;
      size_t drop = Step(buf + done, size - done, &frame, &payloadLen);
      if (drop == 0) break;
      if (frame != nullptr) sink(frame, payloadLen);
      done += drop;
    }
    return done;
  }

 private:
  CWmc15Codec& codec_;
  uint8_t area_[kFrameHeadSize + kMaxQueuedPayload];  // header copy + expanded payload
};

#endif  // TRANSPORT_FRAMEPARSER_H
