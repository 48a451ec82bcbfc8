// RebuildAnnouncementIndex: journal, move aside, copy today's texts, replace
// the index, clean up (see the header for the crash-safety argument).
#include "products/info2/AnnouncementRebuild.h"

#include <cstring>
#include <map>
#include <climits>
#include <vector>

#include "product/IndexFormat.h"
#include "product/SafeName.h"
#include "utilib/MFile.h"

namespace {

constexpr uint8_t kAnnouncementType = 3;
const char kAsideSuffix[] = "tmp";

struct TParsedIndex {
  TIndexHead head;
  std::vector<TIndexItem> items;
};

TParsedIndex ParseIndex(const std::string& bytes) {
  TParsedIndex p;
  memset(&p.head, 0, sizeof p.head);
  if (bytes.size() < kIndexHeadSize) return p;
  memcpy(&p.head, bytes.data(), sizeof p.head);
  const size_t fits = (bytes.size() - kIndexHeadSize) / kIndexItemSize;
  const size_t count = p.head.slotCount < fits ? p.head.slotCount : fits;
  p.items.resize(count);
  if (count > 0) memcpy(p.items.data(), bytes.data() + kIndexHeadSize, count * kIndexItemSize);
  return p;
}

// The entry's text file name, when it is one this rebuild may touch.
bool AnnouncementFile(const TIndexItem& item, std::string* name) {
  if (item.Type != kAnnouncementType) return false;
  name->assign(item.FileName, strnlen(item.FileName, sizeof item.FileName));
  return IsSafeFileName(*name);
}

bool Exists(const std::string& path) { return MFile::Exists(path.c_str()) == 0; }

// Reads length bytes at offset of path; false when they are not all there.
bool ReadText(const std::string& path, int32_t offset, int32_t length, std::string* out) {
  if (offset < 0 || length < 0) return false;
  MFile file;
  if (file.Open(path.c_str(), MFile::kRead) != 1) return false;
  const off_t size = file.GetLength();
  if (size < 0 || static_cast<int64_t>(offset) + length > size) return false;
  out->assign(static_cast<size_t>(length), '\0');
  if (file.Seek(offset, SEEK_SET) != offset) return false;
  return length == 0 || file.ReadFull(out->data(), out->size()) == length;
}

// Appends text to path (created if missing); *offset receives where it went.
bool AppendText(const std::string& path, const std::string& text, int32_t* offset) {
  MFile file;
  if (file.Create(path.c_str()) != 1) return false;
  const off_t end = file.GetLength();
  if (end < 0 || end + static_cast<off_t>(text.size()) > INT32_MAX) return false;
  if (file.Seek(end, SEEK_SET) != end) return false;
  if (!text.empty() && file.WriteFull(text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    file.SetLength(end);  // leave no half text behind
    return false;
  }
  *offset = static_cast<int32_t>(end);
  return true;
}

void RemoveAsideFiles(const std::string& dir, const std::vector<TIndexItem>& items) {
  std::string name;
  for (const TIndexItem& item : items) {
    if (!AnnouncementFile(item, &name)) continue;
    const std::string aside = dir + name + kAsideSuffix;
    if (Exists(aside)) MFile::Remove(aside.c_str());
  }
}

// How one text file takes part in the rebuild.
enum class EFileState { kRebuilt, kUntouched };

}  // namespace

int RebuildAnnouncementIndex(const std::string& dir, const std::string& indexName,
                             uint32_t today) {
  const std::string indexPath = dir + indexName;
  const std::string journalPath = indexPath + kAsideSuffix;
  if (!Exists(indexPath)) return -1;
  std::string current;
  if (ReadWholeFile(indexPath, &current) != 0) return -1;

  std::string source = current;
  bool journalInPlace = false;
  std::string journal;
  if (Exists(journalPath) && ReadWholeFile(journalPath, &journal) == 0) {
    if (journal == current) {
      // Interrupted before the index was replaced: start over from the
      // journal and the moved-aside texts.
      journalInPlace = true;
    } else {
      // Interrupted after the index was replaced: only the cleanup was left.
      RemoveAsideFiles(dir, ParseIndex(journal).items);
      RemoveAsideFiles(dir, ParseIndex(current).items);
      MFile::Remove(journalPath.c_str());
    }
  }
  if (!journalInPlace &&
      ReplaceFileContent(journalPath, current.data(), current.size()) != 0) {
    return -1;  // without a journal the rebuild would not be crash-safe
  }

  TParsedIndex old = ParseIndex(source);

  // Move every text file aside once, before any text is copied back.
  std::map<std::string, EFileState> files;
  std::string name;
  for (const TIndexItem& item : old.items) {
    if (!AnnouncementFile(item, &name) || files.count(name)) continue;
    const std::string text = dir + name;
    const std::string aside = text + kAsideSuffix;
    EFileState state = EFileState::kRebuilt;
    if (Exists(aside)) {
      // T' is the true old text; T holds a half-finished copy, if anything.
      // Should T refuse to go, the copies still land at its end with their
      // own offsets, so the new index stays true.
      if (Exists(text)) MFile::Remove(text.c_str());
    } else if (Exists(text) && MFile::Rename(text.c_str(), aside.c_str()) != 1) {
      state = EFileState::kUntouched;  // keeps its text where it is
    }
    files[name] = state;
  }

  std::vector<TIndexItem> kept;
  std::string text;
  for (const TIndexItem& item : old.items) {
    if (!AnnouncementFile(item, &name) || item.Date < today) continue;
    const EFileState state = files[name];
    if (state == EFileState::kUntouched) {
      kept.push_back(item);
      continue;
    }
    int32_t offset = 0;
    if (!ReadText(dir + name + kAsideSuffix, item.Offset, item.DataLen, &text)) continue;
    if (!AppendText(dir + name, text, &offset)) continue;
    TIndexItem copy = item;
    copy.Offset = offset;
    kept.push_back(copy);
  }

  TIndexHead head = old.head;
  head.slotCount = static_cast<uint16_t>(kept.size());
  std::string content(reinterpret_cast<const char*>(&head), sizeof head);
  content.append(reinterpret_cast<const char*>(kept.data()), kept.size() * kIndexItemSize);
  if (ReplaceFileContent(indexPath, content.data(), content.size()) != 0) {
    // Put the old texts back so the old index stays true.
    for (const auto& [file, state] : files) {
      if (state != EFileState::kRebuilt) continue;
      const std::string aside = dir + file + kAsideSuffix;
      if (!Exists(aside)) continue;
      MFile::Remove((dir + file).c_str());
      MFile::Rename(aside.c_str(), (dir + file).c_str());
    }
    MFile::Remove(journalPath.c_str());
    return -1;
  }
  RemoveAsideFiles(dir, old.items);
  MFile::Remove(journalPath.c_str());
  return static_cast<int>(kept.size());
}
