// The table of Info4/Info5 variants: product 14 (Hong Kong, twelve columns
// in two groups, ".rid" removals), 24 (Hong Kong, five columns, no removals)
// and 12 (eight "batszx" columns, any market, removals accepted and ignored).
#include "products/info4/Info4Variant.h"

namespace {

constexpr TInfo4Variant kVariants[] = {
    {14, 14, "sysdata/tnzx/hkse/info5/", false, true,
     {{"01", "0001_1"}, {"02", "0002_1"}, {"03", "0003_1"}, {"04", "0004_1"},
      {"05", "0005_1"}, {"06", "0006_1"}, {"11", "0001_2"}, {"12", "0002_2"},
      {"13", "0003_2"}, {"14", "0004_2"}, {"15", "0005_2"}, {"16", "0006_2"}},
     12},
    {24, 14, "sysdata/tnzx/hkse/info5/", false, false,
     {{"01", "0001"}, {"02", "0002"}, {"03", "0003"}, {"04", "0004"}, {"05", "0005"}},
     5},
    {12, 12, "sysdata/tnzx/bats/info6/", true, false,
     {{"01", "batszx01"}, {"02", "batszx02"}, {"03", "batszx03"}, {"04", "batszx04"},
      {"05", "batszx05"}, {"06", "batszx06"}, {"07", "batszx07"}, {"08", "batszx08"}},
     8},
};

}  // namespace

const TInfo4Column* FindInfo4Column(const TInfo4Variant& variant, const std::string& titleId) {
  for (size_t i = 0; i < variant.columnCount; ++i)
    if (titleId == variant.columns[i].titleId) return &variant.columns[i];
  return nullptr;
}

const TInfo4Variant& Info4Variant(int productNo) {
  for (const TInfo4Variant& v : kVariants)
    if (v.productNo == productNo) return v;
  return kVariants[0];
}

TProductSpec Info4Spec(const TInfo4Variant& variant) {
  TProductSpec spec;
  spec.productNo = variant.productNo;
  spec.settingsNo = variant.productNo;
  spec.secondInstallNo = variant.secondInstallNo;  // read, but nothing is stored there
  spec.defaultTitle = "kfinfo";
  spec.dirKeys = {{"shpath", variant.dirDefault}, {"szpath", variant.dirDefault}};
  spec.policy = TIndexPolicy{9, 0, 1000, 0, 1000, 0};
  return spec;
}
