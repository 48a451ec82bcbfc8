// CF10_ExpressProduct (product 5): express F10 texts for Shanghai and
// Shenzhen, stored like product 1's and also into the second installation
// when it is enabled. Its worker drives the express-idle gate: open while it
// finds nothing to do, closed from the moment a package is loaded. It never
// waits on the gate itself.
#ifndef PRODUCTS_F10_F10EXPRESSPRODUCT_H
#define PRODUCTS_F10_F10EXPRESSPRODUCT_H

#include "products/f10/F10FamilyProduct.h"

class CF10_ExpressProduct : public CF10FamilyProduct {
 public:
  CF10_ExpressProduct();

 protected:
  void OnPackageLoaded() override;  // closes the gate before the first item
  void OnIdle() override;           // opens it while there is nothing to do
};

#endif  // PRODUCTS_F10_F10EXPRESSPRODUCT_H
