// Test support for the reliability tests: for every product 1..24 a record
// (package content) whose one item the product stores, and the trace that
// item leaves in the data tree (a file whose path ends in a given text and
// whose content holds a given text), so a test can prove that a record's
// effect arrived without knowing each product's file layout in detail.
#ifndef TESTS_SUPPORT_FAULTITEMS_H
#define TESTS_SUPPORT_FAULTITEMS_H

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

struct TFaultRecord {
  std::string package;     // the record as the server sends it
  std::string pathSuffix;  // the trace: a file whose path ends so ...
  std::string content;     // ... and that holds these bytes
};

inline std::string FaultToday() {
  char d[16];
  snprintf(d, sizeof d, "%08d", Clock().Local().Ymd());
  return d;
}

// The unique text of record s of product p.
inline std::string FaultToken(int p, int s) {
  char t[32];
  snprintf(t, sizeof t, "FTK%02dS%03d", p % 100, s % 1000);
  return t;
}

inline std::string FaultDigits(int v, int width) {
  char t[32];
  snprintf(t, sizeof t, "%0*d", width, v);
  return t;
}

inline TFaultRecord FaultRecordFor(int p, int s) {
  const std::string today = FaultToday();
  const std::string token = FaultToken(p, s);
  TItemFields f;
  f.serial = std::to_string(1000 + s);
  f.market = '0';
  f.code = "6" + FaultDigits(p, 2) + FaultDigits(s, 3);
  f.titleId = "01";
  f.date1 = f.date2 = today;
  f.time1 = f.time2 = "09" + FaultDigits(s % 60, 2) + "00";
  f.title = "title " + token;
  f.data = "text of " + token + "\r\n";
  f.classCode = "5";
  TFaultRecord r;
  r.content = token;
  std::string item;
  switch (p) {
    case 4: {  // menu items: market, code, spare, menu number, date
      item = MakeStandardItem(f).substr(0, 113);
      const std::string menu = "0" + f.code + " " + FaultDigits(s % 100, 2) + today;
      item += PadField(std::to_string(menu.size()), 12) + menu;
      r.pathSuffix = "/" + f.code + "/menu.ini";
      r.content = today + "," + std::to_string(s % 100) + ".idx";
      break;
    }
    case 10: {  // column items: number, name
      const std::string column = FaultDigits(s % 100, 2) + PadField(token, 16);
      item = MakeStandardItem(f).substr(0, 113) + PadField(std::to_string(column.size()), 12) + column;
      r.pathSuffix = "zxmenu.ini";
      break;
    }
    case 6:
    case 7:
      item = MakeExtendedItem(f);
      break;
    case 11:
      f.title = "rf" + token + ".txt";
      item = MakeStandardItem(f);
      break;
    case 12:
      f.titleId = "08";
      item = MakeStandardItem(f);
      break;
    case 14:
    case 24:
      f.market = '3';
      item = MakeStandardItem(f);
      break;
    case 13: {  // a whole file: name and directory lengths, name, directory, 12 spare bytes
      const std::string name = "etc" + FaultDigits(s, 3) + ".ini";
      const std::string dir = "\\etcfiles\\";
      item = PadField(std::to_string(name.size()), 6) + PadField(std::to_string(dir.size()), 6) + name +
             dir + std::string(12, ' ') + "[x]\r\nv=" + token + "\r\n";
      r.pathSuffix = "/etcfiles/" + name;
      break;
    }
    case 15:
    case 16:
    case 17:
      f.code = "OPT" + FaultDigits(p, 2) + FaultDigits(s, 3);
      item = MakeStandardItem(f, true);
      break;
    default:
      item = MakeStandardItem(f);
      break;
  }
  r.package = MakePackage({item});
  return r;
}

// The contents of every regular file below dir (paths relative to dir).
inline std::map<std::string, std::string> FaultReadTree(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec))
      out[fs::relative(it->path(), dir, ec).string()] = TTestTree::ReadFile(it->path().string());
  return out;
}

// The data tree of an installation: every file below root but the packages,
// logs, settings, program and working directory.
inline std::map<std::string, std::string> FaultReadDataTree(const std::string& root) {
  auto tree = FaultReadTree(root);
  for (auto it = tree.begin(); it != tree.end();) {
    const std::string& rel = it->first;
    bool data = rel != "daemon.out";
    for (const char* top : {"temp/", "Log/", "Share/", "run/", "bin/"}) data = data && rel.rfind(top, 0) != 0;
    it = data ? std::next(it) : tree.erase(it);
  }
  return tree;
}

// True when some file of the tree carries the record's trace.
inline bool FaultTraceFound(const std::map<std::string, std::string>& tree, const TFaultRecord& r) {
  for (const auto& [path, bytes] : tree) {
    if (!r.pathSuffix.empty() &&
        (path.size() < r.pathSuffix.size() ||
         path.compare(path.size() - r.pathSuffix.size(), r.pathSuffix.size(), r.pathSuffix) != 0))
      continue;
    if (bytes.find(r.content) != std::string::npos) return true;
  }
  return false;
}

#endif  // TESTS_SUPPORT_FAULTITEMS_H
