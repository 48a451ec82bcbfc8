// The 24 product processors as one object, in their construction order: the
// entry point holds one static CAllProducts right after the receive module,
// so the products are created after the module and destroyed, in reverse
// order, before it. BuildSystemParts turns the module and the products into
// the start table that StartSystem and StopSystem run over.
//
// Thread safety: built and wired on the main thread before anything starts.
#ifndef APP_ALLPRODUCTS_H
#define APP_ALLPRODUCTS_H

#include <array>
#include <vector>

#include "app/System.h"
#include "products/etcfile/EtcFileProduct.h"
#include "products/f10/F10ExpressProduct.h"
#include "products/f10/F10Products.h"
#include "products/info1/Info1Products.h"
#include "products/info2/Info2Products.h"
#include "products/info3/Info3IndexProduct.h"
#include "products/info3/Info3MenuProduct.h"
#include "products/info3/Info3StockProduct.h"
#include "products/info4/Info4Products.h"
#include "products/notice/NoticeProduct.h"
#include "products/reportforms/ReportFormsProduct.h"
#include "products/zixun/ZixunMenuProduct.h"
#include "products/zixun/ZixunProduct.h"

class CDataRecvModule;

// Product numbers in the order the processors are constructed, and in the
// order they are started (and stopped, after the receive module). The two
// differ in one place: the zixun news product (9) is built before the zixun
// menu product (10) but started after it.
constexpr std::array<int, 24> kProductConstructionOrder = {
    1, 5, 6, 7, 3, 4, 2, 8, 11, 9, 10, 24, 14, 12, 15, 17, 16, 18, 20, 19, 21, 23, 22, 13};
constexpr std::array<int, 24> kProductStartOrder = {
    1, 5, 6, 7, 3, 4, 2, 8, 11, 10, 9, 24, 14, 12, 15, 17, 16, 18, 20, 19, 21, 23, 22, 13};

struct CAllProducts {
  CAllProducts() = default;
  // Stops every worker before any product is destroyed: a worker still
  // running could otherwise call into a product whose derived part is gone.
  ~CAllProducts();
  CAllProducts(const CAllProducts&) = delete;
  CAllProducts& operator=(const CAllProducts&) = delete;

  // Declaration order is construction order.
  CF10Product f10;
  CF10_ExpressProduct f10Express;
  CInfo1Product info1;
  CInfo2Product info2;
  CInfo3_IndexProduct info3Index;
  CInfo3_MenuProduct info3Menu;
  CInfo3_StockProduct info3Stock;
  CNoticeProduct notice;
  CReportFormsProduct reportForms;
  CZixunProduct zixun;
  CZixun_MenuProduct zixunMenu;
  CHk2ShInfo4Product hk2shInfo4;
  CInfo4Product info4;
  CInfo5Product info5;
  COptionF10Product optionF10;
  COptionInfo1Product optionInfo1;
  COptionInfo2Product optionInfo2;
  CNeeqF10Product neeqF10;
  CNeeqInfo1Product neeqInfo1;
  CNeeqInfo2Product neeqInfo2;
  CHk2ShF10Product hk2shF10;
  CHk2ShInfo1Product hk2shInfo1;
  CHk2ShInfo2Product hk2shInfo2;
  CEtcFileProduct etcFile;

  // Every product, in declaration (construction) order.
  std::vector<CProductBase*> InConstructionOrder();
};

// The start table: LoadServerList, the module's start and stop (when module is not null),
// then the products in kProductStartOrder.
TSystemParts BuildSystemParts(CDataRecvModule* module, const std::vector<CProductBase*>& products);

#endif  // APP_ALLPRODUCTS_H
