// CInfo3_IndexProduct (product 3): collects market-wide news into the index
// pair "tnzx40.idx" / "tnzx40.txt" of "../../sysdata/tnzx/" (relative to the
// working directory), in date order, keeping the last 10 days. The key of an
// entry is the title's two-digit prefix followed by the serial number.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_INFO3_INFO3INDEXPRODUCT_H
#define PRODUCTS_INFO3_INFO3INDEXPRODUCT_H

#include "product/Package.h"
#include "product/ProductBase.h"

class CInfo3_IndexProduct : public CProductBase {
 public:
  CInfo3_IndexProduct();

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  int DoInfo3(const TItemHead& head);
};

#endif  // PRODUCTS_INFO3_INFO3INDEXPRODUCT_H
