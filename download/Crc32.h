// CRC-32 of IEEE 802.3 and zlib (reflected polynomial 0xEDB88320, initial
// value all ones, final complement), as the upload buffer carries it.
// Pure function: thread safe.
#ifndef DOWNLOAD_CRC32_H
#define DOWNLOAD_CRC32_H

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* data, size_t length);

#endif  // DOWNLOAD_CRC32_H
