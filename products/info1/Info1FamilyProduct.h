// CInfo1FamilyProduct: the one processor design of the Info1 products. A full
// item becomes one text in the security's "<code>.cnt", listed in date order
// in "<code>.hid"; a delete item (its exact length) removes the record with
// its serial from the security's "<code>.rid" list. The variant row
// (Info1Variant.h) says what differs.
//
// Thread safety: used by its own worker thread only (see CProductBase).
#ifndef PRODUCTS_INFO1_INFO1FAMILYPRODUCT_H
#define PRODUCTS_INFO1_INFO1FAMILYPRODUCT_H

#include "product/ProductBase.h"
#include "products/info1/Info1Variant.h"

class CInfo1FamilyProduct : public CProductBase {
 public:
  explicit CInfo1FamilyProduct(const TInfo1Variant& variant);

  int DoInfo1(const TItemHead& head);         // 0, or the negative code logged
  int DoDeleteFile(const TDeleteItem& item);  // 0, or the negative code logged

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  const TInfo1Variant& variant_;
};

#endif  // PRODUCTS_INFO1_INFO1FAMILYPRODUCT_H
