// Builders of the bytes a hostile information server sends: garbage without
// a frame start, frame headers whose length field lies, and product-data
// frames with any product number, frame number, frame count and serial. The
// results are raw wire bytes for CInfoServer::InjectBeforeRecord.
//
// Thread safety: pure functions.
#ifndef DOWNLOAD_HOSTILEFRAMES_H
#define DOWNLOAD_HOSTILEFRAMES_H

#include <cstdint>
#include <vector>

#include "transport/Frame.h"

// n bytes of noise that hold no frame start byte ('$').
std::vector<uint8_t> HostileGarbage(size_t n, uint32_t seed);
// A frame: header (type, subtype, frame count and number, serial) and payload;
// the header's length field says `declaredLength` when not negative, else the
// payload's size. Only the payload given is sent.
std::vector<uint8_t> HostileFrame(uint8_t type, uint8_t subtype, uint16_t frameCount, uint16_t frameNo,
                                  uint32_t serial, const std::vector<uint8_t>& payload,
                                  int declaredLength = -1);
// A product-data frame 1 of a record with data (record prefix, stored as is,
// then `data`).
std::vector<uint8_t> HostileRecordFrame(uint8_t product, uint16_t frameCount, uint16_t frameNo,
                                        uint32_t serial, const std::vector<uint8_t>& data);

#endif  // DOWNLOAD_HOSTILEFRAMES_H
