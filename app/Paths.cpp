// File locations: the invocation path from the own command line, its split
// into root, directory, name and extension, and every path derived from it and
// from "KFConfig.ini". Nothing is cached; each call reads the files anew.
// Thread safety: the test override is guarded by a mutex; the rest is
// stateless.
#include "app/Paths.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

// Works out where the program was started and builds file names from that. GetProgramPath supplies
// the invocation path, SplitPath cuts it up, and ProgramDir joins root and directory again as the
// prefix of the derived paths. These then take one of two branches: without a config file built-in
// relative defaults apply, with one its values do, key by key. Nothing normalises the result, so
// ".." parts stay in it.
std::mutex gOverrideMu;
std::string gOverride;  // guarded by gOverrideMu; empty: use the command line

const char kDefaultLogDir[] = "../Log/SA018003/";
const char kDefaultLockFile[] = "../Share/ZA018001/dovizovu.lck";
const char kDefaultZixunDir[] = "../Upload/SA018003/";
const char kDefaultProductDir[] = "../Share/ZA018001/sysdata/kfinfo/";

// Value of key in section "APP_PATH" of ConfigFile(), at most 99 characters.
std::string AppPath(const std::string& config, const char* key, const char* def) {
  return ReadIniText(config, "APP_PATH", key, def, 99);
}

// MFile::Exists reports 0 for a file that is there.
bool ConfigExists(const std::string& config) { return MFile::Exists(config.c_str()) == 0; }

}  // namespace

void SetProgramPathForTest(const std::string& path) {
  std::lock_guard<std::mutex> guard(gOverrideMu);
  gOverride = path;
}

std::string GetProgramPath() {
  {
    std::lock_guard<std::mutex> guard(gOverrideMu);
    if (!gOverride.empty()) return gOverride;
  }
  char procName[64];
  snprintf(procName, sizeof procName, "/proc/%d/cmdline", int(getpid()));
  MFile file;
  if (file.Open(procName, MFile::kRead) != 1) return std::string();
  char buffer[4096];
  ssize_t n = file.ReadFull(buffer, sizeof buffer);
  file.Close();
  if (n <= 0) return std::string();
  std::string text(buffer, size_t(n));
  size_t crlf = text.find("\r\n");
  if (crlf != std::string::npos) text.resize(crlf);
  // NUL bytes separate the arguments in cmdline, so the first one ends the invocation path and
  // drops arguments such as "console".
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;  // kept whole, however long
}

void SplitPath(const char* path, std::string* root, std::string* directory, std::string* name,
               std::string* extension) {
  if (path == nullptr) return;
  const std::string p(path);
  // Up to three characters, like null, leave the outputs untouched, so callers must initialise
  // them.
  if (p.size() <= 3) return;
  size_t last = p.rfind('/');
  // A slash at index 0 alone does not count: "/dovizovu" is all file part, and root and directory
  // stay as they were.
  bool haveSlash = last != std::string::npos && last > 0;
  std::string filePart = haveSlash ? p.substr(last + 1) : p;
  // The first dot splits, so "dv.tar.gz" gives "dv" and ".tar.gz".
  size_t dot = filePart.find('.');
  if (name) *name = filePart.substr(0, dot);
  if (extension) *extension = dot == std::string::npos ? std::string() : filePart.substr(dot);
  if (haveSlash) {
    size_t first = p.find('/');
    if (root) *root = p.substr(0, first + 1);
    // For "/opt/x/dv.tar.gz" first is 0 and last is 6, which gives root "/" and the 6 characters
    // "opt/x/".
    if (directory) *directory = p.substr(first + 1, last - first);
  }
}

std::string ProgramDir() {
  std::string root, directory;
  const std::string path = GetProgramPath();
  SplitPath(path.c_str(), &root, &directory, nullptr, nullptr);
  return root + directory;
}

std::string ConfigFile() { return ProgramDir() + "KFConfig.ini"; }

std::string LogDir() {
  const std::string dir = ProgramDir();
  const std::string config = dir + "KFConfig.ini";
  if (!ConfigExists(config)) return dir + kDefaultLogDir;
  return dir + AppPath(config, "LogFilePath", kDefaultLogDir);
}

std::string LockFilePath(const char* defaultRelative) {
  const std::string dir = ProgramDir();
  const std::string config = dir + "KFConfig.ini";
  // The argument counts only while the config file is missing; once that exists, an absent
  // "LockFile" key falls back to kDefaultLockFile.
  if (!ConfigExists(config)) return dir + (defaultRelative ? defaultRelative : "");
  return dir + AppPath(config, "LockFile", kDefaultLockFile);
}

std::string ZixunIniFile() {
  const std::string dir = ProgramDir();
  const std::string config = dir + "KFConfig.ini";
  if (!ConfigExists(config)) return dir + kDefaultZixunDir + "zixun.ini";
  // The value is joined as it stands and needs its own trailing slash: "zx/" gives "zx/zixun.ini",
  // but "zx" would give "zxzixun.ini".
  return dir + AppPath(config, "ZixunIniPath", kDefaultZixunDir) + "zixun.ini";
}

std::string ZixunTmpIniFile() {
  const std::string dir = ProgramDir();
  const std::string config = dir + "KFConfig.ini";
  if (!ConfigExists(config)) return dir + kDefaultZixunDir + "zixunTmp.ini";
  return dir + AppPath(config, "ZixunIniPath", kDefaultZixunDir) + "zixunTmp.ini";
}

std::string ProductIniFile() {
  const std::string dir = ProgramDir();
  const std::string config = dir + "KFConfig.ini";
  if (!ConfigExists(config)) return dir + kDefaultProductDir + "product.ini";
  // The file name depends on the branch too: any existing config file, even an empty one, switches
  // from "product.ini" to "dvparam.ini".
  return dir + AppPath(config, "ProductIniPath", kDefaultProductDir) + "dvparam.ini";
}
