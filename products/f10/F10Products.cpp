// Constructors of the four F10 products: each picks its variant row.
#include "products/f10/F10Products.h"

CF10Product::CF10Product() : CF10FamilyProduct(F10Variant(1)) {}
CNeeqF10Product::CNeeqF10Product() : CF10FamilyProduct(F10Variant(18)) {}
CHk2ShF10Product::CHk2ShF10Product() : CF10FamilyProduct(F10Variant(21)) {}
COptionF10Product::COptionF10Product() : CF10FamilyProduct(F10Variant(15)) {}
