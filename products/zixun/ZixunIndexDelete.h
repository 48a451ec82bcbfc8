// Removing one entry from a column index by its key, for the news product's
// 23-byte delete records. The index is read within its real file size and
// rewritten whole and atomically without the entry; the text file is left
// as it is (the entry's text becomes dead space until a compaction).
//
// Thread safety: plain function; one writer per index at a time.
#ifndef PRODUCTS_ZIXUN_ZIXUNINDEXDELETE_H
#define PRODUCTS_ZIXUN_ZIXUNINDEXDELETE_H

#include <cstdint>
#include <string>

enum class EIndexDelete { kNotFound, kRemoved, kIndexDeleted, kFailed };

// Finds the last entry whose SerialId is key. An index that holds only that
// entry is deleted; otherwise the header (slot count one less) and the other
// entries in order are written back. kNotFound also when the index cannot be
// opened.
EIndexDelete RemoveIndexEntry(const std::string& indexPath, uint32_t key);

#endif  // PRODUCTS_ZIXUN_ZIXUNINDEXDELETE_H
