// Fuzz body: package cutting and every product's item processor. The first
// input byte picks one of the 24 products; the rest is a package the
// product's downloader would have left: it is written as the product's next
// package file and processed the way the worker does (ProcessNextPackage),
// against the data tree of a private installation that is put back to its
// initial state between inputs. CutPackage itself is checked on the same
// bytes: the items it hands out lie in the data, in order, and are
// separated by the marker.
#ifndef TESTS_FUZZ_TARGETS_PRODUCTS_H
#define TESTS_FUZZ_TARGETS_PRODUCTS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/AllProducts.h"
#include "product/Package.h"
#include "tests/fuzz/targets/FuzzTree.h"

namespace fuzz_products {

struct TState {
  CAllProducts* all = nullptr;
  std::vector<CProductBase*> products;
};

inline TState& State() {
  static TState* st = [] {
    CFuzzTree& tree = CFuzzTree::Get();
    tree.Enter();
    auto* s = new TState();
    s->all = new CAllProducts();  // settings read and directories made here
    s->products = s->all->InConstructionOrder();
    for (CProductBase* p : s->products) p->SetPacing(0, 0);
    tree.Snapshot();
    return s;
  }();
  return *st;
}

inline void CheckCut(const uint8_t* data, size_t size) {
  size_t expect = 4;  // where the next item must start
  bool any = false;
  CutPackage(data, size, [&](const uint8_t* item, size_t len) {
    if (item < data || item + len > data + size) abort();
    size_t at = size_t(item - data);
    if (any) {
      if (at != expect + 4 || memcmp(data + expect, kItemMarker, 4) != 0) abort();
    } else if (at != 4) {
      abort();
    }
    if (memmem(item, len, kItemMarker, 4) != nullptr) abort();
    expect = at + len;
    any = true;
  });
  if (size > 4 && size <= kPackageLimit && (!any || expect != size)) abort();
}

// Processes package as product p's next package file in a fresh tree.
inline void RunPackage(CProductBase* p, const uint8_t* package, size_t size) {
  CFuzzTree& tree = CFuzzTree::Get();
  tree.Enter();
  tree.Reset();
  CFuzzTree::Mkdirs(p->PackageDir());
  CFuzzTree::WriteAll(p->PackageDir() + "7.dat",
                      std::string(reinterpret_cast<const char*>(package), size));
  p->ProcessNextPackage();
}

}  // namespace fuzz_products

inline void FuzzProducts(const uint8_t* data, size_t size) {
  fuzz_products::TState& st = fuzz_products::State();
  if (size == 0) return;
  CProductBase* p = st.products[data[0] % st.products.size()];
  ++data;
  --size;
  fuzz_products::CheckCut(data, size);
  // The etc-file product writes where the item's directory says.
  if (p->Spec().singleItem && size >= 4 && !CFuzzTree::Get().EtcItemInside(data + 4, size - 4))
    return;
  fuzz_products::RunPackage(p, data, size);
}

#endif  // TESTS_FUZZ_TARGETS_PRODUCTS_H
