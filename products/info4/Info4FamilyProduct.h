// CInfo4FamilyProduct: the one processor design of the Info4 and Info5
// products. Each full item is appended, in date order, to one of a fixed set
// of market-wide column files chosen by its TitleId, in the "sh" directory;
// the security code goes to the store but into no file name. Product 14 also
// takes 21-byte delete items for the ".rid" lists. The variant row
// (Info4Variant.h) says what differs.
//
// Thread safety: used by its own worker thread only (see CProductBase).
#ifndef PRODUCTS_INFO4_INFO4FAMILYPRODUCT_H
#define PRODUCTS_INFO4_INFO4FAMILYPRODUCT_H

#include "product/ProductBase.h"
#include "products/info4/Info4Variant.h"

class CInfo4FamilyProduct : public CProductBase {
 public:
  explicit CInfo4FamilyProduct(const TInfo4Variant& variant);

  int DoInfo1(const TItemHead& head);         // 0, or the negative code logged
  int DoDeleteFile(const TDeleteItem& item);  // 0, or the negative code logged

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  const TInfo4Variant& variant_;
};

#endif  // PRODUCTS_INFO4_INFO4FAMILYPRODUCT_H
