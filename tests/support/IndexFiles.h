// Test support: reading and writing the terminal's index files byte for byte
// (TIndexHead + 256-byte TIndexItem entries), so tests can lay out an index by
// hand (large, old or corrupt) and check what the index store left behind.
#ifndef TESTS_SUPPORT_INDEXFILES_H
#define TESTS_SUPPORT_INDEXFILES_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "product/IndexFormat.h"
#include "tests/support/TestTree.h"

// An entry with the fields the store reads (all other bytes zero).
inline TIndexItem MakeIndexItem(uint32_t serial, uint32_t date, uint32_t time = 100000,
                                uint8_t market = 1) {
  TIndexItem it;
  memset(&it, 0, sizeof it);
  it.Market = market;
  it.Date = date;
  it.Time = time;
  it.SerialId = serial;
  snprintf(it.Title, sizeof it.Title, "t%u", serial);
  return it;
}

struct TIndexFile {
  TIndexHead head = {};
  std::vector<TIndexItem> entries;  // every whole entry in the file
  size_t size = 0;
};

inline TIndexFile ReadIndexFile(const std::string& path) {
  std::string bytes = TTestTree::ReadFile(path);
  TIndexFile f;
  f.size = bytes.size();
  if (bytes.size() >= 16) memcpy(&f.head, bytes.data(), 16);
  for (size_t off = 16; off + 256 <= bytes.size(); off += 256) {
    TIndexItem it;
    memcpy(&it, bytes.data() + off, 256);
    f.entries.push_back(it);
  }
  return f;
}

// Writes the header (with slotCount, or the number of entries) and entries.
inline void WriteIndexFile(const std::string& path, const std::vector<TIndexItem>& entries,
                           int slotCount = -1) {
  TIndexHead h = {};
  memcpy(h.signature, "TESSARON", 8);
  h.formatA = h.formatB = 1;
  h.slotCount = static_cast<uint16_t>(slotCount < 0 ? entries.size() : size_t(slotCount));
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  if (!entries.empty())
    bytes.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(TIndexItem));
  TTestTree::WriteFile(path, bytes);
}

// The text an entry points at (empty when it points outside the text).
inline std::string EntryText(const std::string& text, const TIndexItem& e) {
  if (e.Offset < 0 || e.DataLen < 0 || size_t(e.Offset) + size_t(e.DataLen) > text.size()) return "";
  return text.substr(size_t(e.Offset), size_t(e.DataLen));
}

#endif  // TESTS_SUPPORT_INDEXFILES_H
