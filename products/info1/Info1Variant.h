// What tells the Info1 products apart (6, 20, 23, 17): item head and delete
// item length, directory keys and defaults, market routing (the same for full
// and delete items), code handling, and whether the class code is kept. One
// table holds the four rows; Info1FamilyProduct reads it.
//
// Thread safety: constant data (no dynamic initialisation).
#ifndef PRODUCTS_INFO1_INFO1VARIANT_H
#define PRODUCTS_INFO1_INFO1VARIANT_H

#include <cstddef>
#include <cstdint>

#include "product/Package.h"
#include "product/ProductBase.h"

struct TInfo1Market {
  char marketChar;  // ignored when the variant takes any market
  uint8_t market;   // the entry's Market
  EDirSlot dir;     // primary directory
};

struct TInfo1Variant {
  int productNo;
  EItemHead head;
  size_t deleteLength;  // 21, or 45 with a long code
  TDirKey dirKeys[3];
  size_t dirKeyCount;
  bool anyMarket;       // every MarketChar takes markets[0]
  TInfo1Market markets[3];
  size_t marketCount;
  bool trimCode;        // TrimRight on the code of full items (23, 17)
  bool storeClassCode;  // product 6: the class code goes into the entry's extra field
};

const TInfo1Market* FindInfo1Market(const TInfo1Variant& variant, char marketChar);

// The row of productNo (6, 17, 20 or 23); any other number gives row 6.
const TInfo1Variant& Info1Variant(int productNo);

// The framework settings of a row: second-installation section 6, policy
// kind 5 with 1000 entries kept.
TProductSpec Info1Spec(const TInfo1Variant& variant);

#endif  // PRODUCTS_INFO1_INFO1VARIANT_H
