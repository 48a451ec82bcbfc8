// What tells the F10 products apart (1, 18, 21, 15 and the express product
// 5): item head, directory keys and defaults, market routing, code handling
// and whether items also go to the second installation. One table holds the
// five variants; F10FamilyProduct reads it, the named classes only pick a row.
//
// Thread safety: the table is constant data (no dynamic initialisation, so
// static product objects of any translation unit may read it).
#ifndef PRODUCTS_F10_F10VARIANT_H
#define PRODUCTS_F10_F10VARIANT_H

#include <cstddef>
#include <cstdint>

#include "product/Package.h"
#include "product/ProductBase.h"

// One market character and where its items go.
struct TF10Market {
  char marketChar;   // ignored when the variant takes any market
  uint8_t market;    // the entry's Market
  EDirSlot dir;      // primary (and second-installation) directory
};

struct TF10Variant {
  int productNo;
  EItemHead head;
  const char* defaultTitle;        // ComponentMainTitle default
  TDirKey dirKeys[3];              // sh, sz, cf as far as the product has them
  size_t dirKeyCount;
  bool anyMarket;                  // every MarketChar takes markets[0]
  TF10Market markets[3];
  size_t marketCount;
  bool trimCode;                   // TrimRight on the code (21, 15)
  bool waitsForGate;               // held back while product 5 is busy
  bool writesSecondInstall;        // product 5: also the second installation
};

// The route of a market character, or nullptr when the variant refuses it.
const TF10Market* FindF10Market(const TF10Variant& variant, char marketChar);

// The row of productNo (1, 5, 15, 18 or 21); any other number gives row 1.
const TF10Variant& F10Variant(int productNo);

// The framework settings of a variant: "P%d/", section numbers, policy
// kind 0 with compaction at 70 percent, the gate flag.
TProductSpec F10Spec(const TF10Variant& variant);

#endif  // PRODUCTS_F10_F10VARIANT_H
