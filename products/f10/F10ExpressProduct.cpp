// The express product's gate hooks; storing is the F10 family's.
#include "products/f10/F10ExpressProduct.h"

CF10_ExpressProduct::CF10_ExpressProduct() : CF10FamilyProduct(F10Variant(5)) {}

void CF10_ExpressProduct::OnPackageLoaded() { SetExpressIdle(false); }

void CF10_ExpressProduct::OnIdle() { SetExpressIdle(true); }
