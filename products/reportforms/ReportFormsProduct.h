// CReportFormsProduct (product 11): every full item is one whole report form
// file. The item's title, right-trimmed and lower-cased, names the file in
// the report forms directory; the data part is its complete content and
// replaces any earlier file of that name. Titles that are not a single safe
// file name are refused, so the server can never write outside the directory.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_REPORTFORMS_REPORTFORMSPRODUCT_H
#define PRODUCTS_REPORTFORMS_REPORTFORMSPRODUCT_H

#include <string>

#include "product/ProductBase.h"

class CReportFormsProduct : public CProductBase {
 public:
  CReportFormsProduct();

  // The file name a title stands for: trailing blanks, CR, LF and tabs
  // removed, ASCII letters lower-cased; leading blanks stay.
  static std::string FileNameOf(const std::string& rawTitle);

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  // 0, -701 (refused name or open failure), -702 (write failure); logged.
  int DoReportForms(const TItemHead& head);
};

#endif  // PRODUCTS_REPORTFORMS_REPORTFORMSPRODUCT_H
