// Constructors of the four Info2 products.
#include "products/info2/Info2Products.h"

// Binds each product to its variant; all further behaviour comes from CInfo2Family, which keeps a
// reference to it.
CInfo2Product::CInfo2Product() : CInfo2Family(Info2Variant()) {}
CNeeqInfo2Product::CNeeqInfo2Product() : CInfo2Family(NeeqInfo2Variant()) {}
CHk2ShInfo2Product::CHk2ShInfo2Product() : CInfo2Family(Hk2ShInfo2Variant()) {}
COptionInfo2Product::COptionInfo2Product() : CInfo2Family(OptionInfo2Variant()) {}
