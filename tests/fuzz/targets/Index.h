// Fuzz body: the index store on corrupt files. The input gives, in order:
// the operation byte, the retention policy (12 bytes), the item (256 bytes),
// the lengths of the index file and of the text to store (2 bytes each), the
// index file bytes, the text, and the rest as the text file. The files are
// laid down in a fresh directory of the private tree, the operation runs, and
// a second write of the same item follows on what the first one left.
#ifndef TESTS_FUZZ_TARGETS_INDEX_H
#define TESTS_FUZZ_TARGETS_INDEX_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "product/Index.h"
#include "tests/fuzz/targets/FuzzTree.h"

namespace fuzz_index {

// What a reader sees: min(slot count, whole entries) entries after the
// header (the signature is never checked).
inline std::vector<TIndexItem> ReadEntries(const std::string& bytes) {
  std::vector<TIndexItem> entries;
  if (bytes.size() < kIndexHeadSize) return entries;
  TIndexHead head;
  memcpy(&head, bytes.data(), sizeof head);
  size_t count = std::min<size_t>(head.slotCount, (bytes.size() - kIndexHeadSize) / kIndexItemSize);
  entries.resize(count);
  if (count) memcpy(entries.data(), bytes.data() + kIndexHeadSize, count * kIndexItemSize);
  return entries;
}

// After a successful AppendFile with slot 0 the last entry of the item's key
// holds the new text.
inline bool AppendedTextReadsBack(const std::string& idx, const std::string& txt,
                                  uint32_t serial, const std::string& text) {
  std::string bytes, texts;
  if (!CFuzzTree::ReadAll(idx, &bytes) || !CFuzzTree::ReadAll(txt, &texts)) return false;
  std::vector<TIndexItem> entries = ReadEntries(bytes);
  for (size_t i = entries.size(); i-- > 0;) {
    const TIndexItem& e = entries[i];
    if (e.SerialId != serial) continue;
    return e.DataLen == int32_t(text.size()) && e.Offset >= 0 &&
           size_t(e.Offset) + text.size() <= texts.size() &&
           texts.compare(size_t(e.Offset), text.size(), text) == 0;
  }
  return false;
}

}  // namespace fuzz_index

inline void FuzzIndex(const uint8_t* data, size_t size) {
  static bool init = [] {
    CFuzzTree& t = CFuzzTree::Get();
    t.Enter();
    CFuzzTree::Mkdirs(t.MainDir() + "idx");
    t.Snapshot();
    return true;
  }();
  (void)init;
  static CIndex* index = new CIndex();
  CFuzzTree& tree = CFuzzTree::Get();
  tree.Enter();
  tree.Reset();

  CFuzzInput in(data, size);
  const uint8_t op = in.Byte();
  TIndexPolicy policy;
  std::string raw = in.Take(sizeof policy);
  raw.resize(sizeof policy, '\0');
  memcpy(&policy, raw.data(), sizeof policy);
  TIndexItem item;
  raw = in.Take(sizeof item);
  raw.resize(sizeof item, '\0');
  memcpy(&item, raw.data(), sizeof item);
  const size_t indexLen = in.U16();
  const size_t textLen = in.U16() % 8192;
  const std::string indexBytes = in.Take(indexLen);
  const std::string text = in.Take(textLen);
  const std::string textFile = in.Rest();

  const std::string dir = tree.MainDir() + "idx/";
  const std::string idx = dir + "600000.idx";
  const std::string txt = dir + "news.txt";
  if ((op & 0x80) == 0) CFuzzTree::WriteAll(idx, indexBytes);  // else: no index file
  CFuzzTree::WriteAll(txt, textFile);
  CFuzzTree::WriteAll(dir + "20240101.txt", "old");  // for the purge of past days
  static const char* kCodes[] = {"600000", "000001", "399001", ""};
  const char* code = kCodes[(op >> 5) & 3];
  const int slot = (op >> 2) & 7 ? ((op >> 2) & 7) * 3 - 3 : 0;  // 0, 3, 6, .. 18

  for (int round = 0; round < 2; ++round) {
    index->Attach(idx.c_str(), policy, code);
    TIndexItem copy = item;
    int r;
    const int kind = round == 0 ? op & 3 : 1;
    if ((op & 0x80) != 0 && round == 0)
      r = index->WriteNewFile(txt.c_str(), "news.txt", copy, slot, text.data(),
                              int(text.size()), (op & 1) != 0);
    else if (kind == 2)
      r = index->AppendFile(txt.c_str(), "news.txt", copy, slot, text.data(), int(text.size()));
    else
      r = index->WriteFile(txt.c_str(), "news.txt", copy, slot, text.data(), int(text.size()),
                           kind != 0);
    index->Reset();
    if (r != 0) continue;
    std::string after;
    if (!CFuzzTree::ReadAll(idx, &after) || after.size() < kIndexHeadSize) abort();
    if (kind == 2 && slot == 0 && !((op & 0x80) != 0 && round == 0) &&
        !fuzz_index::AppendedTextReadsBack(idx, txt, item.SerialId, text))
      abort();
  }
}

#endif  // TESTS_FUZZ_TARGETS_INDEX_H
