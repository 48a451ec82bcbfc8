// DoInfo1, DoDeleteFile and the item dispatch of the Info4/Info5 family.
// A TitleId outside the column table names no file: the item is not stored
// and the WriteNewFile failure is logged with the bare directory, without
// handing the store an empty index path or a directory as its text file.
#include "products/info4/Info4FamilyProduct.h"

#include "product/SafeName.h"
#include "products/info1/InfoStore.h"
#include "products/info1/RidList.h"

namespace {

constexpr size_t kDeleteLength = 21;
constexpr int kNoFileResult = -1;  // WriteNewFile's result when no text file opens

int MarketValue(char c) { return static_cast<unsigned char>(c); }

}  // namespace

CInfo4FamilyProduct::CInfo4FamilyProduct(const TInfo4Variant& variant)
    : CProductBase(Info4Spec(variant)), variant_(variant) {}

void CInfo4FamilyProduct::ProcessItem(const uint8_t* item, size_t length) {
  try {
    if (length == kDeleteLength) {
      // 14 removes; 12 accepts and ignores; for 24 the item is merely too short.
      TDeleteItem del;
      if (variant_.deletesRid && ParseDeleteItem(item, length, &del)) DoDeleteFile(del);
      return;
    }
    TItemHead head;
    if (!ParseItemHead(EItemHead::kStandard, item, length, &head)) return;
    DoInfo1(head);
  } catch (...) {
    ReportError("DoInfo1, mDBHead Copy to mIndex catch error! ", -200);
  }
}

int CInfo4FamilyProduct::DoInfo1(const TItemHead& head) {
  TIndexItem entry;
  try {
    BuildInfoEntry(head, 5, 4, false, &entry);
  } catch (...) {
    ReportError("DoInfo1, mDBHead Copy to mIndex catch error! ", -200);
    return -200;
  }
  if (!IsValidInfoSerial(head)) {
    ReportErrorf(-202, "DoInfo1, SerialId(%d) is error! ", InfoSerialForLog(head));
    return -202;
  }
  if (!variant_.anyMarket && head.MarketChar != '3') {
    ReportErrorf(-204, "DoInfo1, market(%d) error! ", MarketValue(head.MarketChar));
    return -204;
  }
  const std::string& dir = PrimaryDir(kDirSh);
  const TInfo4Column* column = FindInfo4Column(variant_, head.TitleIdText);
  if (column == nullptr) {
    ReportInfoNewFileFailure(*this, dir, head, kNoFileResult);
    return kNoFileResult;
  }
  const std::string base = column->baseName;
  const std::string textName = base + ".txt";
  StoreInfoText(*this, mIndex, mPolicy, dir + base + ".idx", dir + textName, textName,
                head.StockCode, entry, head);
  return 0;
}

int CInfo4FamilyProduct::DoDeleteFile(const TDeleteItem& item) {
  EDirSlot slot;
  if (item.MarketChar == '0') {
    slot = kDirSh;
  } else if (item.MarketChar == '1') {
    slot = kDirSz;
  } else {
    ReportErrorf(-304, "DoInfo1, market(%d) error! ", MarketValue(item.MarketChar));
    return -304;
  }
  if (!IsSafeFileName(item.StockCode)) {
    ReportErrorf(-304, "DoInfo1, market(%d) error! ", MarketValue(item.MarketChar));
    return -304;
  }
  return DeleteRidRecord(*this, PrimaryDir(slot) + item.StockCode + ".rid", item.SerialId);
}
