// Fuzz body: the etc-file item and the two menu files, with the existing
// file content taken from the input. Byte 0 picks the case, bytes 1-2 give
// the length of the existing content, which follows; the rest is the item
// (etc-file), the 18-byte menu items of one record (Info3 "menu.ini") or
// the column items of one record (zixun "zxmenu.ini").
#ifndef TESTS_FUZZ_TARGETS_ETCMENU_H
#define TESTS_FUZZ_TARGETS_ETCMENU_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "product/Package.h"
#include "product/SafeName.h"
#include "products/etcfile/EtcFileItem.h"
#include "products/etcfile/EtcFileProduct.h"
#include "products/info3/Info3MenuProduct.h"
#include "products/zixun/ZixunMenuProduct.h"
#include "tests/fuzz/targets/FuzzTree.h"

namespace fuzz_etcmenu {

struct TState {
  CEtcFileProduct* etc = nullptr;
  CInfo3_MenuProduct* info3 = nullptr;
  CZixun_MenuProduct* zixun = nullptr;
};

inline TState& State() {
  static TState* st = [] {
    CFuzzTree& tree = CFuzzTree::Get();
    tree.Enter();
    auto* s = new TState();
    s->etc = new CEtcFileProduct();
    s->info3 = new CInfo3_MenuProduct();
    s->zixun = new CZixun_MenuProduct();
    s->etc->SetPacing(0, 0);
    s->info3->SetPacing(0, 0);
    s->zixun->SetPacing(0, 0);
    tree.Snapshot();
    return s;
  }();
  return *st;
}

inline std::string Field(const std::string& v, size_t width, char pad) {
  std::string s = v.substr(0, width);
  s.resize(width, pad);
  return s;
}

// One standard-head item carrying data.
inline std::string StandardItem(const std::string& data) {
  return Field("1", 12, ' ') + "0" + Field("600000", 6, '\0') + "01" + "20240301093000" +
         "20240301093000" + Field("menu", 64, '\0') + Field(std::to_string(data.size()), 12, ' ') +
         data;
}

inline void Drop(CProductBase* p, const std::string& package) {
  CFuzzTree::Mkdirs(p->PackageDir());
  CFuzzTree::WriteAll(p->PackageDir() + "7.dat", package);
  p->ProcessNextPackage();
}

}  // namespace fuzz_etcmenu

inline void FuzzEtcMenu(const uint8_t* data, size_t size) {
  fuzz_etcmenu::TState& st = fuzz_etcmenu::State();
  CFuzzTree& tree = CFuzzTree::Get();
  tree.Enter();
  tree.Reset();
  CFuzzInput in(data, size);
  const uint8_t which = in.Byte();
  const std::string existing = in.Take(in.U16());
  const std::string rest = in.Rest();
  const uint8_t* item = reinterpret_cast<const uint8_t*>(rest.data());
  const std::string marker(reinterpret_cast<const char*>(kItemMarker), 4);

  switch (which % 3) {
    case 0: {  // etc-file: existing file at the target, then the item replaces it
      if (!tree.EtcItemInside(item, rest.size())) return;
      TEtcFileItem file;
      std::string path;
      if (ParseEtcFileItem(item, rest.size(), &file) == EEtcParse::kOk) {
        std::string dir = EtcTargetDirectory(tree.MainDir(), file.directory);
        CFuzzTree::Mkdirs(dir);
        const std::string lower = LowerAscii(file.name);
        path = EtcRedirect(lower, dir) + lower;
        CFuzzTree::Mkdirs(path.substr(0, path.rfind('/')));
        CFuzzTree::WriteAll(path, existing);
      }
      const int r = st.etc->DoEtcFile(item, rest.size());
      if (r == 0) {
        // Delivered: the file holds the content (the news menu rewritten).
        std::string want(reinterpret_cast<const char*>(file.content), file.contentLength);
        if (LowerAscii(file.name) == "zxmenu.ini") RewriteMenuPaths(&want);
        std::string got;
        if (!CFuzzTree::ReadAll(path, &got) || got != want) abort();
      }
      break;
    }
    case 1: {  // Info3 menu.ini of the first menu item's stock
      if (rest.size() >= 18) {
        const char market = rest[0];
        const std::string code = FieldText(item + 1, 6);
        if ((market == '0' || market == '1') && IsSafeFileName(code)) {
          const std::string dir = st.info3->PrimaryDir(market == '0' ? kDirSh : kDirSz) + code + "/";
          CFuzzTree::Mkdirs(dir);
          CFuzzTree::WriteAll(dir + "menu.ini", existing);
        }
      }
      fuzz_etcmenu::Drop(st.info3, marker + fuzz_etcmenu::StandardItem(rest));
      break;
    }
    default: {  // zixun zxmenu.ini
      CFuzzTree::Mkdirs(st.zixun->MenuDir());
      CFuzzTree::WriteAll(st.zixun->MenuDir() + "zxmenu.ini", existing);
      fuzz_etcmenu::Drop(st.zixun, marker + fuzz_etcmenu::StandardItem(rest));
      break;
    }
  }
}

#endif  // TESTS_FUZZ_TARGETS_ETCMENU_H
