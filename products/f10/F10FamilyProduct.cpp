// DoF10 and the item dispatch of the F10 family. Only full items count (head
// plus at least one byte); the data length that counts is the item's byte
// count after the head, whatever the head's DataLen says. A code that cannot
// be one file-name component is refused like an unknown market, so no item
// can write outside the product's directories.
#include "products/f10/F10FamilyProduct.h"

#include <cstring>
#include <limits>

#include "product/SafeName.h"
#include "utilib/MFile.h"

namespace {

constexpr size_t kCodeLimit = 10;      // characters of a standard code taken
constexpr size_t kLongCodeLimit = 30;  // of an option code

uint32_t ClampU32(int64_t v) {
  if (v < 0) return 0;
  if (v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

int32_t ClampI32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// The index entry of one F10 item (FileName and Offset are the store's).
void BuildEntry(const TItemHead& head, uint8_t market, TIndexItem* entry) {
  memset(entry, 0, sizeof *entry);
  entry->Type = 4;
  entry->Market = market;
  entry->Date = head.Date2;
  entry->Time = head.Time2;
  CopyField(entry->Title, sizeof entry->Title, IndexTitle(head.RawTitle));
  entry->DataLen = ClampI32(head.DataLen);
  entry->SerialId = ClampU32(head.SerialId);
}

}  // namespace

CF10FamilyProduct::CF10FamilyProduct(const TF10Variant& variant)
    : CProductBase(F10Spec(variant)), variant_(variant) {}

void CF10FamilyProduct::ProcessItem(const uint8_t* item, size_t length) {
  TItemHead head;
  try {
    if (!ParseItemHead(variant_.head, item, length, &head)) return;  // not a full item
  } catch (...) {
    ReportError("DoF10, mDBHead Copy to mIndex catch error! ", -100);
    return;
  }
  DoF10(head);
}

int CF10FamilyProduct::DoF10(const TItemHead& head) {
  const TF10Market* route = FindF10Market(variant_, head.MarketChar);
  const int marketValue = static_cast<unsigned char>(head.MarketChar);
  TIndexItem entry;
  std::string code;
  try {
    BuildEntry(head, route ? route->market : 0, &entry);
    code = head.StockCode.substr(
        0, variant_.head == EItemHead::kLongCode ? kLongCodeLimit : kCodeLimit);
    if (variant_.trimCode) code = TrimRight(code);
  } catch (...) {
    ReportError("DoF10, mDBHead Copy to mIndex catch error! ", -100);
    return -100;
  }
  // An unknown market and a code that would leave the directory are refused
  // alike: nothing is written.
  if (route == nullptr || !IsSafeFileName(code)) {
    ReportErrorf(-104, "DoF10, market(%d) error! ", marketValue);
    return -104;
  }
  // A negative TitleId would name a slot before the first; it is handled as
  // a non-numeric one (slot 0: found by key).
  const int titleId = head.TitleId < 0 ? 0 : head.TitleId;

  StoreAt(PrimaryDir(route->dir), code, titleId, entry, head);
  if (variant_.writesSecondInstall && SecondInstallEnabled()) {
    // A second installation without a directory for this market gets nothing
    // (an empty directory would put the files into the working directory).
    const std::string& second = SecondDir(route->dir);
    if (!second.empty()) StoreAt(second, code, titleId, entry, head);
  }
  return 0;
}

void CF10FamilyProduct::StoreAt(const std::string& dir, const std::string& code, int titleId,
                                const TIndexItem& entryIn, const TItemHead& head) {
  const std::string indexPath = dir + code + ".f10";
  const std::string textName = code + ".txt";
  const std::string textPath = dir + textName;
  const int dataLength = static_cast<int>(head.DataLength);  // bounded by the package size
  TIndexItem entry = entryIn;  // the store fills FileName, Offset, DataLen

  mIndex.Attach(indexPath.c_str(), mPolicy, code.c_str());
  if (MFile::Exists(indexPath.c_str()) != 0) {
    int r = mIndex.WriteNewFile(textPath.c_str(), textName.c_str(), entry, titleId, head.Data,
                                dataLength, true);
    if (r < 0)
      ReportErrorf(r, "DoF10, WriteNewFile(%s) TitleId(%d) DataLen(%d) error(%d)! ",
                   textPath.c_str(), titleId, dataLength, r);
  } else {
    int r = mIndex.WriteFile(textPath.c_str(), textName.c_str(), entry, titleId, head.Data,
                             dataLength, false);
    if (r < 0)
      ReportErrorf(r, "DoF10, WriteFile(%s) TitleId(%d) DataLen(%d) error(%d)! ",
                   textPath.c_str(), titleId, dataLength, r);
  }
  mIndex.Reset();
}
