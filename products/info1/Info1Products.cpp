// Constructors of the four Info1 products: each picks its variant row.
#include "products/info1/Info1Products.h"

CInfo1Product::CInfo1Product() : CInfo1FamilyProduct(Info1Variant(6)) {}
CNeeqInfo1Product::CNeeqInfo1Product() : CInfo1FamilyProduct(Info1Variant(20)) {}
CHk2ShInfo1Product::CHk2ShInfo1Product() : CInfo1FamilyProduct(Info1Variant(23)) {}
COptionInfo1Product::COptionInfo1Product() : CInfo1FamilyProduct(Info1Variant(17)) {}
