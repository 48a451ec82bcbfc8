// Shared by the fuzz targets: a private throw-away installation tree made
// once per process (mkdtemp), entered before every input, snapshotted after
// the products have made their directories and put back to that snapshot
// between inputs, so every input starts from the same files.
//
// Layout under the root: bin/ (the pretended program directory, so logs and
// the product settings go to bin/../Log and bin/../Share), main/ (mlpath),
// temp/ (temppath) and w/run/, the working directory, two levels deep so
// that the "../../x" names of the products stay inside the root.
#ifndef TESTS_FUZZ_TARGETS_FUZZTREE_H
#define TESTS_FUZZ_TARGETS_FUZZTREE_H

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Paths.h"
#include "products/etcfile/EtcFileItem.h"

class CFuzzTree {
 public:
  static CFuzzTree& Get() {
    static CFuzzTree* tree = new CFuzzTree();  // never destroyed: removed at exit
    return *tree;
  }

  const std::string& Root() const { return root_; }
  std::string MainDir() const { return root_ + "/main/"; }
  std::string TempDir() const { return root_ + "/temp/"; }
  std::string RunDir() const { return root_ + "/w/run/"; }

  // Makes the tree the process's installation: working directory and
  // program path (another test of the same process may have changed them).
  void Enter() const {
    if (chdir(RunDir().c_str()) != 0) abort();
    SetProgramPathForTest(root_ + "/bin/dovizovu");
  }

  // Records the files and directories that exist now as the state Reset
  // returns to (after putting back an earlier snapshot, so that what one
  // target's last input left never becomes another target's start).
  void Snapshot() {
    if (!dirs_.empty()) Reset();
    files_.clear();
    dirs_.clear();
    gSelf = this;
    nftw(root_.c_str(), &CFuzzTree::Record, 16, FTW_PHYS);
  }

  // Removes what appeared since Snapshot and restores changed files.
  void Reset() {
    gSelf = this;
    nftw(root_.c_str(), &CFuzzTree::Sweep, 16, FTW_PHYS | FTW_DEPTH);
    for (const auto& [path, content] : files_) {
      std::string now;
      if (!ReadAll(path, &now) || now != content) WriteAll(path, content);
    }
    for (const std::string& d : dirs_) mkdir(d.c_str(), 0777);
  }

  static void Mkdirs(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i < path.size(); ++i) {
      cur += path[i];
      if (path[i] == '/' && cur.size() > 1) mkdir(cur.c_str(), 0777);
    }
    mkdir(path.c_str(), 0777);
  }
  static bool WriteAll(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return ok;
  }
  static bool ReadAll(const std::string& path, std::string* out) {
    out->clear();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    close(fd);
    return n == 0;
  }

  // True when path (absolute, or relative to the working directory) names a
  // place inside the root once "." and ".." are resolved lexically. The tree
  // holds no symbolic links, so that is where the kernel would go too.
  bool Inside(const std::string& path) const {
    std::string full = !path.empty() && path[0] == '/' ? path : RunDir() + path;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
      size_t j = full.find('/', i);
      if (j == std::string::npos) j = full.size();
      std::string part = full.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = j + 1;
    }
    std::string norm;
    for (const std::string& p : parts) norm += "/" + p;
    return norm.size() > root_.size() && norm.compare(0, root_.size(), root_) == 0 &&
           norm[root_.size()] == '/';
  }

  // The etc-file product writes wherever an item's directory points (the
  // terminal's layout needs "../../"); the harness hands it only items whose
  // directory and file stay inside the tree.
  bool EtcItemInside(const uint8_t* item, size_t length) const {
    TEtcFileItem file;
    if (ParseEtcFileItem(item, length, &file) != EEtcParse::kOk) return true;  // writes nothing
    std::string dir = EtcTargetDirectory(MainDir(), file.directory);
    return Inside(dir + "x") && Inside(EtcRedirect(LowerAscii(file.name), dir) + "x");
  }

 private:
  CFuzzTree() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvfuzz.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) abort();
    // The lexical check above needs the real name of the root.
    char real[PATH_MAX];
    root_ = realpath(buf.data(), real) ? real : buf.data();
    for (const char* d : {"/bin", "/main", "/temp", "/w/run", "/Share/ZA018001/sysdata/kfinfo",
                          "/Log/SA018003"})
      Mkdirs(root_ + d);
    WriteAll(RunDir() + "dvf10.ini", "[PRODUCTMAIN]\r\nmlpath = " + MainDir() +
                                         "\r\ntemppath = " + TempDir() + "\r\nTempPath = " +
                                         TempDir() + "\r\n");
    WriteAll(root_ + "/Share/ZA018001/sysdata/kfinfo/product.ini", "");
    Enter();
    gRemoveAtExit = root_;
    atexit([] {
      if (!gRemoveAtExit.empty() && getenv("DV_KEEP_TREE") == nullptr)
        nftw(gRemoveAtExit.c_str(), &CFuzzTree::Remove, 16, FTW_PHYS | FTW_DEPTH);
    });
  }

  static int Record(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DP) {
      gSelf->dirs_.insert(path);
    } else {
      std::string content;
      ReadAll(path, &content);
      gSelf->files_[path] = content;
    }
    return 0;
  }
  static int Sweep(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR) {
      if (!gSelf->dirs_.count(path)) rmdir(path);
    } else if (!gSelf->files_.count(path)) {
      unlink(path);
    }
    return 0;
  }
  static int Remove(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR) rmdir(path);
    else unlink(path);
    return 0;
  }

  std::string root_;
  std::map<std::string, std::string> files_;
  std::set<std::string> dirs_;
  static inline CFuzzTree* gSelf = nullptr;
  static inline std::string gRemoveAtExit;
};

// Reads fixed-size fields off the front of a fuzz input; past the end it
// yields zeros.
class CFuzzInput {
 public:
  CFuzzInput(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t U16() {
    uint16_t lo = Byte();
    return uint16_t(lo | (Byte() << 8));
  }
  // Up to n bytes.
  std::string Take(size_t n) {
    if (n > n_) n = n_;
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    n_ -= n;
    return s;
  }
  std::string Rest() { return Take(n_); }
  size_t Left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

#endif  // TESTS_FUZZ_TARGETS_FUZZTREE_H
