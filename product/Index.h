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
  // The steps of the write operations (IndexStore.cpp, IndexCompact.cpp,
  // IndexPurge.cpp). Each works on the entry table loaded by LoadIndex and on
  // the two file objects, which the public operation closes on every exit.
  int LoadIndex();
  int AppendItemText(const char* textPath, const char* textName, TIndexItem& item,
                     const void* data, int length);
  int CheckCompact(const char* textPath);
  int Compact(const char* textPath);
  int Trim(const char* textPath, const TIndexItem& item);
  void PurgeByKind(int market, const std::string& textDir);
  int64_t ChooseTextOffset(size_t entry, int length, int64_t textSize) const;
  bool EnsureTable(size_t count);
  bool EnsureBuffer(int64_t length);
  bool WriteEntries(size_t first, const TIndexItem* items, size_t n);
  bool WriteSlotCount(size_t count);
  void CloseFiles();
  void SetError(const char* format, const char* path);
  // True when the entry's text lies wholly inside a text file of textSize
  // bytes; entries that fail this are treated as holding no text.
  static bool TextInFile(const TIndexItem& e, int64_t textSize);

  TIndexPolicy policy_ = {};
  uint32_t today_ = 0;              // YYYYMMDD taken at Attach
  char stockCode_[11] = {};         // at most 10 characters of the attached code
  uint32_t stamps_[4] = {};         // once-a-day purge stamps 1..3 (0 unused)
  std::string rememberedDir_;       // first text directory seen under kind 7

  // The entry table of the last load. Capacity follows the growth rule
  // (1000, then count + 50, at most kIndexMaxEntries); memory is taken only
  // for the entries actually loaded.
  std::vector<TIndexItem> table_;
  size_t count_ = 0;
  size_t capacity_ = 1000;
  bool headIncomplete_ = false;     // the file held no full header when loaded

  // The buffer texts move through: logical size 1 MiB, grown to length +
  // 1024 for a longer text, refused above 10 MiB; allocated on first use.
  std::vector<char> textBuf_;
  size_t bufCapacity_ = 1048576;

  MFile indexFile_;
  MFile textFile_;
  CMyEvent lock_;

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
