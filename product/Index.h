// CIndex, the news index store: an index file (TIndexHead + 256-byte
// TIndexItem entries) and a text file holding the entries' texts back to
// back. Products hand it one item and its text at a time; it creates the
// files, appends or replaces texts, keeps the entries in fixed slots (slot
// mode) or in date order (ordered mode), trims entries that are too old or
// too many, compacts the text file when it is mostly dead space, and purges
// date-named files of past days from the directories it writes into.
//
// Calling sequence, per item: Attach(index, policy, code); WriteNewFile when
// the index file does not exist, else WriteFile (or AppendFile); Reset().
// No file stays open between operations.
//
// Error handling: results are 0 on success and small negative numbers on
// failure (see each operation); LastError() holds the text of the last
// failure. Corrupt files (counts beyond the file, offsets or lengths outside
// the text file) make an operation fail or treat the entry as empty; nothing
// is ever written outside the two files.
//
// Thread safety: an instance belongs to one product worker thread.
#ifndef PRODUCT_INDEX_H
#define PRODUCT_INDEX_H

#include <cstdint>
#include <string>
#include <vector>

#include "product/IndexFormat.h"
#include "utilib/MFile.h"
#include "utilib/Thread.h"

class CIndex {
 public:
  CIndex();
  ~CIndex();
  CIndex(const CIndex&) = delete;
  CIndex& operator=(const CIndex&) = delete;

  int Attach(const char* indexPath, const TIndexPolicy& policy, const char* stockCode);
  int Reset();

  // Creates the index with item as its first entry. slot 0 means slot 1;
  // slot > 0 lays out 16 empty slots first. 0, -1 text file, -2 index file.
  int WriteNewFile(const char* textPath, const char* textName, TIndexItem& item, int slot,
                   const void* data, int length, bool textAtStart);
  // Adds the item to an existing index or replaces an entry (by slot, or by
  // SerialId when slot is 0). 0, -1 load, -2 compaction, -3 trim, -4 buffer,
  // -1 also when the text file cannot be opened.
  int WriteFile(const char* textPath, const char* textName, TIndexItem& item, int slot,
                const void* data, int length, bool ordered);
  // Adds or replaces by key without reordering, trimming or compaction.
  int AppendFile(const char* textPath, const char* textName, TIndexItem& item, int slot,
                 const void* data, int length);
  int CreateEmptyIndex(const char* path);  // 0 or -2
  int CreateEmptyText(const char* path);   // 0 or -1

  const std::string& LastError() const { return lastError_; }
  const std::string& AttachedPath() const { return indexPath_; }

 private:
  // Implementation details are the implementer's (entry table, text buffer,
  // stamps, remembered directory, CheckCompact, Compact, Trim, PurgeByKind).
  struct Impl;
  Impl* impl_;
  std::string indexPath_;
  std::string lastError_;
};

// Deletes, in directory a + b, the non-directory entries matching pattern
// whose first 8 characters are digits forming a date at least days old.
void PurgeDatedFiles(const char* a, const char* b, const char* pattern, int days);
// Whole days from local midnight of ymd to now (clock seam); 36500 for values
// not above 18999999, 73000 when the date cannot be represented.
int AgeInDays(uint32_t ymd);

#endif  // PRODUCT_INDEX_H
