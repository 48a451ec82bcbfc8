// Test support for the news products: reading an index file back (header and
// entries, as the terminal would), the text of an entry, the day's product
// error log, a package run helper, and a working directory two levels below
// the tree root, so that "../../sysdata/..." targets stay inside the tree.
#ifndef TESTS_SUPPORT_NEWSINDEXFILES_H
#define TESTS_SUPPORT_NEWSINDEXFILES_H

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "product/IndexFormat.h"
#include "product/ProductBase.h"
#include "tests/support/TestTree.h"

struct TReadIndex {
  bool present = false;
  TIndexHead head{};
  std::vector<TIndexItem> items;
};

inline TReadIndex ReadNewsIndex(const std::string& path) {
  TReadIndex r;
  if (!TTestTree::Exists(path)) return r;
  r.present = true;
  const std::string bytes = TTestTree::ReadFile(path);
  if (bytes.size() < kIndexHeadSize) return r;
  memcpy(&r.head, bytes.data(), kIndexHeadSize);
  size_t fits = (bytes.size() - kIndexHeadSize) / kIndexItemSize;
  size_t n = r.head.slotCount < fits ? r.head.slotCount : fits;
  r.items.resize(n);
  if (n) memcpy(r.items.data(), bytes.data() + kIndexHeadSize, n * kIndexItemSize);
  return r;
}

// The entry's text, read from the text file beside the index.
inline std::string NewsEntryText(const std::string& dir, const TIndexItem& item) {
  const std::string all = TTestTree::ReadFile(dir + item.FileName);
  if (item.Offset < 0 || item.DataLen < 0 ||
      static_cast<size_t>(item.Offset) + static_cast<size_t>(item.DataLen) > all.size())
    return "<out of range>";
  return all.substr(static_cast<size_t>(item.Offset), static_cast<size_t>(item.DataLen));
}

// The product error log of a day ("YYYYMMDD.cnt"), empty when absent.
inline std::string NewsErrorLog(const TTestTree& tree, const std::string& ymd) {
  return TTestTree::ReadFile(tree.LogDir() + ymd + ".cnt");
}

// Moves the working directory to <root>/w/x/run (with copies of the "././"
// settings files), so "../../sysdata/tnzx/" is <root>/w/sysdata/tnzx/.
inline std::string EnterDeepRunDir(const TTestTree& tree) {
  const std::string run = tree.Path("w/x/run/");
  TTestTree::Mkdirs(run);
  for (const char* name : {"dvf10.ini", "dvparam.ini"}) {
    if (TTestTree::Exists(tree.Run(name)))
      TTestTree::WriteFile(run + name, TTestTree::ReadFile(tree.Run(name)));
  }
  if (chdir(run.c_str()) != 0) return std::string();
  return tree.Path("w/sysdata/tnzx/");
}

// Writes the package as P<n>/<serial>.dat and lets the product process it.
inline bool RunNewsPackage(const TTestTree& tree, CProductBase& product, int serial,
                           const std::string& package) {
  const std::string dir = tree.TempDir() + "P" + std::to_string(product.ProductNo()) + "/";
  TTestTree::Mkdirs(dir);
  TTestTree::WriteFile(dir + std::to_string(serial) + ".dat", package);
  product.SetPacing(0, 0);
  return product.ProcessNextPackage();
}

#endif  // TESTS_SUPPORT_NEWSINDEXFILES_H
