// The Info4 and Info5 products, each the Info4 family design with its own
// variant row: CInfo4Product (14), CHk2ShInfo4Product (24), CInfo5Product (12).
#ifndef PRODUCTS_INFO4_INFO4PRODUCTS_H
#define PRODUCTS_INFO4_INFO4PRODUCTS_H

#include "products/info4/Info4FamilyProduct.h"

class CInfo4Product : public CInfo4FamilyProduct {
 public:
  CInfo4Product();
};

class CHk2ShInfo4Product : public CInfo4FamilyProduct {
 public:
  CHk2ShInfo4Product();
};

class CInfo5Product : public CInfo4FamilyProduct {
 public:
  CInfo5Product();
};

#endif  // PRODUCTS_INFO4_INFO4PRODUCTS_H
