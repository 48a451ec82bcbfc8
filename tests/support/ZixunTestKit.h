// Test support for the news, menu, report-forms and etc-file product tests:
// reading an index file back, dropping a package into a product folder, and
// reading the day's product error log.
#ifndef TESTS_SUPPORT_ZIXUNTESTKIT_H
#define TESTS_SUPPORT_ZIXUNTESTKIT_H

#include <cstring>
#include <string>
#include <vector>

#include "product/IndexFormat.h"
#include "tests/support/TestTree.h"

struct TIndexFileView {
  bool present = false;
  size_t fileSize = 0;
  TIndexHead head = {};
  std::vector<TIndexItem> items;  // the entries the file holds (whatever the header says)
};

inline TIndexFileView ReadIndexFileView(const std::string& path) {
  TIndexFileView v;
  if (!TTestTree::Exists(path)) return v;
  v.present = true;
  std::string bytes = TTestTree::ReadFile(path);
  v.fileSize = bytes.size();
  if (bytes.size() >= sizeof(TIndexHead)) memcpy(&v.head, bytes.data(), sizeof(TIndexHead));
  for (size_t at = sizeof(TIndexHead); at + sizeof(TIndexItem) <= bytes.size(); at += sizeof(TIndexItem)) {
    TIndexItem item;
    memcpy(&item, bytes.data() + at, sizeof item);
    v.items.push_back(item);
  }
  return v;
}

// The text of an entry, read from the text file beside the index.
inline std::string EntryText(const std::string& dir, const TIndexItem& item) {
  std::string text = TTestTree::ReadFile(dir + item.FileName);
  if (item.Offset < 0 || item.DataLen < 0 || size_t(item.Offset) + size_t(item.DataLen) > text.size())
    return "<out of file>";
  return text.substr(size_t(item.Offset), size_t(item.DataLen));
}

// Writes a package file <temp>/P<product>/<serial>.dat.
inline void DropPackage(const TTestTree& tree, int product, int serial, const std::string& content) {
  std::string dir = tree.TempDir() + "P" + std::to_string(product) + "/";
  TTestTree::Mkdirs(dir);
  TTestTree::WriteFile(dir + std::to_string(serial) + ".dat", content);
}

// The product error log of a day (empty when none was written).
inline std::string ProductErrorLog(const TTestTree& tree, const std::string& ymd) {
  return TTestTree::ReadFile(tree.LogDir() + ymd + ".cnt");
}

#endif  // TESTS_SUPPORT_ZIXUNTESTKIT_H
