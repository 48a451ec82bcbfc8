// What tells the four Info2 products apart, as data: product number, record
// head, delete-record length, directory keys, market table, code trimming,
// policy kind, and whether the product also keeps the market-wide news
// (announcements, special news, Hong Kong news, market-index texts).
//
// Thread safety: constant tables.
#ifndef PRODUCTS_INFO2_INFO2VARIANTS_H
#define PRODUCTS_INFO2_INFO2VARIANTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "product/Package.h"
#include "product/ProductBase.h"

// One accepted market character: its directory and the entry's Market value.
struct TInfo2Market {
  char marketChar;
  EDirSlot dir;
  uint8_t market;
};

enum class ECodeTrim { kNone, kTrailing, kBothEnds };

struct TInfo2Variant {
  int productNo;
  EItemHead head;             // A: extended; A without class code: standard; B: long-code
  size_t deleteLength;        // 21, or 45 for the long contract codes
  std::vector<TDirKey> dirKeys;
  std::vector<TInfo2Market> markets;  // empty: every character, shpath, Market 0
  ECodeTrim codeTrim;
  size_t codeLimit;           // a code of this length or more is refused
  uint16_t policyKind;        // 6 per-market purge, 5 none
  bool marketNews;            // announcements, special and Hong Kong news, rebuild
};

const TInfo2Variant& Info2Variant();        // product 7
const TInfo2Variant& NeeqInfo2Variant();    // product 19
const TInfo2Variant& Hk2ShInfo2Variant();   // product 22
const TInfo2Variant& OptionInfo2Variant();  // product 16

#endif  // PRODUCTS_INFO2_INFO2VARIANTS_H
