// CNoticeProduct (product 8): keeps the current day's notices. Every notice
// goes into the market notice index "tnzx32.idx" / "tnzx32.txt" of
// "../../sysdata/tnzx/" (relative to the working directory); a notice that
// names a stock also goes into that stock's ".rid" index in the stock notice
// directory (main + "sysdata/tnzx/hkse/info2/"). The one-day retention policy
// drops older entries at each write and, once a day per directory, removes
// "sysblk.ini" and date-named leftovers.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_NOTICE_NOTICEPRODUCT_H
#define PRODUCTS_NOTICE_NOTICEPRODUCT_H

#include <string>

#include "product/Package.h"
#include "product/ProductBase.h"

class CNoticeProduct : public CProductBase {
 public:
  CNoticeProduct();
  const std::string& StockNoticeDir() const { return stockDir_; }

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  int DoInfo3(const TItemHead& head, const std::string& code);  // market notice
  int DoInfo2(const TItemHead& head, const std::string& code);  // stock notice

  std::string stockDir_;
};

#endif  // PRODUCTS_NOTICE_NOTICEPRODUCT_H
