// DeleteRidEntry: read header and entries (bounded by the file size), drop the
// last entry with the key, write the rest back in order.
#include "products/info2/RidDelete.h"

#include <cstring>
#include <vector>

#include "product/IndexFormat.h"
#include "utilib/MFile.h"

// Loads the whole table into memory, closes the file, then removes or replaces it by path.
// openResult may be null.
ERidDelete DeleteRidEntry(const std::string& indexPath, uint32_t serialId, int* openResult) {
  MFile file;
  const int opened = file.Open(indexPath.c_str(), MFile::kReadWrite);
  if (openResult) *openResult = opened;
  if (opened != 1) return kRidOpenFailed;

  TIndexHead head;
  memset(&head, 0, sizeof head);
  const off_t size = file.GetLength();
  size_t count = 0;
  if (size >= static_cast<off_t>(kIndexHeadSize) && file.ReadFull(&head, sizeof head) == sizeof head) {
    // Only whole entries count. If the header claims 5 but the file has room for 3 and a half,
    // count is 3, and a rewrite then stores only what was read.
    const size_t fits = (static_cast<size_t>(size) - kIndexHeadSize) / kIndexItemSize;
    count = head.slotCount < fits ? head.slotCount : fits;
  }
  std::vector<TIndexItem> items(count);
  if (count > 0) {
    const ssize_t want = static_cast<ssize_t>(count * kIndexItemSize);
    // A short read sets count to 0, so the search finds nothing and the caller gets kRidNotFound
    // with the file unchanged.
    if (file.ReadFull(items.data(), count * kIndexItemSize) != want) count = 0;
  }
  file.Close();

  size_t found = count;
  // Runs from the end, so of several entries with the same key only the last goes. The
  // test-then-decrement form keeps the unsigned index from wrapping when count is 0.
  for (size_t i = count; i-- > 0;) {
    if (items[i].SerialId == serialId) {
      found = i;
      break;
    }
  }
  if (found == count) return kRidNotFound;
  if (count == 1) return MFile::Remove(indexPath.c_str()) == 1 ? kRidDeleted : kRidWriteFailed;

  items.erase(items.begin() + static_cast<std::ptrdiff_t>(found));
  // The header count must match the entries that follow it; the other header fields are written
  // back as read.
  head.slotCount = static_cast<uint16_t>(items.size());
  std::string content(reinterpret_cast<const char*>(&head), sizeof head);
  content.append(reinterpret_cast<const char*>(items.data()), items.size() * kIndexItemSize);
  return ReplaceFileContent(indexPath, content.data(), content.size()) == 0 ? kRidDeleted
                                                                             : kRidWriteFailed;
}
