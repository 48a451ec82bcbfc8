// DoInfo1, DoDeleteFile and the item dispatch of the Info1 family. Items of
// the delete length are delete items and nothing else; full items need the
// whole head. A code that cannot be one file-name component is refused with
// the market error of its item kind, so nothing is written outside the
// product's directories.
#include "products/info1/Info1FamilyProduct.h"

#include "product/SafeName.h"
#include "products/info1/InfoStore.h"
#include "products/info1/RidList.h"

namespace {

constexpr size_t kCodeLimit = 10;
constexpr size_t kLongCodeLimit = 30;

int MarketValue(char c) { return static_cast<unsigned char>(c); }

}  // namespace

CInfo1FamilyProduct::CInfo1FamilyProduct(const TInfo1Variant& variant)
    : CProductBase(Info1Spec(variant)), variant_(variant) {}

void CInfo1FamilyProduct::ProcessItem(const uint8_t* item, size_t length) {
  try {
    if (length == variant_.deleteLength) {
      TDeleteItem del;
      if (ParseDeleteItem(item, length, &del)) DoDeleteFile(del);
      return;
    }
    TItemHead head;
    if (!ParseItemHead(variant_.head, item, length, &head)) return;  // too short: ignored
    DoInfo1(head);
  } catch (...) {
    ReportError("DoInfo1, mDBHead Copy to mIndex catch error! ", -200);
  }
}

int CInfo1FamilyProduct::DoInfo1(const TItemHead& head) {
  const TInfo1Market* route = FindInfo1Market(variant_, head.MarketChar);
  TIndexItem entry;
  std::string code;
  try {
    BuildInfoEntry(head, 2, route ? route->market : 0, variant_.storeClassCode, &entry);
    code = head.StockCode.substr(
        0, variant_.head == EItemHead::kLongCode ? kLongCodeLimit : kCodeLimit);
    if (variant_.trimCode) code = TrimRight(code);
  } catch (...) {
    ReportError("DoInfo1, mDBHead Copy to mIndex catch error! ", -200);
    return -200;
  }
  if (!IsValidInfoSerial(head)) {
    ReportErrorf(-202, "DoInfo1, SerialId(%d) is error! ", InfoSerialForLog(head));
    return -202;
  }
  if (route == nullptr || !IsSafeFileName(code)) {
    ReportErrorf(-204, "DoInfo1, market(%d) error! ", MarketValue(head.MarketChar));
    return -204;
  }
  const std::string& dir = PrimaryDir(route->dir);
  const std::string textName = code + ".cnt";
  StoreInfoText(*this, mIndex, mPolicy, dir + code + ".hid", dir + textName, textName, code,
                entry, head);
  return 0;
}

int CInfo1FamilyProduct::DoDeleteFile(const TDeleteItem& item) {
  const TInfo1Market* route = FindInfo1Market(variant_, item.MarketChar);
  // Delete items name the list with the code exactly as received.
  const std::string& code = item.StockCode;
  if (route == nullptr || !IsSafeFileName(code)) {
    ReportErrorf(-304, "DoInfo1, market(%d) error! ", MarketValue(item.MarketChar));
    return -304;
  }
  return DeleteRidRecord(*this, PrimaryDir(route->dir) + code + ".rid", item.SerialId);
}
