// The on-disk layout of the terminal's index files: a 16-byte header followed
// by 256-byte entries, little-endian and packed. Every offset and size is
// written here once and pinned by static_assert; the index store, the
// ".rid" delete lists and the inspection tool read and write only through
// these records.
#ifndef PRODUCT_INDEXFORMAT_H
#define PRODUCT_INDEXFORMAT_H

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the index format is little-endian and read by plain copies");

#pragma pack(push, 1)
struct TIndexHead {
  char signature[8];   // "TESSARON", no terminator
  uint8_t formatA;     // always 1
  uint8_t formatB;     // always 1
  uint16_t slotCount;  // number of entry slots in use
  uint8_t reserved[4];
};

struct TIndexItem {
  uint8_t reserved0;
  uint8_t Type;         // kind of item, set by the product
  uint8_t Market;       // 1 Shanghai, 2 Shenzhen, other small numbers per product
  uint32_t Date;        // YYYYMMDD
  uint32_t Time;        // HHMMSS
  char Title[64];       // NUL-terminated; Title[63] is always 0
  char FileName[80];    // text file name without directory, <= 79 characters
  int32_t Offset;       // byte offset of the text in that file
  int32_t DataLen;      // length of the text; 0 marks an empty slot
  uint8_t ProductArea[53];  // offsets 163..215, used by some products
  uint32_t SerialId;    // key: an item with the same key replaces the earlier one
  int64_t Extra;        // set by some products (class code)
  uint8_t reserved1[28];
};

// Retention settings a product hands to the store with every Attach.
struct TIndexPolicy {
  uint16_t kind;            // 6 per-market purge, 7 per-directory purge, else none
  uint16_t compactPercent;  // slot mode: compact below this live percentage; 0 never
  uint16_t specialCount;    // entry limit of the two market-index codes; 0 none
  uint16_t specialDays;     // age limit of those, and day limit of the first purge
  uint16_t keepCount;       // entry limit of every other index; 0 none
  uint16_t keepDays;        // age limit of every other index, second purge's limit
};
#pragma pack(pop)

constexpr size_t kIndexHeadSize = 16;
constexpr size_t kIndexItemSize = 256;
constexpr uint16_t kIndexMaxEntries = 20000;

static_assert(sizeof(TIndexHead) == 16);
static_assert(offsetof(TIndexHead, slotCount) == 10);
static_assert(sizeof(TIndexItem) == 256);
static_assert(offsetof(TIndexItem, Type) == 1);
static_assert(offsetof(TIndexItem, Market) == 2);
static_assert(offsetof(TIndexItem, Date) == 3);
static_assert(offsetof(TIndexItem, Time) == 7);
static_assert(offsetof(TIndexItem, Title) == 11);
static_assert(offsetof(TIndexItem, FileName) == 75);
static_assert(offsetof(TIndexItem, Offset) == 155);
static_assert(offsetof(TIndexItem, DataLen) == 159);
static_assert(offsetof(TIndexItem, ProductArea) == 163);
static_assert(offsetof(TIndexItem, SerialId) == 216);
static_assert(offsetof(TIndexItem, Extra) == 220);
static_assert(offsetof(TIndexItem, reserved1) == 228);
static_assert(sizeof(TIndexPolicy) == 12);

#endif  // PRODUCT_INDEXFORMAT_H
