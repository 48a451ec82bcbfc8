// CInfo3_MenuProduct (product 4): keeps each stock's news menu "menu.ini"
// (D + code + "/menu.ini", D the market's directory). A record's content is a
// run of 18-byte menu items; an item whose menu number is listed with another
// date gets the new date, and the stock's numbered ".idx"/".txt" pair of that
// number is deleted; an unknown number is appended. Each stock's menu is read
// once and written back once per run of its items.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_INFO3_INFO3MENUPRODUCT_H
#define PRODUCTS_INFO3_INFO3MENUPRODUCT_H

#include <string>
#include <vector>

#include "product/Package.h"
#include "product/ProductBase.h"
#include "products/info3/MenuFile.h"

class CInfo3_MenuProduct : public CProductBase {
 public:
  CInfo3_MenuProduct();

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  // The stock whose menu is in hand.
  struct TMenuState {
    bool any = false;      // a stock has been seen
    bool usable = false;   // its menu file was opened and read
    char market = 0;
    std::string code;
    std::string dir;       // D + code + "/"
    std::vector<TMenuEntry> entries;
  };

  void DoInfo3_Menu(const TItemHead& head);
  void OpenStock(TMenuState& s, char market, const std::string& code);
  void ApplyItem(TMenuState& s, int number, const std::string& date);
  void FlushStock(TMenuState& s);
};

#endif  // PRODUCTS_INFO3_INFO3MENUPRODUCT_H
