// Hostile wire bytes for tests (HostileFrames.h).
#include "download/HostileFrames.h"

#include <cstring>

std::vector<uint8_t> HostileGarbage(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  // Unsigned arithmetic wraps, so the same seed always gives the same bytes and a test run can be
  // repeated.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
    // A frame start byte is replaced by its neighbour value, so a reader that syncs on kFrameStart
    // passes over the whole block without finding a header.
    if (b == kFrameStart) b = 0x25;
  }
  return out;
}

std::vector<uint8_t> HostileFrame(uint8_t type, uint8_t subtype, uint16_t frameCount, uint16_t frameNo,
                                  uint32_t serial, const std::vector<uint8_t>& payload,
                                  int declaredLength) {
  TFrameHead head;
  std::memset(&head, 0, sizeof head);
  head.start = kFrameStart;
  head.type = type;
  head.subtype = subtype;
  head.frameCount = frameCount;
  head.frameNo = frameNo;
  // The field holds 16 bits: a larger value is cut, so 65536 would be sent as 0. The payload
  // appended below keeps its real size whatever is declared here.
  head.length = uint16_t(declaredLength >= 0 ? declaredLength : int(payload.size()));
  head.serial = serial;
  std::vector<uint8_t> out(sizeof head);
  std::memcpy(out.data(), &head, sizeof head);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> HostileRecordFrame(uint8_t product, uint16_t frameCount, uint16_t frameNo,
                                        uint32_t serial, const std::vector<uint8_t>& data) {
  TRecordPrefix prefix;
  std::memset(&prefix, 0, sizeof prefix);
  prefix.hasData = 1;
  prefix.storage = kStoredAsIs;
  std::vector<uint8_t> payload(sizeof prefix);
  std::memcpy(payload.data(), &prefix, sizeof prefix);
  // The data follows the prefix in one payload, so the length in the header covers both.
  payload.insert(payload.end(), data.begin(), data.end());
  return HostileFrame(kTypeProductData, product, frameCount, frameNo, serial, payload);
}
