// Test support: a throw-away installation tree for tests that run product
// processors or the whole download path against real files.
//
// TTestTree makes a fresh temporary directory, changes the working directory
// into its "run/" folder (the program resolves "././" names against the
// working directory), pretends the program was invoked as <root>/bin/dovizovu
// (so ProgramDir() is <root>/bin/), and writes "././dvf10.ini" with mlpath and
// temppath inside the tree and an empty product settings file. The destructor
// goes back to the previous working directory and removes the tree.
//
// ctest runs every test case in its own process, so changing the working
// directory here is safe; a test must not leave threads running past the
// tree's lifetime.
#ifndef TESTS_SUPPORT_TESTTREE_H
#define TESTS_SUPPORT_TESTTREE_H

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Paths.h"

class TTestTree {
 public:
  TTestTree() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvtree.XXXXXX";
    char buf[PATH_MAX];
    snprintf(buf, sizeof buf, "%s", tmpl.c_str());
    root_ = mkdtemp(buf) ? buf : "";
    if (getcwd(buf, sizeof buf)) oldCwd_ = buf;
    Mkdirs(root_ + "/bin");
    Mkdirs(root_ + "/run");
    Mkdirs(root_ + "/main");
    Mkdirs(root_ + "/temp");
    Mkdirs(root_ + "/Share/ZA018001/sysdata/kfinfo");
    Mkdirs(root_ + "/Log/SA018003");
    if (chdir((root_ + "/run").c_str()) != 0) perror("chdir");
    SetProgramPathForTest(root_ + "/bin/dovizovu");
    WriteFile(Run("dvf10.ini"), "[PRODUCTMAIN]\r\nmlpath = " + MainDir() +
                                    "\r\ntemppath = " + TempDir() + "\r\nTempPath = " +
                                    TempDir() + "\r\n");
    WriteFile(ProductIni(), "");
  }
  ~TTestTree() {
    SetProgramPathForTest("");
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) perror("chdir");
    if (!root_.empty() && getenv("DV_KEEP_TREE") == nullptr)
      (void)!system(("rm -rf '" + root_ + "'").c_str());
  }
  TTestTree(const TTestTree&) = delete;
  TTestTree& operator=(const TTestTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string MainDir() const { return root_ + "/main/"; }  // mlpath
  std::string TempDir() const { return root_ + "/temp/"; }  // temppath
  std::string Run(const std::string& name) const { return root_ + "/run/" + name; }
  std::string ProductIni() const { return root_ + "/bin/../Share/ZA018001/sysdata/kfinfo/product.ini"; }
  std::string LogDir() const { return root_ + "/bin/../Log/SA018003/"; }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

  static void Mkdirs(const std::string& path) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    if (!path.empty() && path[0] == '/') cur = "/";
    while (std::getline(ss, part, '/')) {
      if (part.empty()) continue;
      cur += part + "/";
      mkdir(cur.c_str(), 0777);
    }
  }
  static void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

 private:
  std::string root_;
  std::string oldCwd_;
};

// Builders of package items: fixed-width character fields, left-aligned and
// padded with blanks (numbers) or NULs (texts), as the server sends them.
struct TItemFields {
  std::string serial = "1";
  char market = '0';
  std::string code = "600000";
  std::string titleId = "01";
  std::string date1 = "20240301", time1 = "093000";
  std::string date2 = "20240301", time2 = "093000";
  std::string title = "title";
  std::string classCode = "0";  // extended head only
  std::string data = "text";
};

inline std::string PadField(const std::string& v, size_t width, char pad = ' ') {
  std::string s = v.substr(0, width);
  s.resize(width, pad);
  return s;
}

// Standard head (125 bytes) or long-code head (149 bytes, 30-char code).
inline std::string MakeStandardItem(const TItemFields& f, bool longCode = false) {
  std::string s;
  s += PadField(f.serial, 12);
  s += f.market;
  s += PadField(f.code, longCode ? 30 : 6, '\0');
  s += PadField(f.titleId, 2);
  s += PadField(f.date1, 8) + PadField(f.time1, 6) + PadField(f.date2, 8) + PadField(f.time2, 6);
  s += PadField(f.title, 64, '\0');
  s += PadField(std::to_string(f.data.size()), 12);
  return s + f.data;
}

// Extended head (138 bytes): the standard head's first 113 bytes, a 13-byte
// class code, then the data length.
inline std::string MakeExtendedItem(const TItemFields& f) {
  std::string s = MakeStandardItem(f).substr(0, 113);
  s += PadField(f.classCode, 13);
  s += PadField(std::to_string(f.data.size()), 12);
  return s + f.data;
}

// 21-byte (or 45-byte with a long code) delete item.
inline std::string MakeDeleteItem(const std::string& serial, char market, const std::string& code,
                                  const std::string& titleId = "01", bool longCode = false) {
  return PadField(serial, 12) + std::string(1, market) + PadField(code, longCode ? 30 : 6, '\0') +
         PadField(titleId, 2);
}

// A package: the lead marker, then the items separated by the marker.
inline std::string MakePackage(std::initializer_list<std::string> items) {
  const std::string marker("\x01\x02\x03\x04", 4);
  std::string s = marker;
  bool first = true;
  for (const auto& it : items) {
    if (!first) s += marker;
    s += it;
    first = false;
  }
  return s;
}

#endif  // TESTS_SUPPORT_TESTTREE_H
