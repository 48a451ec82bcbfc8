// CZixun_MenuProduct (product 10): keeps the news column menu "zxmenu.ini"
// of the menu directory. Each content record is a list of 18-byte column
// items (number, name); a new column is added to the menu, and a column
// whose name changed gets the new name and loses its old index and text
// files, so that it starts afresh. The lead marker is not checked.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_ZIXUN_ZIXUNMENUPRODUCT_H
#define PRODUCTS_ZIXUN_ZIXUNMENUPRODUCT_H

#include <string>

#include "product/ProductBase.h"

class CZixun_MenuProduct : public CProductBase {
 public:
  CZixun_MenuProduct();

  const std::string& MenuDir() const { return PrimaryDir(kDirSh); }

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  // 0, -1 directory, -2 open, -4 write (logged).
  int DoZixun_Menu(const uint8_t* content, size_t length);
};

#endif  // PRODUCTS_ZIXUN_ZIXUNMENUPRODUCT_H
