// Entry building and the ordered store step of the Info1 and Info4 families.
// The data length handed to the store is the item's own byte count after the
// head; the declared DataLen only goes into the entry (the store replaces it).
#include "products/info1/InfoStore.h"

#include <cstring>
#include <limits>

#include "utilib/MFile.h"

namespace {

// Limits instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would typically
// give -1294967296.
int32_t ClampI32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Narrowed in one place, so the store call and both failure messages show the same number.
int DataLengthOf(const TItemHead& head) { return static_cast<int>(head.DataLength); }

}  // namespace

void BuildInfoEntry(const TItemHead& head, uint8_t type, uint8_t market, bool storeClassCode,
                    TIndexItem* entry) {
  // Extra is written below only when the class code is kept, so this zero is what the other
  // variants store.
  memset(entry, 0, sizeof *entry);
  entry->Type = type;
  entry->Market = market;
  entry->Date = head.Date1;
  entry->Time = head.Time1;
  CopyField(entry->Title, sizeof entry->Title, IndexTitle(head.RawTitle));
  entry->DataLen = ClampI32(head.DataLen);
  // An invalid serial becomes 0, which is no key. Cast directly, 4294967297 would turn into 1 and
  // could hit another record.
  entry->SerialId = IsValidInfoSerial(head) ? static_cast<uint32_t>(head.SerialId) : 0;
  if (storeClassCode) entry->Extra = head.ClassCode;
}

bool IsValidInfoSerial(const TItemHead& head) {
  return head.SerialId > 0 &&
         head.SerialId <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max());
}

// Clamping keeps the logged number recognisably too large: 4294967296 is shown as 2147483647,
// while a cast would show 0.
int InfoSerialForLog(const TItemHead& head) { return ClampI32(head.SerialId); }

// TitleId is printed as a fixed 0 because these families store everything in slot 0. The result r
// serves both as the log code and as the error in the text.
void ReportInfoNewFileFailure(CProductBase& product, const std::string& textPath,
                              const TItemHead& head, int r) {
  product.ReportErrorf(r, "DoInfo1, WriteNewFile(%s) TitleId(%d) DataLen(%d) error(%d)! ",
                       textPath.c_str(), 0, DataLengthOf(head), r);
}

int StoreInfoText(CProductBase& product, CIndex& index, const TIndexPolicy& policy,
                  const std::string& indexPath, const std::string& textPath,
                  const std::string& textName, const std::string& code, TIndexItem entry,
                  const TItemHead& head) {
  const int dataLength = DataLengthOf(head);
  index.Attach(indexPath.c_str(), policy, code.c_str());
  int r;
  // MFile::Exists returns 0 when the file is there, so this branch handles a missing index.
  if (MFile::Exists(indexPath.c_str()) != 0) {
    r = index.WriteNewFile(textPath.c_str(), textName.c_str(), entry, 0, head.Data, dataLength,
                           true);
    if (r < 0) ReportInfoNewFileFailure(product, textPath, head, r);
  } else {
    r = index.WriteFile(textPath.c_str(), textName.c_str(), entry, 0, head.Data, dataLength,
                        true);
    if (r < 0)
      product.ReportErrorf(r, "DoInfo1, WriteFile(%s) TitleId(%d) DataLen(%d) error(%d)! ",
                           textPath.c_str(), 0, dataLength, r);
  }
  // Reached after success and failure alike, so the caller's index is detached before the next
  // item attaches it to another path. The result is already held in r.
  index.Reset();
  return r;
}
