// Record removal from ".rid" lists. The file is opened read-write first (it
// is never created, and a list this program may not change is reported like a
// missing one), read within its real size, then replaced whole or removed.
#include "products/info1/RidList.h"

#include <cstring>
#include <vector>

#include "product/IndexFormat.h"
#include "product/ProductBase.h"
#include "utilib/MFile.h"

namespace {

// Taken from the struct, so it follows the entry layout if that changes.
constexpr size_t kSerialOffset = offsetof(TIndexItem, SerialId);

// Records lie in a plain byte buffer, so memcpy avoids a misaligned read. The record must be
// whole, which the bounded count below ensures.
uint32_t RecordSerial(const uint8_t* record) {
  uint32_t serial;
  memcpy(&serial, record + kSerialOffset, sizeof serial);
  return serial;
}

}  // namespace

ERidResult RemoveRidRecord(const std::string& path, int64_t serial, int* openResult) {
  MFile file;
  int opened = file.Open(path.c_str(), MFile::kReadWrite);
  // Set before the early return, since a failed open is when DeleteRidRecord needs it. Null is
  // accepted.
  if (openResult) *openResult = opened;
  if (opened != 1) return ERidResult::kOpenFailed;

  off_t size = file.GetLength();
  TIndexHead head;
  // The signed comparison also catches a negative length.
  if (size < static_cast<off_t>(kIndexHeadSize) || file.Seek(0, SEEK_SET) != 0 ||
      file.ReadFull(&head, sizeof head) != static_cast<ssize_t>(sizeof head)) {
    return ERidResult::kNotFound;  // no header: no records
  }
  // Records present: the header's count, bounded by what the file holds.
  size_t present = static_cast<size_t>(size - kIndexHeadSize) / kIndexItemSize;
  // A file of 784 bytes holds (784 - 16) / 256 = 3 records. A header claiming 10 gives 3, a header
  // claiming 2 gives 2, and a partial record at the end is not counted.
  size_t count = head.slotCount < present ? head.slotCount : present;
  std::vector<uint8_t> records(count * kIndexItemSize);
  if (count > 0 &&
      file.ReadFull(records.data(), records.size()) != static_cast<ssize_t>(records.size()))
    return ERidResult::kNotFound;
  file.Close();

  // count stands for "not found". The loop runs backwards so the last match wins: of serials 5, 7,
  // 5, index 2 goes. Comparing in 64 bits keeps a negative or oversized serial from matching by
  // wrapping.
  size_t victim = count;
  for (size_t i = count; i-- > 0;) {
    if (static_cast<int64_t>(RecordSerial(&records[i * kIndexItemSize])) == serial) {
      victim = i;
      break;
    }
  }
  if (victim == count) return ERidResult::kNotFound;

  // Tests the bounded count, so a file with one whole record is removed even if its header claims
  // more.
  if (count == 1)
    return MFile::Remove(path.c_str()) == 1 ? ERidResult::kFileDeleted : ERidResult::kWriteFailed;

  records.erase(records.begin() + victim * kIndexItemSize,
                records.begin() + (victim + 1) * kIndexItemSize);
  // Written from the records really held: a header of 10 over 3 records becomes 2. The other
  // header fields stay as read.
  head.slotCount = static_cast<uint16_t>(count - 1);
  std::vector<uint8_t> content(sizeof head + records.size());
  memcpy(content.data(), &head, sizeof head);
  memcpy(content.data() + sizeof head, records.data(), records.size());
  return ReplaceFileContent(path, content.data(), content.size()) == 0 ? ERidResult::kRemoved
                                                                       : ERidResult::kWriteFailed;
}

// A serial that is not in the list returns 0 and logs nothing, so repeating a delete is harmless.
int DeleteRidRecord(CProductBase& product, const std::string& path, int64_t serial) {
  int openResult = 0;
  switch (RemoveRidRecord(path, serial, &openResult)) {
    case ERidResult::kOpenFailed:
      product.ReportErrorf(-701, "DoDeleteFile, mFile(%s) Open error(%d)! ", path.c_str(),
                           openResult);
      return -701;
    case ERidResult::kWriteFailed:
      // RemoveRidRecord hands back no error number for a failed write, so the text carries a fixed
      // -1.
      product.ReportErrorf(-702, "DoDeleteFile, mFile(%s) Write error(%d)! ", path.c_str(), -1);
      return -702;
    case ERidResult::kRemoved:
    case ERidResult::kFileDeleted:
    case ERidResult::kNotFound:
      break;
  }
  return 0;
}
