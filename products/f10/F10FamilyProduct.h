// CF10FamilyProduct: the one processor design of the F10 products. Each full
// item becomes one fixed slot (its TitleId) in the security's "<code>.f10"
// index, with its text in "<code>.txt", in the directory the item's market
// selects; the express variant writes the same item into the second
// installation too. The variant row (F10Variant.h) says what differs.
//
// Thread safety: used by its own worker thread only (see CProductBase).
#ifndef PRODUCTS_F10_F10FAMILYPRODUCT_H
#define PRODUCTS_F10_F10FAMILYPRODUCT_H

#include <string>

#include "product/ProductBase.h"
#include "products/f10/F10Variant.h"

class CF10FamilyProduct : public CProductBase {
 public:
  explicit CF10FamilyProduct(const TF10Variant& variant);

  // Stores one full item; 0, or the negative code it logged.
  int DoF10(const TItemHead& head);

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  // One target: Attach, WriteNewFile when the index is missing, else
  // WriteFile in slot mode; failures logged; the store reset.
  void StoreAt(const std::string& dir, const std::string& code, int titleId,
               const TIndexItem& entry, const TItemHead& head);

  const TF10Variant& variant_;
};

#endif  // PRODUCTS_F10_F10FAMILYPRODUCT_H
