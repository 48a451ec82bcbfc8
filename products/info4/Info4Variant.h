// What tells the Info4 and Info5 products apart (14, 24, 12): directory
// defaults, second-installation section, market rule, delete handling and
// the fixed column files chosen by TitleId. One table holds the three rows;
// Info4FamilyProduct reads it.
//
// Thread safety: constant data (no dynamic initialisation).
#ifndef PRODUCTS_INFO4_INFO4VARIANT_H
#define PRODUCTS_INFO4_INFO4VARIANT_H

#include <cstddef>
#include <string>

#include "product/ProductBase.h"

// One column: the TitleId text that selects it and the base name of its
// files ("<base>.txt" text, "<dir><base>.idx" index in the "sh" directory).
struct TInfo4Column {
  const char* titleId;
  const char* baseName;
};

struct TInfo4Variant {
  int productNo;
  int secondInstallNo;
  const char* dirDefault;  // "shpath" and "szpath" share it
  bool anyMarket;          // 12: every MarketChar; else '3' only
  bool deletesRid;         // 14: 21-byte items remove ".rid" records
  TInfo4Column columns[12];
  size_t columnCount;
};

// The column of a TitleId text, or nullptr when the table has none.
const TInfo4Column* FindInfo4Column(const TInfo4Variant& variant, const std::string& titleId);

// The row of productNo (12, 14 or 24); any other number gives row 14.
const TInfo4Variant& Info4Variant(int productNo);

// The framework settings of a row: policy kind 9 with 1000 entries kept.
TProductSpec Info4Spec(const TInfo4Variant& variant);

#endif  // PRODUCTS_INFO4_INFO4VARIANT_H
