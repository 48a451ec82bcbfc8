// CInfo3_StockProduct (product 2): per-stock company files of the Info3
// family, a ".F10" index with one slot per title number and its ".txt" text,
// in the Shanghai F10 directory; an 8-byte record deletes a stock's pair.
// Directory settings come from section "PRODUCT1" (shared with the F10
// product), the download position is kept under product 2.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_INFO3_INFO3STOCKPRODUCT_H
#define PRODUCTS_INFO3_INFO3STOCKPRODUCT_H

#include "product/Package.h"
#include "product/ProductBase.h"

class CInfo3_StockProduct : public CProductBase {
 public:
  CInfo3_StockProduct();

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  int DoF10(const TItemHead& head);
  void DeleteStock(const std::string& code);
};

#endif  // PRODUCTS_INFO3_INFO3STOCKPRODUCT_H
