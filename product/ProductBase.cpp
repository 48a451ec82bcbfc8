// CProductBase: construction and settings, Start/Stop, the worker loop with
// its paced waits, package selection and loading, progress ("Findex") and the
// express-idle gate. Every wait of the worker goes through Clock().WaitFor on
// one condition variable with the running flag as predicate, so Stop wakes it
// at once.
#include "product/ProductBase.h"

#include <strings.h>

#include <cstdio>

#include "app/Paths.h"
#include "product/PackageBudget.h"
#include "utilib/Clock.h"
#include "utilib/FindFile.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

std::atomic<bool> gExpressIdle{false};

const char kMainIni[] = "././dvf10.ini";
const char kParamIni[] = "././dvparam.ini";

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string Section(const char* prefix, int n) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s%d", prefix, n);
  return buf;
}

int SlotOf(const char* key, size_t index) {
  if (key != nullptr) {
    if (strcasecmp(key, "shpath") == 0) return kDirSh;
    if (strcasecmp(key, "szpath") == 0) return kDirSz;
    if (strcasecmp(key, "cfpath") == 0) return kDirCf;
  }
  return static_cast<int>(index);
}

// A package name the downloader writes: "%d.dat" of a non-negative serial,
// so exactly decimal digits without leading zeros, then ".dat" in lower case.
bool PackageSerial(const std::string& name, int64_t* serial) {
  size_t n = name.size();
  if (n < 5 || name.compare(n - 4, 4, ".dat") != 0) return false;
  size_t digits = n - 4;
  if (digits > 10 || (digits > 1 && name[0] == '0')) return false;
  int64_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    v = v * 10 + (name[i] - '0');
  }
  if (v > 2147483647) return false;
  *serial = v;
  return true;
}

}  // namespace

CProductBase::CProductBase(const TProductSpec& spec) : mPolicy(spec.policy), spec_(spec) {
  LoadSettings();
}

CProductBase::~CProductBase() {
  running_.store(false, std::memory_order_release);
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(waitMu_);
    }
    waitCv_.notify_all();
    worker_.join();
  }
  ReleasePackage();
}

void CProductBase::LoadSettings() {
  mlPath_ = ReadIniText(kMainIni, "PRODUCTMAIN", "mlpath", "/home/tessaron/main/", 255);
  if (mlPath_.empty()) mlPath_ = "/home/tessaron/main/";
  mlPath_ = WithSlash(mlPath_);
  componentTitle_ = ReadIniText(kMainIni, "PRODUCTMAIN", "ComponentMainTitle",
                                spec_.defaultTitle ? spec_.defaultTitle : "kfinfo", 50);
  tempPath_ = ReadIniText(kMainIni, "PRODUCTMAIN", "temppath", "/home/tessaron/temp/", 50);
  if (tempPath_.empty()) tempPath_ = "/home/tessaron/temp/";
  tempPath_ = WithSlash(tempPath_);
  packageDir_ = tempPath_ + "P" + std::to_string(spec_.productNo) + "/";
  mPolicy = spec_.policy;

  const std::string productIni = ProductIniFile();
  const std::string section = Section("PRODUCT", spec_.settingsNo ? spec_.settingsNo : spec_.productNo);
  const std::string second = Section("N2PRODUCT", spec_.secondInstallNo);
  bool hasSz = false;
  for (size_t i = 0; i < spec_.dirKeys.size() && i < 3; ++i) {
    const TDirKey& k = spec_.dirKeys[i];
    int slot = SlotOf(k.key, i);
    if (slot == kDirSz) hasSz = true;
    char def[256] = "";
    if (k.defaultFmt) snprintf(def, sizeof def, k.defaultFmt, componentTitle_.c_str());
    std::string value = WithSlash(ReadIniText(productIni, section.c_str(), k.key, def, 255));
    if (!value.empty() && value[0] == '/') value.erase(0, 1);
    primaryDir_[slot] = mlPath_ + value;
    CreateDirectories(primaryDir_[slot].c_str());
    if (spec_.secondInstallNo != 0) {
      secondDir_[slot] = WithSlash(ReadIniText(kParamIni, second.c_str(), k.key, "", 255));
      if (!secondDir_[slot].empty()) CreateDirectories(secondDir_[slot].c_str());
    }
  }
  secondEnabled_ = spec_.secondInstallNo != 0 &&
                   ReadIniNumber(kParamIni, second.c_str(), "enable", 0) != 0;
  // A second installation that is the first one must not be written twice.
  if (strcasecmp(primaryDir_[kDirSh].c_str(), secondDir_[kDirSh].c_str()) == 0 ||
      (hasSz && strcasecmp(primaryDir_[kDirSz].c_str(), secondDir_[kDirSz].c_str()) == 0))
    secondEnabled_ = false;
}

int CProductBase::Start() {
  if (IsRunning() || worker_.joinable()) return -1;
  running_.store(true, std::memory_order_release);
  try {
    worker_ = std::thread([this] { WorkerLoop(); });
  } catch (...) {
    running_.store(false, std::memory_order_release);
    return -1;
  }
  return 0;
}

int CProductBase::Stop() {
  {
    std::lock_guard<std::mutex> lock(waitMu_);
    running_.store(false, std::memory_order_release);
  }
  waitCv_.notify_all();
  if (worker_.joinable()) worker_.join();
  return 0;
}

void CProductBase::SetPacing(int itemPauseMs, int idleWaitMs) {
  itemPauseMs_ = itemPauseMs < 0 ? 0 : itemPauseMs;
  idleWaitMs_ = idleWaitMs < 0 ? 0 : idleWaitMs;
}

bool CProductBase::ExpressIdle() { return gExpressIdle.load(std::memory_order_acquire); }
void CProductBase::SetExpressIdle(bool open) { gExpressIdle.store(open, std::memory_order_release); }

bool CProductBase::Pause(int ms) {
  std::unique_lock<std::mutex> lock(waitMu_);
  if (ms > 0) Clock().WaitFor(waitCv_, lock, ms, [this] { return !IsRunning(); });
  return IsRunning();
}

bool CProductBase::WaitForGate() {
  while (IsRunning()) {
    if (ExpressIdle()) return true;
    // Look again every idle period; Stop ends the wait at once.
    Pause(idleWaitMs_ > 0 ? idleWaitMs_ : 1);
  }
  return false;
}

void CProductBase::WorkerLoop() {
  inWorker_ = true;
  while (IsRunning()) {
    if (LoadNextPackage() != 0) {
      OnIdle();
      Pause(idleWaitMs_);
      continue;
    }
    OnPackageLoaded();
    // A stop in the middle leaves the package and its "Findex" alone; the
    // next start processes it again (storing an item twice is harmless).
    if (!ProcessPackageInHand(true)) break;
    SaveFindex(spec_.productNo);
    DeletePackage();
    // The buffer goes back at once, so a burst of large packages in many
    // products never holds more than the budget.
    ReleasePackage();
    Pause(itemPauseMs_);
  }
  ReleasePackage();
}

void CProductBase::ReleasePackage() {
  package_.Release();
  packageLength_ = 0;
  if (budgetHeld_ != 0) CPackageBudget::Instance().Release(budgetHeld_);
  budgetHeld_ = 0;
}

bool CProductBase::ProcessNextPackage() {
  if (LoadNextPackage() != 0) {
    OnIdle();
    return false;
  }
  OnPackageLoaded();
  ProcessPackageInHand(false);
  SaveFindex(spec_.productNo);
  DeletePackage();
  ReleasePackage();
  return true;
}

void CProductBase::DispatchItem(const uint8_t* item, size_t length) {
  try {
    ProcessItem(item, length);
  } catch (...) {
    ReportError("ProcessItem catch error! ", -1);
  }
}

bool CProductBase::ProcessPackageInHand(bool inWorker) {
  if (packageLength_ < 4) return true;
  bool first = true;
  bool abandoned = false;
  auto onItem = [&](const uint8_t* item, size_t length) {
    if (abandoned) return;
    if (!first) {
      if (inWorker) {
        if (!Pause(itemPauseMs_)) abandoned = true;
      } else if (itemPauseMs_ > 0) {
        Clock().SleepMs(itemPauseMs_);
      }
    }
    first = false;
    if (!abandoned && inWorker && spec_.waitsForExpressGate && !WaitForGate()) abandoned = true;
    if (!abandoned && inWorker && !IsRunning()) abandoned = true;
    if (!abandoned) DispatchItem(item, length);
  };
  if (spec_.singleItem) {
    onItem(package_.data() + 4, packageLength_ - 4);
    return !abandoned;
  }
  auto keepGoing = [&] { return !abandoned && (!inWorker || IsRunning()); };
  bool done = CutPackage(package_.data(), packageLength_, onItem, keepGoing);
  return done && !abandoned;
}

int CProductBase::LoadNextPackage() {
  ReleasePackage();
  std::string dir = packageDir_;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  int64_t best = -1;
  MFindFile find;
  MFindData data;
  for (int r = find.FindFirst((dir + "/*.dat").c_str(), &data); r == 1; r = find.FindNext(&data)) {
    if (data.Attributes & MFindFile::kDirectory) continue;
    int64_t serial;
    const std::string name = data.FullName.empty() ? std::string(data.Name) : data.FullName;
    if (!PackageSerial(name, &serial)) continue;
    if (undeletable_.count(packageDir_ + name)) continue;
    if (best < 0 || serial < best) best = serial;
  }
  find.Close();
  currentSerial_ = best;
  packageLength_ = 0;
  if (best < 0) return -1;

  currentPackagePath_ = packageDir_ + std::to_string(best) + ".dat";
  fputs(currentPackagePath_.c_str(), stdout);
  fflush(stdout);

  MFile file;
  if (file.Open(currentPackagePath_.c_str(), MFile::kRead) != 1) return -1;
  off_t size = file.GetLength();
  size_t want = size > 0 ? static_cast<size_t>(size) : 0;
  if (want > kPackageLimit) want = kPackageLimit;
  // The worker waits its turn when other workers hold large packages; a
  // stop ends the wait (the package stays for the next start).
  const bool mayWait = inWorker_ && !spec_.bypassPackageBudget;
  if (!CPackageBudget::Instance().Acquire(want + 4, mayWait, [this] { return IsRunning(); }))
    return -1;
  budgetHeld_ = want + 4;
  // Four zero bytes after the data, so bytes past the end read as 0.
  if (!package_.Allocate(want + 4)) {
    ReleasePackage();
    return -1;
  }
  ssize_t got = want ? file.ReadFull(package_.data(), want) : 0;
  file.Close();
  if (got < 0) {
    ReleasePackage();
    return -1;
  }
  packageLength_ = static_cast<size_t>(got);

  if (spec_.checkLeadMarker && !HasLeadMarker(package_.data(), packageLength_)) {
    DeletePackage();
    ReleasePackage();
    return -1;
  }
  return 0;
}

void CProductBase::DeletePackage() {
  if (currentPackagePath_.empty()) return;
  if (MFile::Remove(currentPackagePath_.c_str()) != 1 && MFile::Exists(currentPackagePath_.c_str()) == 0)
    undeletable_.insert(currentPackagePath_);  // not picked again in this run
}

void CProductBase::SaveFindex(int n) {
  WriteIniText(ProductIniFile(), Section("PRODUCT", n).c_str(), "Findex",
               std::to_string(currentSerial_));
}
