// CIndex: where a replacement text goes (ChooseTextOffset), the compaction of
// a slot-mode text file that has become mostly dead space, and the trimming of
// ordered indexes by age or count. A compaction builds the new text file
// beside the old one (the text path with its last character replaced by '$')
// and renames it over the old one only when it is complete, so a failure
// leaves both files as they were.
#include <cstdio>
#include <cstring>

#include "product/Index.h"

int64_t CIndex::ChooseTextOffset(size_t entry, int length, int64_t textSize) const {
  const TIndexItem& old = table_[entry];
  if (!TextInFile(old, textSize)) return textSize;
  if (old.DataLen >= length) return old.Offset;
  bool haveNext = false;
  int64_t next = 0;
  for (size_t i = 0; i < count_; ++i) {
    if (i == entry) continue;
    const TIndexItem& e = table_[i];
    if (e.Offset == old.Offset && e.DataLen > 0) return textSize;  // shared block
    if (e.Offset > old.Offset && (!haveNext || e.Offset < next)) {
      next = e.Offset;
      haveNext = true;
    }
  }
  if (haveNext && next - old.Offset >= length) return old.Offset;
  return textSize;
}

int CIndex::CheckCompact(const char* textPath) {
  CMyEventGuard guard(lock_, 1000);
  if (count_ != 16 || policy_.compactPercent == 0) return 0;
  int64_t total = 0;
  for (size_t i = 0; i < count_; ++i) {
    if (table_[i].DataLen <= 0) return 0;
    total += table_[i].DataLen;
  }
  MFile text;
  if (text.Open(textPath, MFile::kReadWrite) != 1) {
    SetError("Text:%s open err\n", textPath);
    return -1;
  }
  int64_t size = text.GetLength();
  text.Close();
  if (size <= 0) return 0;
  if (total * 100 / size < policy_.compactPercent) return Compact(textPath);
  return 0;
}

int CIndex::Compact(const char* textPath) {
  CMyEventGuard guard(lock_, 1000);
  std::vector<TIndexItem> moved(table_.begin(), table_.begin() + static_cast<long>(count_));
  if (MFile::Exists(textPath) == 0) {
    if (textFile_.Open(textPath, MFile::kReadWrite) != 1) {
      SetError("Text:%s open err\n", textPath);
      return -3;
    }
    std::string tempPath = textPath;
    tempPath.back() = '$';
    MFile::Remove(tempPath.c_str());
    MFile temp;
    if (temp.Create(tempPath.c_str()) != 1) {
      textFile_.Close();
      SetError("Text:%s open err\n", tempPath.c_str());
      return -2;
    }
    auto fail = [&]() {
      temp.Close();
      MFile::Remove(tempPath.c_str());
      textFile_.Close();
      SetError("Text:%s open err\n", textPath);
      return -3;
    };
    int64_t size = textFile_.GetLength();
    if (size < 0) return fail();
    int64_t position = 0;
    for (TIndexItem& e : moved) {
      // An entry whose text is not inside the file keeps no text.
      if (!TextInFile(e, size)) {
        e.DataLen = e.DataLen > 0 ? 0 : e.DataLen;
        e.Offset = static_cast<int32_t>(position);
        continue;
      }
      if (!EnsureBuffer(e.DataLen)) return fail();
      size_t n = static_cast<size_t>(e.DataLen);
      if (textFile_.Seek(e.Offset, SEEK_SET) != e.Offset ||
          textFile_.ReadFull(textBuf_.data(), n) != static_cast<ssize_t>(n) ||
          temp.WriteFull(textBuf_.data(), n) != static_cast<ssize_t>(n))
        return fail();
      e.Offset = static_cast<int32_t>(position);
      position += e.DataLen;
    }
    textFile_.Close();
    temp.Close();
    if (MFile::Rename(tempPath.c_str(), textPath) != 1) {
      MFile::Remove(tempPath.c_str());
      SetError("Text:%s open err\n", textPath);
      return -3;
    }
  }
  std::copy(moved.begin(), moved.end(), table_.begin());
  if (!WriteSlotCount(count_) || !WriteEntries(0, table_.data(), count_) ||
      indexFile_.SetLength(static_cast<off_t>(kIndexHeadSize + kIndexItemSize * count_)) != 1) {
    SetError("Index:%s open err\n", indexPath_.c_str());
    return -3;
  }
  return 0;
}

int CIndex::Trim(const char* textPath, const TIndexItem& item) {
  CMyEventGuard guard(lock_, 1000);
  std::string path = textPath ? textPath : "";
  size_t slash = path.rfind('/');
  PurgeByKind(item.Market, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));

  bool special = (item.Market == 1 && strncmp(stockCode_, "000001", 6) == 0) ||
                 (item.Market == 2 && strncmp(stockCode_, "399001", 6) == 0);
  int days = special ? policy_.specialDays : policy_.keepDays;
  size_t limitCount = special ? policy_.specialCount : policy_.keepCount;

  long cut = 0;
  if (days > 0) {
    // The market index file named "3" keeps one day only.
    if (special) {
      size_t s = indexPath_.rfind('/');
      std::string name = indexPath_.substr(s == std::string::npos ? 0 : s + 1);
      size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.resize(dot);
      if (name == "3") days = 1;
    }
    cut = -1;
    for (size_t i = 0; i < count_; ++i) {
      if (AgeInDays(table_[i].Date) < days) {
        cut = static_cast<long>(i);
        break;
      }
    }
  } else if (limitCount > 0 && count_ >= limitCount + 100) {
    cut = static_cast<long>(count_ - limitCount);
  }

  if (cut == 0) return 0;
  if (cut < 0) {
    count_ = 0;
  } else {
    std::copy(table_.begin() + cut, table_.begin() + static_cast<long>(count_), table_.begin());
    count_ -= static_cast<size_t>(cut);
  }
  return Compact(textPath);
}
