// CInfo3_IndexProduct: the market news index "tnzx40".
#include "products/info3/Info3IndexProduct.h"

#include "products/info2/NewsStore.h"
#include "utilib/MFile.h"

namespace {

constexpr uint8_t kMarketNewsType = 5;

TProductSpec MakeSpec() {
  TProductSpec spec;
  spec.productNo = 3;
  spec.secondInstallNo = 3;
  spec.dirKeys = {{"shpath", "sysdata/tnzx/"}, {"szpath", "sysdata/tnzx/"}};
  spec.policy = TIndexPolicy{1, 0, 0, 10, 0, 10};
  return spec;
}

}  // namespace

CInfo3_IndexProduct::CInfo3_IndexProduct() : CProductBase(MakeSpec()) {}

void CInfo3_IndexProduct::ProcessItem(const uint8_t* item, size_t length) {
  // 23-byte records are accepted and have nothing to do; other short ones
  // are not records of this product.
  TItemHead head;
  if (!ParseItemHead(EItemHead::kStandard, item, length, &head)) return;
  try {
    DoInfo3(head);
  } catch (...) {
    ReportError("DoInfo3, mDBHead Copy to mIndex catch error! ", -500);
  }
}

int CInfo3_IndexProduct::DoInfo3(const TItemHead& head) {
  const std::string prefix = head.RawTitle.substr(0, 2);
  TIndexItem item = MakeNewsItem(kMarketNewsType, 0, head.Date2, head.Time2,
                                 PrefixedTitle(head.RawTitle), PrefixedSerial(prefix, head.SerialId));
  return StoreMarketNewsItem(*this, mIndex, mPolicy, head.StockCode, "tnzx40", item, head.Data,
                             head.DataLength);
}
