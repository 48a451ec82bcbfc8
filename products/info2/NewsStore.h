// Storing one news item through a product's CIndex, the way every news
// product of the Info2, Info3 and notice families does it: attach the index,
// create it with the item when it is missing, else add the item (ordered,
// slot or append mode), report a failed write in the product error log, and
// detach. Also the builder of a zeroed index entry from head fields.
//
// Thread safety: used only from the owning product's worker thread.
#ifndef PRODUCTS_INFO2_NEWSSTORE_H
#define PRODUCTS_INFO2_NEWSSTORE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "product/IndexFormat.h"

class CIndex;
class CProductBase;

enum class ENewsWriteMode { kOrdered, kSlot, kAppend };

struct TNewsTarget {
  const char* who = "";    // message prefix: "DoInfo2", "DoInfo3", "DoF10"
  std::string indexPath;   // full path of the index file
  std::string textPath;    // full path of the text file
  std::string textName;    // text file name stored in the entry
  int slot = 0;            // 0: by SerialId
  ENewsWriteMode mode = ENewsWriteMode::kOrdered;
  bool textAtStart = false;      // WriteNewFile puts the text at offset 0
  bool reportAllAsNew = false;   // failures of either writer use the WriteNewFile text
};

// Writes the item; a negative store result is reported (code = result) and
// returned.
int StoreNewsItem(CProductBase& product, CIndex& index, const TIndexPolicy& policy,
                  const std::string& stockCode, const TNewsTarget& target, TIndexItem& item,
                  const uint8_t* data, size_t length);

// The market-wide news index pair "../../sysdata/tnzx/<base>.idx" and
// "<base>.txt" (working-directory relative) that the Info3 index product and
// the notice product keep: checks the key and the code with the "DoInfo3"
// messages (-502, -503), creates the directory (-505), then stores the item
// ordered, its first text at the start of a new file. 0 or the negative code.
int StoreMarketNewsItem(CProductBase& product, CIndex& index, const TIndexPolicy& policy,
                        const std::string& stockCode, const char* baseName, TIndexItem& item,
                        const uint8_t* data, size_t length);

// A zeroed entry with the product fields filled in (title cut to 63 bytes).
TIndexItem MakeNewsItem(uint8_t type, uint8_t market, uint32_t date, uint32_t time,
                        const std::string& title, uint32_t serialId, int64_t extra = 0);

// The 32-bit key of a serial field: false when the value is 0, negative or
// beyond 32 bits (such keys would collide or wrap).
bool ToSerialId(int64_t serial, uint32_t* out);

#endif  // PRODUCTS_INFO2_NEWSSTORE_H
