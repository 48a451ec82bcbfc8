// Test support for the product processor tests: run one package through a
// product, read index files back as TIndexHead + TIndexItem records, build
// ".rid" delete lists, read the day's product error log, and list the files
// a tree holds (to prove that nothing was written).
//
// Header-only; every helper works on the caller's TTestTree paths.
#ifndef TESTS_SUPPORT_PRODUCTFILECHECKS_H
#define TESTS_SUPPORT_PRODUCTFILECHECKS_H

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "product/IndexFormat.h"
#include "product/ProductBase.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

// Writes the package as P<no>/<serial>.dat and processes it synchronously.
inline bool RunProductPackage(const TTestTree& tree, CProductBase& product,
                              std::initializer_list<std::string> items, int serial = 1) {
  const std::string dir = tree.TempDir() + "P" + std::to_string(product.ProductNo()) + "/";
  TTestTree::Mkdirs(dir);
  TTestTree::WriteFile(dir + std::to_string(serial) + ".dat", MakePackage(items));
  product.SetPacing(0, 0);
  return product.ProcessNextPackage();
}

// An index file as a reader sees it: the header and its entries (as many as
// the header counts and the file holds).
struct TIndexFileView {
  bool present = false;
  size_t fileSize = 0;
  TIndexHead head{};
  std::vector<TIndexItem> items;
};

inline TIndexFileView ReadIndexFileView(const std::string& path) {
  TIndexFileView v;
  if (!TTestTree::Exists(path)) return v;
  const std::string bytes = TTestTree::ReadFile(path);
  v.present = true;
  v.fileSize = bytes.size();
  if (bytes.size() < sizeof(TIndexHead)) return v;
  memcpy(&v.head, bytes.data(), sizeof v.head);
  size_t n = (bytes.size() - sizeof(TIndexHead)) / sizeof(TIndexItem);
  if (v.head.slotCount < n) n = v.head.slotCount;
  v.items.resize(n);
  if (n) memcpy(v.items.data(), bytes.data() + sizeof(TIndexHead), n * sizeof(TIndexItem));
  return v;
}

// A ".rid" list: a header counting `count` records (the serials' number
// unless given) with recognisable reserved bytes, then one record per serial
// whose title names its position.
inline std::string MakeRidList(const std::vector<uint32_t>& serials, int count = -1) {
  TIndexHead head{};
  memcpy(head.signature, "TESSARON", 8);
  head.formatA = 1;
  head.formatB = 1;
  head.slotCount = static_cast<uint16_t>(count < 0 ? serials.size() : count);
  head.reserved[0] = 0x5A;
  std::string s(reinterpret_cast<const char*>(&head), sizeof head);
  for (size_t i = 0; i < serials.size(); ++i) {
    TIndexItem item{};
    item.Type = 2;
    snprintf(item.Title, sizeof item.Title, "record %zu", i);
    item.SerialId = serials[i];
    s.append(reinterpret_cast<const char*>(&item), sizeof item);
  }
  return s;
}

// Record i of a ".rid" list built by MakeRidList (from a file's bytes).
inline std::string RidRecord(const std::string& bytes, size_t i) {
  return bytes.substr(sizeof(TIndexHead) + i * sizeof(TIndexItem), sizeof(TIndexItem));
}

// Today's product error log (empty when none was written).
inline std::string ReadProductErrorLog(const TTestTree& tree) {
  TLocalTime t = Clock().Local();
  char name[32];
  snprintf(name, sizeof name, "%04d%02d%02d.cnt", t.year, t.month, t.day);
  return TTestTree::ReadFile(tree.LogDir() + name);
}

// Every regular file below dir, as paths relative to it.
inline std::vector<std::string> ListRegularFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) out.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  return out;
}

#endif  // TESTS_SUPPORT_PRODUCTFILECHECKS_H
