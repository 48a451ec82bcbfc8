// The four Info1 products, each the Info1 family design with its own variant
// row: CInfo1Product (6: Shanghai and Shenzhen), CNeeqInfo1Product (20: NEEQ),
// CHk2ShInfo1Product (23: Hong Kong), COptionInfo1Product (17: options).
#ifndef PRODUCTS_INFO1_INFO1PRODUCTS_H
#define PRODUCTS_INFO1_INFO1PRODUCTS_H

#include "products/info1/Info1FamilyProduct.h"

class CInfo1Product : public CInfo1FamilyProduct {
 public:
  CInfo1Product();
};

class CNeeqInfo1Product : public CInfo1FamilyProduct {
 public:
  CNeeqInfo1Product();
};

class CHk2ShInfo1Product : public CInfo1FamilyProduct {
 public:
  CHk2ShInfo1Product();
};

class COptionInfo1Product : public CInfo1FamilyProduct {
 public:
  COptionInfo1Product();
};

#endif  // PRODUCTS_INFO1_INFO1PRODUCTS_H
