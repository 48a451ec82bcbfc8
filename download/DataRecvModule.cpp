// Construction, login settings, temporary folders, start and stop of the
// data receive module.
#include "download/DataRecvModule.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Log.h"
#include "app/Paths.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

// Settles who the client logs in as, prepares the temporary folders and brings the module's parts
// up and down in a fixed order. The constructor reads the terminal number file first, because
// LoadLoginConfig later chooses the login from terminalFound_ and customerNo_. StartModule starts
// the apply thread last, since its passes use the downloaders and the unit, and StopModule ends
// that thread before it takes either away. started_ becomes true after a complete start, so a
// failed start has to undo its own steps. This path is relative to the working directory, while
// dvpath.ini is looked for in the program directory.
const char kDvf10[] = "././dvf10.ini";
const char kDefaultTempRoot[] = "/home/tessaron/temp";
const char kTerminalBase[] = "/opt/tessaron/service/dovizovu/";
const char kTerminalFile[] = "right/mldata.tn4";
constexpr off_t kCustomerNoOffset = 50;

// An empty path stays empty; a slash added to it would turn it into the file system root.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

CDataRecvModule::CDataRecvModule() {
  exit_ = [](int status) { std::exit(status); };
  f10ga_ = 1;
  const std::string dvpath = ProgramDir() + "dvpath.ini";
  installPath_ = WithSlash(ReadIniText(dvpath, "ZO45", "PATH", "", 256));
  uploader_.SetFolder("../../" + installPath_ + "sysdata/");
  uploader_.SetSink([this](const TDataFrame& f) { return unit_.PutApply(f); });
  f10ga_ = ReadIniNumber(kDvf10, "INFO", "F10GA", 1);
  ReadTerminalFile();
}

// StopModule returns at once when the module is not started, so the thread is stopped here as
// well.
CDataRecvModule::~CDataRecvModule() {
  StopModule();
  applyThread_.Stop();
}

void CDataRecvModule::ReadTerminalFile() {
  // The constructor reads the same key with an empty default; without the entry installPath_ is
  // empty, but the file is still looked for below kTerminalBase.
  const std::string base = WithSlash(
      ReadIniText(ProgramDir() + "dvpath.ini", "ZO45", "PATH", kTerminalBase, 255));
  const std::string path = base + kTerminalFile;
  MFile file;
  if (file.Open(path.c_str(), MFile::kRead) != 1) return;
  // Set as soon as the file opens, so a file too short to hold a number counts as found with an
  // empty number.
  terminalFound_ = true;
  std::memset(customerNo_, 0, sizeof customerNo_);
  if (file.Seek(kCustomerNoOffset, SEEK_SET) != kCustomerNoOffset) return;
  ssize_t got = file.ReadFull(customerNo_, kCustomerNoWidth);
  if (got < 0) got = 0;
  for (size_t i = size_t(got); i < sizeof customerNo_; ++i) customerNo_[i] = '\0';
  // A last character that is not a digit is cut off: "A1234x" becomes "A1234".
  if (!isdigit(static_cast<unsigned char>(customerNo_[kCustomerNoWidth - 1])))
    customerNo_[kCustomerNoWidth - 1] = '\0';
}

bool CDataRecvModule::LoadLoginConfig() {
  const int useLdno = ReadIniNumber(kDvf10, "INFO", "USELDNO", 0);
  if (useLdno == 1 && !terminalFound_) {
    const char* text = "使用了USELDNO=1参数,但是缺少tndata.ml4文件";
    WriteLog(0, text);
    printf("%s\r\n", text);
    fflush(stdout);
    if (exit_) exit_(0);
    // Reached when the handler returns, as a test's does; the default one ends the process.
    return false;
  }
  std::string password;
  // The first character is skipped and 20000 added, so "A12345" gives 32345. A number of four
  // characters or fewer falls back to CLIENT and PASSWORD.
  if (useLdno == 1 && std::strlen(customerNo_) > 4) {
    clientNo_ = uint32_t(strtoul(customerNo_ + 1, nullptr, 10)) + 20000;
    password = ReadIniText(kDvf10, "INFO", "LDNOPASSWORD", kDefaultLdnoPassword, 15);
  } else {
    clientNo_ = uint32_t(ReadIniNumber(kDvf10, "INFO", "CLIENT", 0));
    password = ReadIniText(kDvf10, "INFO", "PASSWORD", "", 15);
  }
  std::memset(password_, 0, sizeof password_);
  // Copies at most 15 bytes, which leaves the last zero byte as terminator.
  std::memcpy(password_, password.data(), std::min(password.size(), sizeof password_ - 1));

  std::string root = ReadIniText(kDvf10, "PRODUCTMAIN", "TempPath", "/home/tessaron/temp/", 80);
  if (root.empty()) {
    root = kDefaultTempRoot;
  } else if (root.back() == '/' || root.back() == '\\') {
    root.pop_back();
  }
  shared_.SetTempRoot(root);
  return true;
}

void CDataRecvModule::MakeTempDirs() {
  const std::string root = shared_.TempRoot();
  CreateDirectories(root.c_str());
  for (int p = 1; p <= kProductCount; ++p) {
    const std::string folder = StringPrintf("%s/P%d", root.c_str(), p);
    // The result is ignored because the folder usually exists already.
    mkdir(folder.c_str(), 0777);
    // A package still under its ".part" name was cut off by the end of an
    // earlier run (one instance runs at a time): its record is requested
    // again, the piece goes.
    if (DIR* d = opendir(folder.c_str())) {
      // Names are collected first and removed after closedir, so the directory does not change
      // while readdir walks it.
      std::vector<std::string> parts;
      while (struct dirent* e = readdir(d)) {
        const size_t n = strlen(e->d_name);
        if (n > 5 && strcmp(e->d_name + n - 5, ".part") == 0) parts.push_back(folder + "/" + e->d_name);
      }
      closedir(d);
      for (const std::string& f : parts) MFile::Remove(f.c_str());
    }
  }
  // Replacements of the settings file that a killed run left behind.
  RemoveStaleReplacements(ProductIniFile());
}

void CDataRecvModule::CreateDownloaders() {
  for (int p = 1; p <= kProductCount; ++p)
    downloaders_[p - 1] = std::make_unique<CProductDownloader>(p, shared_);
}

void CDataRecvModule::DestroyDownloaders() {
  for (auto& d : downloaders_) d.reset();
}

// Accepts product numbers worked out from received codes, so an out-of-range value gives nullptr
// instead of a bad index.
CProductDownloader* CDataRecvModule::Downloader(int product) {
  if (product < 1 || product > kProductCount) return nullptr;
  return downloaders_[product - 1].get();
}

void CDataRecvModule::SetPacing(const TRecvPacing& pacing) {
  pacing_ = pacing;
  uploader_.SetPendingSleepMs(pacing.uploadPendingSleepMs);
}

bool CDataRecvModule::StartModule() {
  if (started_) return true;
  if (!LoadLoginConfig()) return false;
  MakeTempDirs();
  // Clears downloaders that an earlier failed start left behind; both failure returns below keep
  // them.
  DestroyDownloaders();
  loginSent_ = false;
  CreateDownloaders();
  if (!unit_.StartUnit()) {
    WriteLog(0, "开启数据接收模块失败");
    return false;
  }
  // Reset before the thread starts, because its passes read and write both values.
  lastConnect_ = 0;
  lastStatus_ = 0;
  applyThread_.SetModule(this);
  if (applyThread_.Start() != 1) {
    // started_ is still false here, so StopModule would not stop the unit later.
    unit_.StopUnit();
    WriteLog(0, "开启数据接收模块失败");
    return false;
  }
  started_ = true;
  WriteLog(0, "开启数据接收模块成功");
  return true;
}

bool CDataRecvModule::StopModule() {
  if (!started_) return false;
  SendLogout();
  // The unit is still running during this wait and can send the queued logout.
  Clock().SleepMs(pacing_.logoutWaitMs);
  applyThread_.Stop();
  unit_.StopUnit();
  DestroyDownloaders();
  started_ = false;
  WriteLog(0, "已经停止数据接收模块");
  return true;
}
