// The framing rules (FrameParser.h): one step looks at the front of the
// buffer and says how many bytes to drop and whether a frame was accepted.
#include "transport/FrameParser.h"

#include <cstring>

#include "app/Log.h"

size_t CFrameParser::Step(const uint8_t* buf, size_t size, const uint8_t** frame,
                          size_t* payloadLen) {
  *frame = nullptr;
  *payloadLen = 0;
  if (size == 0) return 0;
  if (buf[0] != kFrameStart) {
    const void* start = std::memchr(buf, kFrameStart, size);
    return start == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(start) - buf);
  }
  if (size < kFrameHeadSize) return 0;
  TFrameHead head;
  std::memcpy(&head, buf, sizeof(head));
  if (head.length > kMaxFrameLength) return 1;  // not a frame start: drop the '$'
  size_t total = kFrameHeadSize + head.length;
  if (size < total) return 0;

  if (head.compressed != 0) {
    size_t expanded = 0;
    uint16_t rc = codec_.Decompress(buf + kFrameHeadSize, head.length, area_ + kFrameHeadSize,
                                    kMaxQueuedPayload, &expanded);
    if (rc != kWmcOk) return total;  // damaged stream: dropped without a message
    std::memcpy(area_, buf, kFrameHeadSize);
    *frame = area_;
    *payloadLen = expanded;
    return total;
  }
  if (head.length > kMaxQueuedPayload) {
    WriteLog(3, "帧长度超出范围,丢弃");
    return total;
  }
  *frame = buf;
  *payloadLen = head.length;
  return total;
}
