// CNoticeProduct: market notices ("tnzx32") and per-stock notices (".rid").
#include "products/notice/NoticeProduct.h"

#include <cinttypes>

#include "product/SafeName.h"
#include "products/info2/NewsStore.h"
#include "utilib/MFile.h"

namespace {

// The two indexes differ in the entry type, 5 for market and 3 for stock notices, and share the
// market value 8.
constexpr uint8_t kMarketNoticeType = 5;
constexpr uint8_t kStockNoticeType = 3;
constexpr uint8_t kNoticeMarket = 8;

// The stock notice directory is not among these keys; the constructor builds it from MainPath().
TProductSpec MakeSpec() {
  TProductSpec spec;
  spec.productNo = 8;
  spec.secondInstallNo = 8;
  spec.dirKeys = {{"shpath", "sysdata/tnzx/"}, {"szpath", "sysdata/tnzx/"}};
  spec.policy = TIndexPolicy{7, 0, 0, 1, 0, 1};
  return spec;
}

// Plain comparisons also work for a negative char, which std::isspace does not accept.
bool IsCodeBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end is trimmed first and both loops stop where b meets e, so an all-blank text gives an
// empty string. For " 0700 " b is 1 and e is 5, which leaves "0700".
std::string TrimBothEnds(const std::string& s) {
  size_t b = 0, e = s.size();
  while (e > b && IsCodeBlank(s[e - 1])) --e;
  while (b < e && IsCodeBlank(s[b])) ++b;
  return s.substr(b, e - b);
}

}  // namespace

CNoticeProduct::CNoticeProduct() : CProductBase(MakeSpec()) {
  stockDir_ = MainPath() + "sysdata/tnzx/hkse/info2/";
  CreateDirectories(stockDir_.c_str());
}

void CNoticeProduct::ProcessItem(const uint8_t* item, size_t length) {
  // 23-byte records are accepted and have nothing to do.
  TItemHead head;
  if (!ParseItemHead(EItemHead::kStandard, item, length, &head)) return;
  // Declared outside the try block because the stock step needs it too. If trimming throws, it
  // stays empty and that step is skipped.
  std::string code;
  try {
    code = TrimBothEnds(head.StockCode);
    DoInfo3(head, code);
  } catch (...) {
    ReportError("DoInfo3, mDBHead Copy to mIndex catch error! ", -500);
  }
  // A failed market notice does not keep the stock notice from being written.
  if (code.empty()) return;
  try {
    DoInfo2(head, code);
  } catch (...) {
    ReportError("DoInfo2, mDBHead Copy to mIndex catch error! ", -300);
  }
}

// Uses the second date and time of the head. The key joins TitleId and serial, so serial 7 under
// "01" and "02" gives 17 and 27, two separate entries.
int CNoticeProduct::DoInfo3(const TItemHead& head, const std::string& code) {
  TIndexItem item = MakeNewsItem(kMarketNoticeType, kNoticeMarket, head.Date2, head.Time2,
                                 IndexTitle(head.RawTitle),
                                 PrefixedSerial(head.TitleIdText, head.SerialId));
  return StoreMarketNewsItem(*this, mIndex, mPolicy, code, "tnzx32", item, head.Data,
                             head.DataLength);
}

// Uses the first date and time and the bare serial as key, unlike DoInfo3.
int CNoticeProduct::DoInfo2(const TItemHead& head, const std::string& code) {
  uint32_t serialId = 0;
  if (!ToSerialId(head.SerialId, &serialId)) {
    ReportErrorf(-302, "DoInfo2, SerialId(%" PRId64 ") is error! ", head.SerialId);
    return -302;
  }
  // A code that is not a single file name is refused like an over-long one.
  if (code.size() >= 7 || !IsSafeFileName(code)) {
    // Codes of up to 6 characters pass the length test. The message is shared, so a refused ".."
    // is logged with length(2).
    ReportErrorf(-303, "DoInfo2, mStockCode length(%d) is too large! ", static_cast<int>(code.size()));
    return -303;
  }
  TIndexItem item = MakeNewsItem(kStockNoticeType, kNoticeMarket, head.Date1, head.Time1,
                                 IndexTitle(head.RawTitle), serialId);
  TNewsTarget w;
  w.who = "DoInfo2";
  w.indexPath = stockDir_ + code + ".rid";
  w.textName = code + ".txt";
  w.textPath = stockDir_ + w.textName;
  StoreNewsItem(*this, mIndex, mPolicy, code, w, item, head.Data, head.DataLength);
  return 0;
}
