// The table of Info1 variants: product 6 (Shanghai and Shenzhen, extended
// head with class code), 20 (NEEQ), 23 (Hong Kong) and 17 (options,
// 30-character codes and 45-byte delete items).
#include "products/info1/Info1Variant.h"

namespace {

constexpr TInfo1Variant kVariants[] = {
    {6, EItemHead::kExtended, 21,
     {{"shpath", "sysdata/%s/shase/info1/"}, {"szpath", "sysdata/%s/sznse/info1/"}}, 2,
     false, {{'0', 1, kDirSh}, {'1', 2, kDirSz}}, 2,
     false, true},
    {20, EItemHead::kStandard, 21,
     {{"shpath", "sysdata/%s/neeq/info1/"}}, 1,
     true, {{0, 1, kDirSh}}, 1,
     false, false},
    {23, EItemHead::kStandard, 21,
     {{"shpath", "sysdata/%s/hkse/info1/"}}, 1,
     true, {{0, 8, kDirSh}}, 1,
     true, false},
    {17, EItemHead::kLongCode, 45,
     {{"shpath", "sysdata/%s/shopt/info1/"},
      {"szpath", "sysdata/%s/szopt/info1/"},
      {"cfpath", "sysdata/%s/cffopt/info1/"}}, 3,
     false, {{'0', 1, kDirSh}, {'1', 2, kDirSz}, {'6', 1, kDirCf}}, 3,
     true, false},
};

}  // namespace

const TInfo1Market* FindInfo1Market(const TInfo1Variant& variant, char marketChar) {
  if (variant.anyMarket) return &variant.markets[0];
  for (size_t i = 0; i < variant.marketCount; ++i)
    if (variant.markets[i].marketChar == marketChar) return &variant.markets[i];
  return nullptr;
}

const TInfo1Variant& Info1Variant(int productNo) {
  for (const TInfo1Variant& v : kVariants)
    if (v.productNo == productNo) return v;
  return kVariants[0];
}

TProductSpec Info1Spec(const TInfo1Variant& variant) {
  TProductSpec spec;
  spec.productNo = variant.productNo;
  spec.settingsNo = variant.productNo;
  spec.secondInstallNo = 6;  // shared by the Info1 family; nothing is stored there
  spec.defaultTitle = "kfinfo";
  spec.dirKeys.assign(variant.dirKeys, variant.dirKeys + variant.dirKeyCount);
  spec.policy = TIndexPolicy{5, 0, 1000, 0, 1000, 0};
  return spec;
}
