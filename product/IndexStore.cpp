// CIndex: attaching, loading the entry table, and the write operations
// (WriteNewFile, WriteFile, AppendFile, the empty-file helpers). Every
// operation opens the files it needs and closes both before it returns;
// offsets and lengths read from the files are checked before they are used.
#include <cstdio>
#include <cstring>
#include <limits>

#include "product/Index.h"
#include "utilib/Clock.h"

namespace {

// Offset is a signed 32-bit field in the entry, so no text may end beyond this position; a text
// file stops growing just under 2 GiB.
constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

// Closes both files of the instance when the operation leaves.
struct TCloseOnExit {
  MFile& a;
  MFile& b;
  // Operations declare this object after their lock guard. It is therefore destroyed first, and
  // the files are closed while the lock is still held.
  ~TCloseOnExit() {
    a.Close();
    b.Close();
  }
};

// A short write counts as failure. With n 0 the data pointer is not used, so a null pointer with
// length 0 succeeds once the seek does.
bool WriteAt(MFile& f, int64_t offset, const void* data, size_t n) {
  if (offset < 0 || f.Seek(offset, SEEK_SET) != offset) return false;
  return n == 0 || f.WriteFull(data, n) == static_cast<ssize_t>(n);
}

// Appends the text at the end of the open file; the former size, or -1.
int64_t AppendText(MFile& f, const void* data, int length) {
  int64_t size = f.GetLength();
  // The sum is done in 64 bits. A file of 2147483640 bytes accepts 7 more but refuses 8.
  if (size < 0 || size + length > kMaxOffset) return -1;
  if (!WriteAt(f, size, data, static_cast<size_t>(length))) return -1;
  return size;
}

TIndexHead MakeHead(size_t slotCount) {
  TIndexHead h = {};
  memcpy(h.signature, "TESSARON", 8);
  h.formatA = 1;
  h.formatB = 1;
  // The cast drops bits above 65535, so the count has to stay within kIndexMaxEntries, which is
  // 20000.
  h.slotCount = static_cast<uint16_t>(slotCount);
  return h;
}

void SetText(TIndexItem& item, const char* textName, int64_t offset, int length) {
  // A longer name is cut to 79 characters and still ends in NUL. Callers have checked the offset
  // against kMaxOffset before the cast below.
  snprintf(item.FileName, sizeof item.FileName, "%s", textName ? textName : "");
  item.Offset = static_cast<int32_t>(offset);
  item.DataLen = length;
}

// Older in the sense of the slot rule: earlier date, or same date and
// earlier time.
bool Older(const TIndexItem& a, const TIndexItem& b) {
  // The comparison is strict: items with equal date and time are not older than each other.
  // WriteFile depends on this both to ignore a repeated item in a slot and to insert before its
  // equals in ordered mode.
  return a.Date < b.Date || (a.Date == b.Date && a.Time < b.Time);
}

}  // namespace

// Appends the item's text at the end of the text file (created when missing)
// and points the item at it. 0, or -1 with the error recorded.
int CIndex::AppendItemText(const char* textPath, const char* textName, TIndexItem& item,
                           const void* data, int length) {
  if (textFile_.Create(textPath) != 1) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  // The text goes in before any index entry refers to it. If a later step fails, the text file
  // holds some unused bytes, but no entry points at a missing text.
  int64_t offset = AppendText(textFile_, data, length);
  textFile_.Close();
  if (offset < 0) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  SetText(item, textName, offset, length);
  return 0;
}

CIndex::CIndex() = default;
CIndex::~CIndex() { CloseFiles(); }

void CIndex::CloseFiles() {
  indexFile_.Close();
  textFile_.Close();
}

void CIndex::SetError(const char* format, const char* path) {
  char buf[512];
  snprintf(buf, sizeof buf, format, path ? path : "");
  lastError_ = buf;
}

bool CIndex::TextInFile(const TIndexItem& e, int64_t textSize) {
  // The sum is widened to 64 bits so that a damaged entry cannot overflow it. Offset 10 with
  // length 7 fits a file of 17 bytes, not one of 16; an empty slot, with length 0, gives false.
  return e.Offset >= 0 && e.DataLen > 0 &&
         static_cast<int64_t>(e.Offset) + e.DataLen <= textSize;
}

// Opens no file; it records what the next operations work on. The path is cut to 255 characters,
// and a null path becomes an empty one.
int CIndex::Attach(const char* indexPath, const TIndexPolicy& policy, const char* stockCode) {
  CMyEventGuard guard(lock_, 1000);
  indexPath_ = indexPath ? std::string(indexPath).substr(0, 255) : std::string();
  policy_ = policy;
  // The date is fixed here until the next Attach. PurgeByKind compares its stamps with it, so a
  // caller running past midnight has to attach again for the new day's purge.
  today_ = static_cast<uint32_t>(Clock().Local().Ymd());
  memset(stockCode_, 0, sizeof stockCode_);
  if (stockCode) strncpy(stockCode_, stockCode, 10);
  return 0;
}

// Forgets the path and the loaded entries but keeps the table and buffer memory for reuse. The
// purge stamps and the remembered directory also stay, so the once-a-day rule holds across Attach
// and Reset.
int CIndex::Reset() {
  CMyEventGuard guard(lock_, 1000);
  indexPath_.clear();
  count_ = 0;
  headIncomplete_ = false;
  return 0;
}

bool CIndex::EnsureTable(size_t count) {
  if (count > capacity_) {
    if (count > kIndexMaxEntries) return false;
    capacity_ = count + 50;
  }
  try {
    // The table grows and is not shrunk here. Entries at or past count_ may be left from an
    // earlier load, so loops have to run to count_, not to table_.size(). A failed allocation
    // becomes false instead of an exception.
    if (table_.size() < count) table_.resize(count);
  } catch (...) {
    return false;
  }
  return true;
}

bool CIndex::EnsureBuffer(int64_t length) {
  if (length < 0) length = 0;
  // Texts over 10 MiB are refused; WriteFile reports that as -4. A negative length is treated as
  // 0.
  if (length > 10485760) return false;
  if (static_cast<size_t>(length) > bufCapacity_) bufCapacity_ = static_cast<size_t>(length) + 1024;
  try {
    if (textBuf_.size() < static_cast<size_t>(length) + 1) textBuf_.resize(static_cast<size_t>(length) + 1);
  } catch (...) {
    return false;
  }
  return true;
}

// Leaves indexFile_ open for the write that follows; the caller's TCloseOnExit closes it. On
// success count_ holds the number of entries usable in table_, and on failure it is 0.
int CIndex::LoadIndex() {
  count_ = 0;
  if (indexFile_.Open(indexPath_.c_str(), MFile::kReadWrite) != 1) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -1;
  }
  int64_t size = indexFile_.GetLength();
  if (size < 0) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -1;
  }
  TIndexHead head = {};
  // A file shorter than 16 bytes loads as an empty index. The flag makes WriteSlotCount write a
  // whole header later, since there is no valid one to patch.
  headIncomplete_ = size < static_cast<int64_t>(kIndexHeadSize);
  if (!headIncomplete_) {
    if (indexFile_.Seek(0, SEEK_SET) != 0 || indexFile_.ReadFull(&head, sizeof head) != sizeof head) {
      SetError("Index:%s open err\n", indexPath_.c_str());
      return -1;
    }
  }
  size_t count = 0;
  if (!headIncomplete_) {
    // The smaller of the stored count and the whole entries present is used. A 784-byte file has
    // room for 3 entries, so a stored count of 5 gives 3; a partial entry at the end is ignored.
    uint64_t fit = static_cast<uint64_t>(size - kIndexHeadSize) / kIndexItemSize;
    count = head.slotCount < fit ? head.slotCount : static_cast<size_t>(fit);
  }
  if (!EnsureTable(count)) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -1;
  }
  if (count > 0) {
    ssize_t want = static_cast<ssize_t>(count * kIndexItemSize);
    if (indexFile_.Seek(kIndexHeadSize, SEEK_SET) != static_cast<off_t>(kIndexHeadSize)) return -1;
    ssize_t got = indexFile_.ReadFull(table_.data(), static_cast<size_t>(want));
    if (got < 0) {
      SetError("Index:%s open err\n", indexPath_.c_str());
      return -1;
    }
    // If fewer bytes arrive than asked for, the entries that came in whole are kept.
    count = static_cast<size_t>(got) / kIndexItemSize;
  }
  count_ = count;
  return 0;
}

bool CIndex::WriteEntries(size_t first, const TIndexItem* items, size_t n) {
  // first counts from 0, while slots count from 1, so callers pass slot - 1. Entry 2 starts at 16
  // + 2 * 256 = 528.
  return WriteAt(indexFile_, kIndexHeadSize + kIndexItemSize * first, items, n * kIndexItemSize);
}

bool CIndex::WriteSlotCount(size_t count) {
  TIndexHead head = MakeHead(count);
  if (headIncomplete_) return WriteAt(indexFile_, 0, &head, sizeof head);
  // Normally just the two count bytes at offset 10 change and the rest of the header stays as it
  // was.
  return WriteAt(indexFile_, offsetof(TIndexHead, slotCount), &head.slotCount, sizeof head.slotCount);
}

// Writes the text first, then lays out an index whose slot count is the given slot. Returns -1
// when the text fails and -2 when the index does; in the second case the text has already been
// written.
int CIndex::WriteNewFile(const char* textPath, const char* textName, TIndexItem& item, int slot,
                         const void* data, int length, bool textAtStart) {
  CMyEventGuard guard(lock_, 1000);
  TCloseOnExit closer{indexFile_, textFile_};
  if (data == nullptr || length < 0) length = 0;
  if (textFile_.Create(textPath) != 1) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  int64_t offset = 0;
  // Text at the start overwrites without shortening the file: "abc" over "0123456789" leaves
  // "abc3456789".
  if (textAtStart) {
    if (!WriteAt(textFile_, 0, data, static_cast<size_t>(length))) offset = -1;
  } else {
    offset = AppendText(textFile_, data, length);
  }
  textFile_.Close();
  if (offset < 0) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  if (slot < 0 || slot > kIndexMaxEntries || indexFile_.Create(indexPath_.c_str()) != 1) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -2;
  }
  // Slot 0 asks for an index with a single entry and no blank slots around it.
  if (slot == 0) {
    slot = 1;
  } else {
    // A header and 16 zeroed entries, 4112 bytes. Zeroed entries have DataLen 0 and so read as
    // empty slots. The header follows last, so until then this layout carries a count of 0.
    static const char kZeros[kIndexHeadSize + 16 * kIndexItemSize] = {};
    if (!WriteAt(indexFile_, 0, kZeros, sizeof kZeros) || indexFile_.SetLength(sizeof kZeros) != 1) {
      SetError("Index:%s open err\n", indexPath_.c_str());
      return -2;
    }
  }
  SetText(item, textName, offset, length);
  TIndexHead head = MakeHead(static_cast<size_t>(slot));
  if (!WriteEntries(static_cast<size_t>(slot - 1), &item, 1) || !WriteAt(indexFile_, 0, &head, sizeof head)) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -2;
  }
  return 0;
}

// Loads the table, tidies up (compaction in slot mode, trimming in ordered mode), settles the
// slot, then adds or replaces. Returns 0 also when an item is ignored as not newer; -1 for a file
// error, -2 for compaction, -3 for trimming, -4 when the old text exceeds the buffer limit.
int CIndex::WriteFile(const char* textPath, const char* textName, TIndexItem& item, int slot,
                      const void* data, int length, bool ordered) {
  CMyEventGuard guard(lock_, 1000);
  TCloseOnExit closer{indexFile_, textFile_};
  if (data == nullptr || length < 0) length = 0;
  if (LoadIndex() != 0) return -1;

  if (!ordered) {
    // An item that is not newer than the stored one is dropped with both files untouched. An empty
    // slot has date 0, so any dated item may take it.
    if (slot >= 1 && static_cast<size_t>(slot) <= count_ && !Older(table_[slot - 1], item)) return 0;
    // CheckCompact and Trim can move texts within the file, so they must come before an offset
    // from table_ is used below.
    if (CheckCompact(textPath) != 0) return -2;
  } else if (Trim(textPath, item) != 0) {
    return -3;
  }

  if (slot <= 0) {
    slot = static_cast<int>(count_) + 1;
    // Without a slot the key decides: the last entry with the same SerialId is replaced, otherwise
    // the slot after the end is taken. A slot given by the caller is used without comparing keys.
    for (size_t i = count_; i-- > 0;) {
      if (table_[i].SerialId == item.SerialId) {
        slot = static_cast<int>(i) + 1;
        break;
      }
    }
  }
  // An index beyond the entry limit could never be loaded again.
  if (slot > kIndexMaxEntries) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -1;
  }

  if (static_cast<size_t>(slot) > count_) {
    if (AppendItemText(textPath, textName, item, data, length) != 0) return -1;
    bool ok;
    size_t newCount;
    if (ordered) {
      // Insert after the last entry strictly older than the item, so it goes
      // before entries of the same date and time.
      size_t at = 0;
      for (size_t i = count_; i-- > 0;) {
        if (Older(table_[i], item)) {
          at = i + 1;
          break;
        }
      }
      // The tail is written one place further on from the copy in memory, so the overlap in the
      // file does no harm. With dates 1, 2, 2, 3 a new 2 gets at = 1 and three entries move. When
      // nothing is older at stays 0; when the item is newest the tail is empty.
      ok = WriteEntries(at + 1, table_.data() + at, count_ - at) && WriteEntries(at, &item, 1);
      newCount = count_ + 1;
    } else {
      // Slots between the old end and this slot read as empty.
      static const TIndexItem kEmpty = {};
      ok = true;
      // With 1 entry and slot 4, positions 1 and 2 are cleared and the item goes to position 3.
      // Stale bytes beyond the old count would otherwise become visible entries.
      for (size_t i = count_; ok && i + 1 < static_cast<size_t>(slot); ++i) ok = WriteEntries(i, &kEmpty, 1);
      ok = ok && WriteEntries(static_cast<size_t>(slot - 1), &item, 1);
      newCount = static_cast<size_t>(slot);
    }
    // The count is raised last, so an added slot becomes visible after its entry has been written.
    if (!ok || !WriteSlotCount(newCount)) {
      SetError("Index:%s open err\n", indexPath_.c_str());
      return -1;
    }
    return 0;
  }

  // Replacement of an existing entry: the old text is zeroed, the new text
  // goes where ChooseTextOffset says, the entry keeps its place.
  TIndexItem& old = table_[slot - 1];
  // Open, unlike Create, fails when the text file is missing; the index entry is still unchanged
  // then.
  if (textFile_.Open(textPath, MFile::kReadWrite) != 1) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  if (!EnsureBuffer(old.DataLen)) return -4;
  int64_t textSize = textFile_.GetLength();
  if (textSize < 0) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  // Nothing is zeroed when the old entry is empty or points outside the file, so a damaged entry
  // cannot wipe other texts or extend the file.
  if (TextInFile(old, textSize)) {
    memset(textBuf_.data(), 0, static_cast<size_t>(old.DataLen));
    if (!WriteAt(textFile_, old.Offset, textBuf_.data(), static_cast<size_t>(old.DataLen))) {
      SetError("Text:%s open err\n", textPath);
      return -1;
    }
  }
  // The old block was zeroed first, so a shorter text put back there leaves zeros behind it, not
  // remains of the old one.
  int64_t offset = ChooseTextOffset(static_cast<size_t>(slot - 1), length, textSize);
  if (offset + length > kMaxOffset || !WriteAt(textFile_, offset, data, static_cast<size_t>(length))) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  textFile_.Close();
  SetText(item, textName, offset, length);
  // The slot count needs no update, as the slot lies within it. The header is complete here too,
  // because an incomplete one loads no entries to replace.
  if (!WriteEntries(static_cast<size_t>(slot - 1), &item, 1)) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -1;
  }
  return 0;
}

// Adds at the end or replaces by key, with no ordering, date check or trimming. A replaced entry
// gets its new text at the end of the text file, and the old bytes are left as they were.
int CIndex::AppendFile(const char* textPath, const char* textName, TIndexItem& item, int slot,
                       const void* data, int length) {
  CMyEventGuard guard(lock_, 1000);
  TCloseOnExit closer{indexFile_, textFile_};
  if (data == nullptr || length < 0) length = 0;
  if (LoadIndex() != 0) return -1;
  size_t slotCount = count_;
  bool found = false;
  for (size_t i = count_; i-- > 0;) {
    if (table_[i].SerialId == item.SerialId) {
      // A key match overrides the slot the caller passed in.
      slot = static_cast<int>(i) + 1;
      found = true;
      break;
    }
  }
  if (!found) {
    if (slot <= 0) slot = static_cast<int>(count_) + 1;
    // A slot past the end raises the count to that slot: 2 entries and slot 5 give a count of 5.
    if (static_cast<size_t>(slot) > slotCount) slotCount = static_cast<size_t>(slot);
  }
  if (slot > kIndexMaxEntries) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -1;
  }
  if (AppendItemText(textPath, textName, item, data, length) != 0) return -1;
  TIndexHead head = MakeHead(slotCount);
  if (!WriteEntries(static_cast<size_t>(slot - 1), &item, 1) || !WriteAt(indexFile_, 0, &head, sizeof head)) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -1;
  }
  return 0;
}

int CIndex::CreateEmptyIndex(const char* path) {
  CMyEventGuard guard(lock_, 1000);
  MFile f;
  TIndexHead head = MakeHead(0);
  // SetLength cuts whatever followed the header in an existing file. A local file object is used,
  // so the attached path and the instance's own files are not involved.
  if (f.Create(path) != 1 || !WriteAt(f, 0, &head, sizeof head) || f.SetLength(sizeof head) != 1) {
    SetError("Empty Index:%s error\n", path);
    return -2;
  }
  return 0;
}

int CIndex::CreateEmptyText(const char* path) {
  CMyEventGuard guard(lock_, 1000);
  MFile f;
  // Create keeps existing contents, so the length is set to 0 explicitly.
  if (f.Create(path) != 1 || f.SetLength(0) != 1) {
    SetError("Empty Txt:%s error\n", path);
    return -1;
  }
  return 0;
}
