// The steps the Info1 and Info4 families share: the index entry of one full
// item (dates from Date1/Time1, title, declared length, key) with its key
// check, and the ordered store step (slot 0: entries found by SerialId and
// kept in date order), which logs its failures in the product error log with
// the "DoInfo1" texts.
//
// Thread safety: called from the owning product's worker thread only.
#ifndef PRODUCTS_INFO1_INFOSTORE_H
#define PRODUCTS_INFO1_INFOSTORE_H

#include <cstdint>
#include <string>

#include "product/Index.h"
#include "product/Package.h"
#include "product/ProductBase.h"

// Fills *entry (zeroed first) from the head: Type, Market, Date1, Time1, the
// 63-character trimmed title, DataLen, SerialId and, when given, the class
// code as the extra field. FileName and Offset are left to the store.
void BuildInfoEntry(const TItemHead& head, uint8_t type, uint8_t market, bool storeClassCode,
                    TIndexItem* entry);

// True when the head's SerialId can be an index key (1 .. 4294967295).
bool IsValidInfoSerial(const TItemHead& head);
// The SerialId as the "%d" of the key error (clamped to int).
int InfoSerialForLog(const TItemHead& head);

// Attach, then WriteNewFile when the index file is missing or WriteFile
// (ordered) when present, slot 0; a negative result is logged as
// "DoInfo1, WriteNewFile(...)" / "DoInfo1, WriteFile(...)" with that result
// as code; Reset in every case. Returns the store's result.
int StoreInfoText(CProductBase& product, CIndex& index, const TIndexPolicy& policy,
                  const std::string& indexPath, const std::string& textPath,
                  const std::string& textName, const std::string& code, TIndexItem entry,
                  const TItemHead& head);

// Logs the WriteNewFile failure of an item that cannot be stored at all
// (result r), in the same words as StoreInfoText.
void ReportInfoNewFileFailure(CProductBase& product, const std::string& textPath,
                              const TItemHead& head, int r);

#endif  // PRODUCTS_INFO1_INFOSTORE_H
