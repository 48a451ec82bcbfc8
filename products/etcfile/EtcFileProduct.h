// CEtcFileProduct (product 13): delivers single configuration and data files
// of the terminal installation. Each package holds one file item (name,
// directory relative to the terminal's main directory, content); the content
// replaces the file at its target, with a few fixed redirections by file
// name and a path rewrite for the news menu "zxmenu.ini". The file name must
// be a single safe component; the directory may climb out of the main
// directory ("../../syscfg/cfg/"), as the terminal's layout requires.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_ETCFILE_ETCFILEPRODUCT_H
#define PRODUCTS_ETCFILE_ETCFILEPRODUCT_H

#include <cstddef>
#include <cstdint>

#include "product/ProductBase.h"
#include "utilib/MString.h"

class CEtcFileProduct : public CProductBase {
 public:
  CEtcFileProduct();

  // 0 written, -1 item of 12 bytes or fewer, -701 refused or not opened,
  // -702 write failed (both logged).
  int DoEtcFile(const uint8_t* item, size_t length);

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  int Deliver(const char* path, const void* data, size_t length);

  // "mlpath" of "././dvf10.ini" exactly as read: no '/' added, empty stays
  // empty.
  MString mBaseDir;
};

#endif  // PRODUCTS_ETCFILE_ETCFILEPRODUCT_H
