// The start table over the 24 products and the receive module.
#include "app/AllProducts.h"

#include <string>

#include "app/ServerList.h"
#include "download/DataRecvModule.h"

// The pointers refer to members of this object, so the list is valid only while the object lives.
std::vector<CProductBase*> CAllProducts::InConstructionOrder() {
  return {&f10,        &f10Express, &info1,      &info2,      &info3Index,  &info3Menu,
          &info3Stock, &notice,     &reportForms, &zixun,     &zixunMenu,   &hk2shInfo4,
          &info4,      &info5,      &optionF10,  &optionInfo1, &optionInfo2, &neeqF10,
          &neeqInfo1,  &neeqInfo2,  &hk2shF10,   &hk2shInfo1, &hk2shInfo2,  &etcFile};
}

CAllProducts::~CAllProducts() {
  for (CProductBase* product : InConstructionOrder()) product->Stop();
}

TSystemParts BuildSystemParts(CDataRecvModule* module, const std::vector<CProductBase*>& products) {
  TSystemParts parts;
  parts.loadServerList = LoadServerList;
  if (module != nullptr) {
    // The lambdas hold the raw pointer, so the module must outlive the table. With a null module
    // neither function is set here.
    parts.startModule = [module] { return module->StartModule(); };
    parts.stopModule = [module] { return module->StopModule(); };
  }
  // The outer loop fixes the order: 10 is listed before 9 although the zixun product comes first
  // in products. A number with no matching product is skipped, and a product whose number is not
  // in the table is left out.
  for (int number : kProductStartOrder) {
    for (CProductBase* product : products) {
      if (product->ProductNo() != number) continue;
      parts.products.push_back({"product " + std::to_string(number),
                                [product] { return product->Start(); },
                                [product] { return product->Stop(); }});
    }
  }
  return parts;
}
