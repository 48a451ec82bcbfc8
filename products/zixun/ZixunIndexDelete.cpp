// Delete-by-key on an index file: read the header and the entries the file
// really holds, drop the last match, replace the file.
#include "products/zixun/ZixunIndexDelete.h"

#include <cstring>
#include <vector>

#include "product/IndexFormat.h"
#include "utilib/MFile.h"

EIndexDelete RemoveIndexEntry(const std::string& indexPath, uint32_t key) {
  MFile file;
  if (file.Open(indexPath.c_str(), MFile::kReadWrite) != 1) return EIndexDelete::kNotFound;
  off_t size = file.GetLength();
  TIndexHead head;
  memset(&head, 0, sizeof head);
  // A file too short for its header counts as not found, not as failed, so DoDelete logs nothing
  // for it.
  if (size < off_t(kIndexHeadSize) || file.Seek(0, SEEK_SET) != 0 ||
      file.ReadFull(&head, sizeof head) != ssize_t(sizeof head)) {
    file.Close();
    return EIndexDelete::kNotFound;
  }
  // Never more entries than the file holds, whatever the header claims.
  size_t count = head.slotCount;
  // Integer division drops a partial entry at the end: a header claiming 5 slots over room for
  // three and a half entries gives count 3.
  size_t inFile = size_t(size - off_t(kIndexHeadSize)) / kIndexItemSize;
  if (count > inFile) count = inFile;
  std::vector<TIndexItem> items(count);
  if (count > 0 && file.ReadFull(items.data(), count * kIndexItemSize) !=
                       ssize_t(count * kIndexItemSize)) {
    file.Close();
    return EIndexDelete::kFailed;
  }
  file.Close();

  // The value count stands for "no match". With 3 entries the loop visits 2, 1, 0; with none it is
  // skipped and the test below returns kNotFound.
  size_t found = count;
  for (size_t i = count; i-- > 0;) {
    if (items[i].SerialId == key) {
      found = i;
      break;
    }
  }
  if (found == count) return EIndexDelete::kNotFound;
  // Removing the only entry deletes the index file instead of leaving a header without entries.
  if (count == 1)
    return MFile::Remove(indexPath.c_str()) == 1 ? EIndexDelete::kIndexDeleted
                                                 : EIndexDelete::kFailed;

  items.erase(items.begin() + long(found));
  // The new count comes from the entries really read: 5 claimed but 3 present gives 2 after the
  // removal.
  head.slotCount = uint16_t(items.size());
  std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
  bytes.append(reinterpret_cast<const char*>(items.data()), items.size() * kIndexItemSize);
  return ReplaceFileContent(indexPath, bytes.data(), bytes.size()) == 0 ? EIndexDelete::kRemoved
                                                                        : EIndexDelete::kFailed;
}
