// The four F10 products, each the F10 family design with its own variant row:
// CF10Product (1: Shanghai, Shenzhen, "cnfol"), CNeeqF10Product (18: NEEQ),
// CHk2ShF10Product (21: Hong Kong), COptionF10Product (15: options). All four
// hold back before each item while the express product is busy.
#ifndef PRODUCTS_F10_F10PRODUCTS_H
#define PRODUCTS_F10_F10PRODUCTS_H

#include "products/f10/F10FamilyProduct.h"

class CF10Product : public CF10FamilyProduct {
 public:
  CF10Product();
};

class CNeeqF10Product : public CF10FamilyProduct {
 public:
  CNeeqF10Product();
};

class CHk2ShF10Product : public CF10FamilyProduct {
 public:
  CHk2ShF10Product();
};

class COptionF10Product : public CF10FamilyProduct {
 public:
  COptionF10Product();
};

#endif  // PRODUCTS_F10_F10PRODUCTS_H
