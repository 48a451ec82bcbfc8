// The Info2 variant table.
#include "products/info2/Info2Variants.h"

// Holds the settings that make one family class behave as four products. Each function builds its
// table on the first call and returns the same object afterwards; the static lifetime matters
// because CInfo2Family stores a reference, not a copy.
const TInfo2Variant& Info2Variant() {
  static const TInfo2Variant v{7,
                               EItemHead::kExtended,
                               21,
                               {{"shpath", "sysdata/%s/shase/info2/"},
                                {"szpath", "sysdata/%s/sznse/info2/"}},
                               {{'0', kDirSh, 1}, {'1', kDirSz, 2}},
                               ECodeTrim::kBothEnds,
                               7,
                               6,
                               true};
  return v;
}

const TInfo2Variant& NeeqInfo2Variant() {
  // The empty market list accepts any market character and files everything in the single
  // directory with market 0.
  static const TInfo2Variant v{19,    EItemHead::kStandard, 21, {{"shpath", "sysdata/%s/neeq/info2/"}},
                               {},    ECodeTrim::kNone,     7,  6,
                               false};
  return v;
}

const TInfo2Variant& Hk2ShInfo2Variant() {
  // Also without a market list, but trailing blanks are cut, so "00700 " becomes "00700".
  static const TInfo2Variant v{22,    EItemHead::kStandard, 21, {{"shpath", "sysdata/%s/hkse/info2/"}},
                               {},    ECodeTrim::kTrailing, 7,  6,
                               false};
  return v;
}

const TInfo2Variant& OptionInfo2Variant() {
  // The limit of 32 admits codes of up to 31 characters. Market '6' leads to the third directory
  // and is stored as 4.
  static const TInfo2Variant v{16,
                               EItemHead::kLongCode,
                               45,
                               {{"shpath", "sysdata/%s/shopt/info2/"},
                                {"szpath", "sysdata/%s/szopt/info2/"},
                                {"cfpath", "sysdata/%s/cffopt/info2/"}},
                               {{'0', kDirSh, 1}, {'1', kDirSz, 2}, {'6', kDirCf, 4}},
                               ECodeTrim::kTrailing,
                               32,
                               5,
                               false};
  return v;
}
