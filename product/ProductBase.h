// CProductBase: what every product processor shares. One worker thread per
// product picks up the package files its downloader leaves in the product's
// temporary directory ("%d.dat", lowest serial first), cuts each into items,
// hands every item to the product's item processor, records the finished
// serial as "Findex" in the product settings file and deletes the package.
// Also: settings loading, the daily product error log (".cnt"), the
// express-idle gate of the F10 products, and small string helpers.
//
// A product class derives from CProductBase, passes its TProductSpec (the
// data that tells the products apart) to the base constructor, and overrides
// ProcessItem (and the hooks it needs).
//
// Thread safety: after construction an object's fields are used only by its
// own worker thread, except the running flag, which Start/Stop (main thread)
// change. Stop wakes a worker that is waiting (for packages, between items or
// at the gate). "Findex" writes and error-log appends run under the
// process-wide per-file locks.
#ifndef PRODUCT_PRODUCTBASE_H
#define PRODUCT_PRODUCTBASE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "product/Index.h"
#include "product/Package.h"
#include "utilib/MPageBuffer.h"

// One directory setting of a product: its key in "PRODUCT%d" of the product
// settings file and its default (relative to mlpath; "%s" is replaced by the
// ComponentMainTitle).
struct TDirKey {
  const char* key;         // "shpath", "szpath" or "cfpath"
  const char* defaultFmt;  // e.g. "sysdata/history/shase/base/%s/"
};

enum EDirSlot { kDirSh = 0, kDirSz = 1, kDirCf = 2 };

struct TProductSpec {
  int productNo = 0;            // 1..24: "P%d/" folder, "Findex" section
  int settingsNo = 0;           // section "PRODUCT%d" of the directory keys (0: productNo)
  int secondInstallNo = 0;      // section "N2PRODUCT%d" of "././dvparam.ini"; 0 none
  const char* defaultTitle = "kfinfo";  // ComponentMainTitle default
  std::vector<TDirKey> dirKeys;         // in order sh, sz, cf (as far as the product has them)
  TIndexPolicy policy = {};
  bool checkLeadMarker = true;   // false for products 4 and 10
  bool waitsForExpressGate = false;  // products 1, 15, 18, 21
  bool singleItem = false;       // product 13: the whole content is one item
  // Product 5 never waits for the package memory budget: the gated F10
  // workers hold their packages while they wait for it to become idle.
  bool bypassPackageBudget = false;
};

class CProductBase {
 public:
  explicit CProductBase(const TProductSpec& spec);
  virtual ~CProductBase();
  CProductBase(const CProductBase&) = delete;
  CProductBase& operator=(const CProductBase&) = delete;

  int Start();  // 0, or -1 when running already or no thread could be made
  int Stop();   // 0; wakes the worker and joins it

  // One round of the worker loop, for tests and tools: load the next package
  // and process it whole. True when a package was processed. It runs on the
  // caller's thread, does not look at the running flag and does not wait for
  // the express-idle gate; the pause between items is still made.
  bool ProcessNextPackage();

  int LoadNextPackage();  // 0 when a package is in the buffer, else -1
  void DeletePackage();
  void SaveFindex(int n);
  void ReportError(const char* text, int code);
  void ReportErrorf(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Pacing (program defaults: 100 ms between items and after a package, 5 s
  // idle and gate waits); tests shorten them.
  void SetPacing(int itemPauseMs, int idleWaitMs);

  // The process-wide express-idle gate: product 5 opens it while idle; the
  // F10 products wait for it before each item.
  static bool ExpressIdle();
  static void SetExpressIdle(bool open);

  int ProductNo() const { return spec_.productNo; }
  const TProductSpec& Spec() const { return spec_; }
  const std::string& PackageDir() const { return packageDir_; }
  const std::string& PrimaryDir(EDirSlot slot) const { return primaryDir_[slot]; }
  const std::string& SecondDir(EDirSlot slot) const { return secondDir_[slot]; }
  bool SecondInstallEnabled() const { return secondEnabled_; }
  const std::string& MainPath() const { return mlPath_; }
  const std::string& TempPath() const { return tempPath_; }
  const std::string& ComponentTitle() const { return componentTitle_; }
  const std::string& CurrentPackagePath() const { return currentPackagePath_; }
  int64_t CurrentSerial() const { return currentSerial_; }

  // String helpers shared by the products.
  static int TrimBlanks(char* text, int length);
  static void TrimRight(char* text);
  static std::string TrimRight(const std::string& text);
  static int SplitLine(const char* text, char separator, char* first, int firstCapacity,
                       char* rest, int restCapacity);

 protected:
  // One item of the package in hand (for product 13: the whole content).
  virtual void ProcessItem(const uint8_t* item, size_t length) = 0;
  // Called when a package has been loaded, before its first item.
  virtual void OnPackageLoaded() {}
  // Called each time LoadNextPackage finds nothing to do (before the wait).
  virtual void OnIdle() {}

  bool IsRunning() const { return running_.load(std::memory_order_acquire); }

  CIndex mIndex;
  TIndexPolicy mPolicy;

 private:
  void LoadSettings();
  void WorkerLoop();
  bool WaitForGate();
  bool Pause(int ms);  // false when stopped meanwhile
  // Hands out the items of the package in hand; true when all were handed
  // out. In the worker (inWorker) a stop ends it after the item in hand and
  // gated products wait for the gate; otherwise the package is done whole.
  bool ProcessPackageInHand(bool inWorker);
  void DispatchItem(const uint8_t* item, size_t length);
  // Unmaps the package buffer and gives its bytes back to the budget.
  void ReleasePackage();

  TProductSpec spec_;
  std::string mlPath_, tempPath_, componentTitle_;
  std::string packageDir_;
  std::string primaryDir_[3];
  std::string secondDir_[3];
  bool secondEnabled_ = false;

  int64_t currentSerial_ = -1;
  std::string currentPackagePath_;
  MPageBuffer package_;            // the package in hand, sized to it
  size_t packageLength_ = 0;
  size_t budgetHeld_ = 0;          // bytes of the package budget held for it
  bool inWorker_ = false;          // set by the worker thread: loads may wait for the budget
  std::set<std::string> undeletable_;  // packages that could not be deleted
  bool logDirReady_ = false;
  std::string logDir_;             // taken at the first ReportError

  int itemPauseMs_ = 100;
  int idleWaitMs_ = 5000;

  std::atomic<bool> running_{false};
  std::thread worker_;
  std::mutex waitMu_;
  std::condition_variable waitCv_;
};

#endif  // PRODUCT_PRODUCTBASE_H
