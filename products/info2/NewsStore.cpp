// The shared attach / write / report / reset sequence of the news products.
#include "products/info2/NewsStore.h"

#include <climits>
#include <cstring>

#include "product/Index.h"
#include "product/Package.h"
#include "product/ProductBase.h"
#include "utilib/MFile.h"

// Attaches the index, picks one of three writers, reports a negative result and detaches again.
// The caller's item is handed to whichever writer runs, together with the text path and the file
// name to be stored in the entry.
int StoreNewsItem(CProductBase& product, CIndex& index, const TIndexPolicy& policy,
                  const std::string& stockCode, const TNewsTarget& target, TIndexItem& item,
                  const uint8_t* data, size_t length) {
  // Packages are at most a few MiB, so the length always fits; clamp anyway.
  const int len = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  index.Attach(target.indexPath.c_str(), policy, stockCode.c_str());
  const bool isNew = MFile::Exists(target.indexPath.c_str()) != 0;
  int result;
  if (isNew) {
    // The write mode plays no part on this branch; textAtStart matters only here, since the other
    // two writers take no such argument.
    result = index.WriteNewFile(target.textPath.c_str(), target.textName.c_str(), item,
                                target.slot, data, len, target.textAtStart);
  } else if (target.mode == ENewsWriteMode::kAppend) {
    result = index.AppendFile(target.textPath.c_str(), target.textName.c_str(), item,
                              target.slot, data, len);
  } else {
    // Both kOrdered and kSlot end up here, and the last argument is true only for kOrdered.
    result = index.WriteFile(target.textPath.c_str(), target.textName.c_str(), item, target.slot,
                             data, len, target.mode == ENewsWriteMode::kOrdered);
  }
  if (result < 0) {
    const char* writer = isNew || target.reportAllAsNew ? "WriteNewFile" : "WriteFile";
    product.ReportErrorf(result, "%s, %s(%s) TitleId(%d) DataLen(%d) error(%d)! ", target.who,
                         writer, target.textPath.c_str(), target.slot, len, result);
  }
  // Reached after a failed write as well, so the shared index object is not left attached to this
  // stock when the next item arrives.
  index.Reset();
  return result;
}

TIndexItem MakeNewsItem(uint8_t type, uint8_t market, uint32_t date, uint32_t time,
                        const std::string& title, uint32_t serialId, int64_t extra) {
  TIndexItem item;
  // Fields not set below, such as FileName, stay zero instead of holding stack bytes that would
  // end up in the index file.
  memset(&item, 0, sizeof item);
  item.Type = type;
  item.Market = market;
  item.Date = date;
  item.Time = time;
  CopyField(item.Title, sizeof item.Title, title);
  item.SerialId = serialId;
  item.Extra = extra;
  return item;
}

// Accepts 1 to 4294967295. A plain cast would turn 4294967296 into 0. On false, *out is left
// untouched.
bool ToSerialId(int64_t serial, uint32_t* out) {
  if (serial <= 0 || serial > static_cast<int64_t>(UINT32_MAX)) return false;
  *out = static_cast<uint32_t>(serial);
  return true;
}

int StoreMarketNewsItem(CProductBase& product, CIndex& index, const TIndexPolicy& policy,
                        const std::string& stockCode, const char* baseName, TIndexItem& item,
                        const uint8_t* data, size_t length) {
  static const char kMarketNewsDir[] = "../../sysdata/tnzx/";
  // Key and code are checked before the directory is created, so a refused item leaves nothing on
  // disk.
  if (item.SerialId == 0) {
    product.ReportErrorf(-502, "DoInfo3, SerialId(%u) is error! ", item.SerialId);
    return -502;
  }
  // Codes of up to six characters pass; an empty one does too.
  if (stockCode.size() >= 7) {
    product.ReportErrorf(-503, "DoInfo3, mStockCode length(%d) is too large! ",
                         static_cast<int>(stockCode.size()));
    return -503;
  }
  if (CreateDirectories(kMarketNewsDir) != 0) {
    product.ReportErrorf(-505, "DoInfo3, InitCreatePath(%s) error! ", kMarketNewsDir);
    return -505;
  }
  TNewsTarget w;
  w.who = "DoInfo3";
  // With baseName "tnzx40" this gives "../../sysdata/tnzx/tnzx40.idx". Slot and mode keep their
  // defaults, 0 and kOrdered.
  w.indexPath = std::string(kMarketNewsDir) + baseName + ".idx";
  w.textName = std::string(baseName) + ".txt";
  w.textPath = std::string(kMarketNewsDir) + w.textName;
  w.textAtStart = true;
  StoreNewsItem(product, index, policy, stockCode, w, item, data, length);
  return 0;
}
