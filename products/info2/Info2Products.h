// The four Info2 products as the process holds them: thin classes over
// CInfo2Family, each choosing its variant, constructible without arguments.
//
// Thread safety: as CInfo2Family.
#ifndef PRODUCTS_INFO2_INFO2PRODUCTS_H
#define PRODUCTS_INFO2_INFO2PRODUCTS_H

#include "products/info2/Info2Family.h"

// Product 7: Shanghai and Shenzhen stock news, announcements, special news.
class CInfo2Product : public CInfo2Family {
 public:
  CInfo2Product();
};

// Product 19: NEEQ stock news.
class CNeeqInfo2Product : public CInfo2Family {
 public:
  CNeeqInfo2Product();
};

// Product 22: news of Hong Kong stocks traded through the Shanghai link.
class CHk2ShInfo2Product : public CInfo2Family {
 public:
  CHk2ShInfo2Product();
};

// Product 16: news of options on three exchanges (30-character contract codes).
class COptionInfo2Product : public CInfo2Family {
 public:
  COptionInfo2Product();
};

#endif  // PRODUCTS_INFO2_INFO2PRODUCTS_H
