// CInfo3_StockProduct: ".F10" slot writes and the 8-byte delete records.
#include "products/info3/Info3StockProduct.h"

#include "product/SafeName.h"
#include "products/info2/NewsStore.h"
#include "utilib/MFile.h"

namespace {

constexpr size_t kDeleteLength = 8;
constexpr uint8_t kF10Type = 4;
constexpr int kMaxSlot = 99;  // two decimal digits

TProductSpec MakeSpec() {
  TProductSpec spec;
  spec.productNo = 2;
  // Directories are read from section "PRODUCT1" although the product number is 2.
  spec.settingsNo = 1;
  spec.secondInstallNo = 2;
  spec.dirKeys = {{"shpath", "sysdata/history/shase/base/%s/"},
                  {"szpath", "sysdata/history/sznse/base/%s/"}};
  spec.policy = TIndexPolicy{0, 70, 0, 0, 0, 0};
  return spec;
}

// Deletes path when it can be opened for reading and writing.
bool RemoveIfOpenable(const std::string& path) {
  MFile file;
  if (file.Open(path.c_str(), MFile::kReadWrite) != 1) return false;
  file.Close();
  MFile::Remove(path.c_str());
  return true;
}

}  // namespace

CInfo3_StockProduct::CInfo3_StockProduct() : CProductBase(MakeSpec()) {}

// The length alone decides: exactly 8 bytes is a delete record, anything else must parse as a
// standard item head or is dropped silently. The catch keeps an exception from one item from
// leaving this method.
void CInfo3_StockProduct::ProcessItem(const uint8_t* item, size_t length) {
  try {
    if (length == kDeleteLength) {
      TDeleteItem record;
      if (ParseDeleteItem(item, length, &record)) DeleteStock(record.StockCode);
      return;
    }
    TItemHead head;
    if (ParseItemHead(EItemHead::kStandard, item, length, &head)) DoF10(head);
  } catch (...) {
    ReportError("DoF10, mDBHead Copy to mIndex catch error! ", -100);
  }
}

void CInfo3_StockProduct::DeleteStock(const std::string& code) {
  // The code becomes part of a path that is deleted, so a name with directory parts must be
  // stopped here. The message gives the length even when the characters are the reason.
  if (!IsSafeFileName(code)) {
    ReportErrorf(-103, "DoF10, mStockCode length(%d) is too large! ", static_cast<int>(code.size()));
    return;
  }
  // Only the Shanghai directory is searched, the same one DoF10 writes to.
  const std::string base = PrimaryDir(kDirSh) + code;
  // The text goes only together with its index.
  if (RemoveIfOpenable(base + ".F10")) RemoveIfOpenable(base + ".txt");
}

// Checks code, market and slot in that order, before any file is touched, and the first failure
// ends the item. Accepted items go to StoreNewsItem in slot mode.
int CInfo3_StockProduct::DoF10(const TItemHead& head) {
  const std::string& code = head.StockCode;
  // Six characters at most. The code forms both file names, so it must also be a plain file name.
  if (code.size() >= 7 || !IsSafeFileName(code)) {
    ReportErrorf(-103, "DoF10, mStockCode length(%d) is too large! ", static_cast<int>(code.size()));
    return -103;
  }
  if (head.MarketChar != '0') {
    ReportErrorf(-104, "DoF10, market(%d) error! ", head.MarketChar);
    return -104;
  }
  // A slot outside the two-digit range would place the entry before the
  // header or far beyond the table.
  if (head.TitleId < 0 || head.TitleId > kMaxSlot) {
    ReportErrorf(-105, "DoF10, TitleId(%d) error! ", head.TitleId);
    return -105;
  }
  // Out-of-range serials are clamped, not refused as ToSerialId would do: -5 becomes 0 and
  // 5000000000 becomes 4294967295.
  const uint32_t serialId = head.SerialId <= 0 ? 0
                            : head.SerialId > static_cast<int64_t>(UINT32_MAX)
                                ? UINT32_MAX
                                : static_cast<uint32_t>(head.SerialId);
  TIndexItem item = MakeNewsItem(kF10Type, 1, head.Date1, head.Time1, IndexTitle(head.RawTitle),
                                 serialId);
  TNewsTarget w;
  w.who = "DoF10";
  w.indexPath = PrimaryDir(kDirSh) + code + ".F10";
  w.textName = code + ".txt";
  w.textPath = PrimaryDir(kDirSh) + w.textName;
  // Title number 3 goes to slot 3. Slot 0 is passed on as well and means placement by SerialId.
  w.slot = head.TitleId;
  w.mode = ENewsWriteMode::kSlot;
  w.textAtStart = true;
  StoreNewsItem(*this, mIndex, mPolicy, code, w, item, head.Data, head.DataLength);
  return 0;
}
