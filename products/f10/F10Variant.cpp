// The table of F10 variants: product 1 (Shanghai, Shenzhen and "cnfol"),
// 5 (express, Shanghai and Shenzhen, also the second installation), 18
// (NEEQ), 21 (Hong Kong) and 15 (options, 30-character codes).
#include "products/f10/F10Variant.h"

namespace {

// Holds the data that lets one family class serve five products, and turns a row into settings and
// routes. A product's constructor takes its row from F10Variant, F10Spec copies it into the
// settings of the base class, and DoF10 asks FindF10Market for the route of each item. Products
// keep a reference to their row, so the table must outlive them. Each count has to match the
// filled elements of its array, because the rest are only zeros.
constexpr TF10Variant kVariants[] = {
    {1, EItemHead::kStandard, "kfinfo",
     {{"shpath", "sysdata/history/shase/base/%s/"},
      {"szpath", "sysdata/history/sznse/base/%s/"},
      {"cfpath", "sysdata/history/cnfol/base/%s/"}}, 3,
     false, {{'0', 1, kDirSh}, {'1', 2, kDirSz}, {'4', 1, kDirCf}}, 3,
     false, true, false},
    {5, EItemHead::kStandard, "kfinfo",
     {{"shpath", "sysdata/history/shase/base/%s/"},
      {"szpath", "sysdata/history/sznse/base/%s/"}}, 2,
     false, {{'0', 1, kDirSh}, {'1', 2, kDirSz}}, 2,
     false, false, true},
    {18, EItemHead::kStandard, "kfinfo",
     {{"shpath", "sysdata/history/neeq/base/%s/"}}, 1,
     true, {{0, 2, kDirSh}}, 1,
     false, true, false},
    {21, EItemHead::kStandard, "base",
     {{"shpath", "sysdata/history/hkse/base/%s/"}}, 1,
     true, {{0, 8, kDirSh}}, 1,
     true, true, false},
    {15, EItemHead::kLongCode, "kfinfo",
     {{"shpath", "sysdata/history/shopt/base/%s/"},
      {"szpath", "sysdata/history/szopt/base/%s/"},
      {"cfpath", "sysdata/history/cffopt/base/%s/"}}, 3,
     false, {{'0', 1, kDirSh}, {'1', 2, kDirSz}, {'6', 6, kDirCf}}, 3,
     true, true, false},
};

}  // namespace

const TF10Market* FindF10Market(const TF10Variant& variant, char marketChar) {
  // The character is not compared here: 'Z' on row 21 still gives Market 8, and the 0 in that row
  // matches nothing.
  if (variant.anyMarket) return &variant.markets[0];
  for (size_t i = 0; i < variant.marketCount; ++i)
    if (variant.markets[i].marketChar == marketChar) return &variant.markets[i];
  return nullptr;
}

const TF10Variant& F10Variant(int productNo) {
  for (const TF10Variant& v : kVariants)
    if (v.productNo == productNo) return v;
  return kVariants[0];
}

TProductSpec F10Spec(const TF10Variant& variant) {
  TProductSpec spec;
  spec.productNo = variant.productNo;
  spec.settingsNo = variant.productNo;
  spec.secondInstallNo = 1;  // one second-installation section for all F10 products
  spec.defaultTitle = variant.defaultTitle;
  // Only the filled keys are copied, for example two of three for product 5; an unfilled one would
  // hand the base class null pointers.
  spec.dirKeys.assign(variant.dirKeys, variant.dirKeys + variant.dirKeyCount);
  spec.policy = TIndexPolicy{0, 70, 0, 0, 0, 0};
  spec.checkLeadMarker = true;
  spec.waitsForExpressGate = variant.waitsForGate;
  spec.bypassPackageBudget = variant.productNo == 5;  // the gated products wait for it
  spec.singleItem = false;
  return spec;
}
