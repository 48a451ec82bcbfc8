// Constructors of the Info4 and Info5 products: each picks its variant row.
#include "products/info4/Info4Products.h"

CInfo4Product::CInfo4Product() : CInfo4FamilyProduct(Info4Variant(14)) {}
CHk2ShInfo4Product::CHk2ShInfo4Product() : CInfo4FamilyProduct(Info4Variant(24)) {}
CInfo5Product::CInfo5Product() : CInfo4FamilyProduct(Info4Variant(12)) {}
