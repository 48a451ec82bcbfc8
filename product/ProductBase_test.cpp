// CProductBase on a throw-away installation tree: settings and directories,
// package selection and loading, the worker loop with its pacing, the
// express-idle gate, stopping, "Findex" and the daily product error log.
#include "product/ProductBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "product/PackageBudget.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"
#include "utilib/IniFile.h"

namespace {

// A product that records the items it is handed.
class CRecorder : public CProductBase {
 public:
  explicit CRecorder(const TProductSpec& spec) : CProductBase(spec) {}
  // The worker thread calls the virtual ProcessItem and hooks and uses mu_ and items_, so it must
  // be joined before these members are destroyed. A class derived further that overrides a hook
  // has to be stopped before its own destructor begins.
  ~CRecorder() override { Stop(); }

  // Returns a copy taken under the lock, so a test can compare it while the worker is still
  // appending.
  std::vector<std::string> Items() {
    std::lock_guard<std::mutex> lock(mu_);
    return items_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.size();
  }
  // These are plain fields without a lock. Tests read the two counters only where they call
  // ProcessNextPackage themselves, so the hooks ran on the same thread.
  int idleCalls = 0;
  int loadedCalls = 0;
  bool gateAtLoad = false;

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override {
    std::lock_guard<std::mutex> lock(mu_);
    items_.emplace_back(reinterpret_cast<const char*>(item), length);
  }
  void OnIdle() override { ++idleCalls; }
  void OnPackageLoaded() override {
    ++loadedCalls;
    gateAtLoad = Count() == 0;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> items_;
};

// settingsNo stays 0, so the directory keys come from the product's own section. With the default
// title the first directory becomes "sysdata/kfinfo/sh/" below mlpath.
TProductSpec Spec(int no) {
  TProductSpec s;
  s.productNo = no;
  s.secondInstallNo = no;
  s.dirKeys = {{"shpath", "sysdata/%s/sh/"}, {"szpath", "sysdata/%s/sz/"}};
  return s;
}

// Polls every 2 ms until the condition holds or the time is up. The last check after the loop
// catches a condition that became true during the final sleep.
bool WaitUntil(const std::function<bool()>& cond, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

class ProductBaseTest : public testing::Test {
 protected:
  // The gate is static and shared by the whole process, so it is closed both before and after each
  // test; otherwise one test's open gate would let the next one's gated products run.
  void SetUp() override { CProductBase::SetExpressIdle(false); }
  void TearDown() override { CProductBase::SetExpressIdle(false); }

  std::string PackageDir(int no) const { return tree_.TempDir() + "P" + std::to_string(no) + "/"; }
  void Package(int no, const std::string& name, const std::string& content) {
    TTestTree::Mkdirs(PackageDir(no));
    TTestTree::WriteFile(PackageDir(no) + name, content);
  }
  bool HasPackage(int no, const std::string& name) const { return TTestTree::Exists(PackageDir(no) + name); }
  // Returns -99 when the key or the file is missing, which no package serial can be, so "never
  // written" is distinguishable from a recorded serial.
  int Findex(int no) const {
    return ReadIniNumber(tree_.ProductIni(), ("PRODUCT" + std::to_string(no)).c_str(), "Findex", -99);
  }
  // Removes the pause between items and cuts the idle and gate waits to 5 ms. Tests that measure
  // pacing or stopping set their own values or construct CRecorder directly.
  std::unique_ptr<CRecorder> Make(TProductSpec spec) {
    auto p = std::make_unique<CRecorder>(spec);
    p->SetPacing(0, 5);
    return p;
  }

  // A new fixture, and so a new tree, is made for each test. Products are locals of the test body,
  // so their workers are joined before the tree goes away.
  TTestTree tree_;
};

TEST_F(ProductBaseTest, SettingsAndDirectories) {
  TTestTree::WriteFile(tree_.ProductIni(),
                       "[PRODUCT7]\r\nshpath = /abs/sh\r\n[PRODUCT3]\r\nszpath = other/sz/\r\n");
  TTestTree::WriteFile(tree_.Run("dvparam.ini"),
                       "[N2PRODUCT7]\r\nshpath = /second/sh\r\nszpath = /second/sz/\r\nenable = 1\r\n");
  TProductSpec s = Spec(7);
  // 0 falls back to productNo, so "shpath" is read from [PRODUCT7] and the [PRODUCT3] entry has no
  // effect until settingsNo is changed below.
  s.settingsNo = 0;
  CRecorder p(s);
  EXPECT_EQ(p.MainPath(), tree_.MainDir());
  EXPECT_EQ(p.TempPath(), tree_.TempDir());
  EXPECT_EQ(p.PackageDir(), PackageDir(7));
  EXPECT_EQ(p.ComponentTitle(), "kfinfo");
  EXPECT_EQ(p.PrimaryDir(kDirSh), tree_.MainDir() + "abs/sh/");  // one leading '/' dropped
  EXPECT_EQ(p.PrimaryDir(kDirSz), tree_.MainDir() + "sysdata/kfinfo/sz/");  // default
  EXPECT_TRUE(TTestTree::Exists(p.PrimaryDir(kDirSh)));
  EXPECT_TRUE(TTestTree::Exists(p.PrimaryDir(kDirSz)));
  // Unlike the primary directories, these are not placed below mlpath: the leading '/' stays and
  // only a missing trailing '/' is added.
  EXPECT_EQ(p.SecondDir(kDirSh), "/second/sh/");
  EXPECT_EQ(p.SecondDir(kDirSz), "/second/sz/");
  EXPECT_TRUE(p.SecondInstallEnabled());

  // Directory keys read from another product's section.
  s.settingsNo = 3;
  CRecorder q(s);
  EXPECT_EQ(q.PrimaryDir(kDirSz), tree_.MainDir() + "other/sz/");
  // settingsNo redirects the directory keys alone; the package folder still follows productNo.
  EXPECT_EQ(q.PackageDir(), PackageDir(7));
}

TEST_F(ProductBaseTest, SecondInstallationEqualToTheFirstIsDisabled) {
  std::string sh = tree_.MainDir() + "sysdata/kfinfo/sh/";
  for (char& c : sh) c = static_cast<char>(toupper(c));  // compared ignoring case
  TTestTree::WriteFile(tree_.Run("dvparam.ini"),
                       "[N2PRODUCT7]\r\nshpath = " + sh + "\r\nenable = 1\r\n");
  CRecorder p(Spec(7));
  EXPECT_FALSE(p.SecondInstallEnabled());

  // Here only the sz directory matches, and it is written without its trailing '/'. One equal
  // directory is enough to disable the second installation, and the comparison must not depend on
  // the final slash.
  TTestTree::WriteFile(tree_.Run("dvparam.ini"),
                       "[N2PRODUCT7]\r\nszpath = " + tree_.MainDir() + "sysdata/kfinfo/sz\r\nenable = 1\r\n");
  CRecorder q(Spec(7));
  EXPECT_FALSE(q.SecondInstallEnabled());

  // The directory differs from the first installation this time, so the enable key alone decides.
  TTestTree::WriteFile(tree_.Run("dvparam.ini"), "[N2PRODUCT7]\r\nshpath = /x/\r\nenable = 0\r\n");
  CRecorder r(Spec(7));
  EXPECT_FALSE(r.SecondInstallEnabled());
}

// Neither path in the settings ends in '/', so the expected values show that one is added before
// anything is appended. "comp" takes the place of "%s" in the default directories.
TEST_F(ProductBaseTest, MainSettingsDefaultsAndTrailingSlash) {
  TTestTree::WriteFile(tree_.Run("dvf10.ini"), "[PRODUCTMAIN]\r\nmlpath = " + tree_.Root() +
                                                   "/m\r\ntemppath = " + tree_.Root() +
                                                   "/t\r\nComponentMainTitle = comp\r\n");
  CRecorder p(Spec(2));
  EXPECT_EQ(p.MainPath(), tree_.Root() + "/m/");
  EXPECT_EQ(p.PackageDir(), tree_.Root() + "/t/P2/");
  EXPECT_EQ(p.PrimaryDir(kDirSh), tree_.Root() + "/m/sysdata/comp/sh/");
}

TEST_F(ProductBaseTest, PackagesInSerialOrder) {
  const std::string pkg = MakePackage({"item"});
  // Sorted as text these names would come out as 100, 12, 3; the expected order 3, 12, 100 needs a
  // numeric comparison.
  for (const char* name : {"12.dat", "3.dat", "100.dat"}) Package(7, name, pkg);
  TTestTree::Mkdirs(PackageDir(7) + "7.dat");  // a directory is no package
  auto p = Make(Spec(7));
  std::vector<int64_t> order;
  while (p->ProcessNextPackage()) order.push_back(p->CurrentSerial());
  EXPECT_EQ(order, (std::vector<int64_t>{3, 12, 100}));
  EXPECT_EQ(Findex(7), 100);
  EXPECT_FALSE(HasPackage(7, "3.dat"));
  EXPECT_TRUE(TTestTree::Exists(PackageDir(7) + "7.dat"));
  // Only the call that ended the loop found nothing; the three successful rounds must not report
  // idle.
  EXPECT_EQ(p->idleCalls, 1);
}

TEST_F(ProductBaseTest, NamesThatAreNoSerialDoNotHoldUpTheProduct) {
  const std::string pkg = MakePackage({"item"});
  // Only "5.dat" is a plain decimal serial with the exact extension. "-1.dat" would sort before it
  // if it were accepted, and "5x.dat" would pass a parser that stops at the first non-digit.
  for (const char* name : {"x.dat", "007.dat", "12.DAT", "-1.dat", "5.dat", "5x.dat"}) Package(7, name, pkg);
  auto p = Make(Spec(7));
  ASSERT_TRUE(p->ProcessNextPackage());
  EXPECT_EQ(p->CurrentSerial(), 5);
  EXPECT_FALSE(p->ProcessNextPackage());
  for (const char* name : {"x.dat", "007.dat", "12.DAT", "-1.dat", "5x.dat"}) EXPECT_TRUE(HasPackage(7, name)) << name;
}

TEST_F(ProductBaseTest, ItemsOfAPackageAndFindex) {
  Package(7, "41.dat", MakePackage({"a", "", "bb"}));
  auto p = Make(Spec(7));
  ASSERT_TRUE(p->ProcessNextPackage());
  // Items reach the processor (empty ones too); the processor's own failures
  // do not keep "Findex" from being written.
  EXPECT_EQ(p->Items(), (std::vector<std::string>{"a", "", "bb"}));
  EXPECT_EQ(Findex(7), 41);
  EXPECT_FALSE(HasPackage(7, "41.dat"));
  EXPECT_EQ(p->loadedCalls, 1);
}

TEST_F(ProductBaseTest, MissingLeadMarker) {
  // "XXXX" stands where the lead marker belongs. The literal is split before "b" because b is a
  // hex digit and would otherwise be read as part of the \x04 escape. The length 6 is 'a', four
  // separator bytes and 'b'.
  const std::string bad = "XXXX" + std::string("a\x01\x02\x03\x04" "b", 6);
  Package(7, "5.dat", bad);
  auto p = Make(Spec(7));
  // The round reports false although a file was there: the package is dropped before any item is
  // handed out, and "Findex" stays unwritten.
  EXPECT_FALSE(p->ProcessNextPackage());
  EXPECT_FALSE(HasPackage(7, "5.dat"));  // deleted unprocessed
  EXPECT_TRUE(p->Items().empty());
  EXPECT_EQ(Findex(7), -99);
  EXPECT_FALSE(TTestTree::Exists(tree_.LogDir() + "20240301.cnt"));

  // Products that do not check the marker process the same package.
  TProductSpec s = Spec(4);
  // Without the check the first four bytes are skipped whatever they hold, so the same content
  // yields the items "a" and "b".
  s.checkLeadMarker = false;
  Package(4, "5.dat", bad);
  auto q = Make(s);
  ASSERT_TRUE(q->ProcessNextPackage());
  EXPECT_EQ(q->Items(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Findex(4), 5);

  // A package shorter than four bytes yields nothing to process.
  Package(4, "6.dat", "ab");
  ASSERT_TRUE(q->ProcessNextPackage());
  // The round counts as processed, yet the two items from the package before are still the only
  // ones.
  EXPECT_EQ(q->Items().size(), 2u);
}

TEST_F(ProductBaseTest, FindexNeedsTheSettingsFile) {
  MFile::Remove(tree_.ProductIni().c_str());
  Package(7, "8.dat", MakePackage({"a"}));
  auto p = Make(Spec(7));
  // A missing settings file does not fail the round; the serial is simply not recorded.
  ASSERT_TRUE(p->ProcessNextPackage());
  EXPECT_FALSE(TTestTree::Exists(tree_.ProductIni()));  // never created
}

TEST_F(ProductBaseTest, SingleItemProductAndOversizedPackage) {
  TProductSpec s = Spec(13);
  s.singleItem = true;
  const std::string content = std::string("name\x01\x02\x03\x04more", 12);
  Package(13, "1.dat", MakePackage({content}));
  auto p = Make(s);
  ASSERT_TRUE(p->ProcessNextPackage());
  EXPECT_EQ(p->Items(), std::vector<std::string>{content});  // markers inside do not split

  // The package is longer than the limit, so only its first kPackageLimit bytes are kept. Four of
  // them are the lead marker, which leaves an item of kPackageLimit - 4.
  Package(13, "2.dat", MakePackage({std::string(kPackageLimit + 100, 'z')}));
  ASSERT_TRUE(p->ProcessNextPackage());
  ASSERT_EQ(p->Items().size(), 2u);
  EXPECT_EQ(p->Items()[1].size(), kPackageLimit - 4);
}

TEST_F(ProductBaseTest, PausesBetweenItemsOnly) {
  MScopedFakeClock clock;
  clock->SetLocal(2024, 3, 1, 9, 0, 0);
  Package(7, "1.dat", MakePackage({"a", "b", "c"}));
  auto p = Make(Spec(7));
  p->SetPacing(100, 5000);
  int64_t before = Clock().NowMs();
  ASSERT_TRUE(p->ProcessNextPackage());
  // Three items have two gaps of 100 ms each. The pause after a package belongs to the worker
  // loop, so a direct call does not add it.
  EXPECT_EQ(Clock().NowMs() - before, 200);
}

TEST_F(ProductBaseTest, ErrorLogEntryBytes) {
  MScopedFakeClock clock;
  clock->SetLocal(2024, 3, 1, 9, 8, 7);
  Package(7, "42.dat", MakePackage({"a"}));
  auto p = Make(Spec(7));
  // Loading alone sets the current package path, which both log entries must begin with.
  ASSERT_EQ(p->LoadNextPackage(), 0);
  p->ReportError("DoX, failed! ", -7);
  p->ReportErrorf(-8, "n=%d", 5);
  const std::string path = PackageDir(7) + "42.dat";
  // Each entry is the package path with a fixed " -1000", then a stamped line carrying the
  // caller's code and text. The blank at the end of "DoX, failed! " is kept, and the second entry
  // is appended directly after the first.
  EXPECT_EQ(TTestTree::ReadFile(tree_.LogDir() + "20240301.cnt"),
            path + " -1000\n\r\n\xA1\xF3(2024-03-01 09:08:07)[-7]DoX, failed! \r\n" +
                path + " -1000\n\r\n\xA1\xF3(2024-03-01 09:08:07)[-8]n=5\r\n");
}

TEST_F(ProductBaseTest, ErrorLogPrunesOldFilesAtTheFirstError) {
  MScopedFakeClock clock;
  clock->SetLocal(2024, 3, 1, 9, 0, 0);
  // Seen from 2024-03-01, January 16 is 45 days back (15 + 29 + 1) and is kept, while January 15
  // is 46 days back and is deleted.
  TTestTree::WriteFile(tree_.LogDir() + "20240115.cnt", "old");
  TTestTree::WriteFile(tree_.LogDir() + "20240116.cnt", "kept");
  auto p = Make(Spec(7));
  p->ReportError("e", -1);
  EXPECT_FALSE(TTestTree::Exists(tree_.LogDir() + "20240115.cnt"));
  EXPECT_TRUE(TTestTree::Exists(tree_.LogDir() + "20240116.cnt"));
  // Only the first error of a processor prunes.
  TTestTree::WriteFile(tree_.LogDir() + "20240110.cnt", "old");
  p->ReportError("e", -1);
  EXPECT_TRUE(TTestTree::Exists(tree_.LogDir() + "20240110.cnt"));
  // The "already pruned" state belongs to the object, so the first error of a second product
  // prunes again.
  auto q = Make(Spec(8));
  q->ReportError("e", -1);
  EXPECT_FALSE(TTestTree::Exists(tree_.LogDir() + "20240110.cnt"));
}

TEST_F(ProductBaseTest, ErrorLogEntriesOfManyWorkersDoNotInterleave) {
  std::vector<std::unique_ptr<CRecorder>> products;
  for (int i = 1; i <= 8; ++i) products.push_back(Make(Spec(i)));
  std::vector<std::thread> threads;
  for (auto& p : products)
    threads.emplace_back([&p] {
      // Each thread uses its own product object, so the log file is the only thing they share.
      // Eight threads with 50 entries each give the 400 counted below.
      for (int k = 0; k < 50; ++k) p->ReportError("text", -1);
    });
  for (auto& t : threads) t.join();
  std::string log = TTestTree::ReadFile(tree_.LogDir() + std::to_string(TodayYmd()) + ".cnt");
  // Every path line is followed by its own stamped line.
  size_t pos = 0, entries = 0;
  while ((pos = log.find(" -1000\n\r\n", pos)) != std::string::npos) {
    // 9 is the length of " -1000\n\r\n". The stamp must start right behind it; an entry of another
    // thread squeezed in between would put other bytes there.
    pos += 9;
    EXPECT_EQ(log.compare(pos, 3, "\xA1\xF3("), 0);
    ++entries;
  }
  EXPECT_EQ(entries, 400u);
}

TEST_F(ProductBaseTest, WorkerProcessesPackagesAsTheyArrive) {
  auto p = Make(Spec(7));
  ASSERT_EQ(p->Start(), 0);
  EXPECT_EQ(p->Start(), -1);
  Package(7, "1.dat", MakePackage({"a", "b"}));
  // "Findex" is written before the package is deleted, so waiting for both means that the round is
  // complete and the item list is final.
  ASSERT_TRUE(WaitUntil([&] { return !HasPackage(7, "1.dat") && Findex(7) == 1; }));
  EXPECT_EQ(p->Items(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->Stop(), 0);
  EXPECT_EQ(p->Start(), 0);  // a stopped product can start again
  EXPECT_EQ(p->Stop(), 0);
}

TEST_F(ProductBaseTest, GatedProductWaitsForTheExpressGate) {
  TProductSpec s = Spec(1);
  s.waitsForExpressGate = true;
  Package(1, "1.dat", MakePackage({"a", "b"}));
  auto p = Make(s);
  ASSERT_EQ(p->Start(), 0);
  // This is many times the 5 ms gate wait, so the worker has looked at the closed gate repeatedly.
  // The package file remains because it is deleted only after its last item.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(p->Count(), 0u);
  EXPECT_TRUE(HasPackage(1, "1.dat"));
  CProductBase::SetExpressIdle(true);
  ASSERT_TRUE(WaitUntil([&] { return p->Count() == 2 && !HasPackage(1, "1.dat"); }));
  p->Stop();
}

// Product 5's pattern: open the gate when idle, close it when a package is in.
class CGateKeeper : public CRecorder {
 public:
  using CRecorder::CRecorder;

 protected:
  // Runs when a round finds no package, before the worker waits, so the gate is open for the whole
  // idle time.
  void OnIdle() override { SetExpressIdle(true); }
  void OnPackageLoaded() override { SetExpressIdle(false); }
};

TEST_F(ProductBaseTest, GateFollowsTheExpressProduct) {
  CGateKeeper express(Spec(5));
  express.SetPacing(0, 5);
  Package(5, "1.dat", MakePackage({"x"}));
  EXPECT_TRUE(express.ProcessNextPackage());
  EXPECT_FALSE(CProductBase::ExpressIdle());
  // The second round finds the directory empty, and it is this failed load that opens the gate.
  EXPECT_FALSE(express.ProcessNextPackage());
  EXPECT_TRUE(CProductBase::ExpressIdle());
}

TEST_F(ProductBaseTest, StopInTheMiddleOfAPackageLeavesIt) {
  Package(7, "9.dat", MakePackage({"a", "b", "c"}));
  auto p = Make(Spec(7));
  p->SetPacing(60000, 5);  // the worker rests long after the first item
  ASSERT_EQ(p->Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return p->Count() == 1; }));
  auto t0 = std::chrono::steady_clock::now();
  // Must interrupt the 60 s pause after item "a". The file stays and "Findex" is not written, so a
  // later start would hand out this package again from its first item.
  p->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(p->Items(), std::vector<std::string>{"a"});
  EXPECT_TRUE(HasPackage(7, "9.dat"));
  EXPECT_EQ(Findex(7), -99);
}

TEST_F(ProductBaseTest, StopWakesEveryWaitAtOnce) {
  // 24 products with the program's 5 s waits, idle or held at the gate.
  std::vector<std::unique_ptr<CRecorder>> products;
  for (int no = 1; no <= 24; ++no) {
    TProductSpec s = Spec(no);
    s.waitsForExpressGate = no == 1 || no == 15 || no == 18 || no == 21;
    if (s.waitsForExpressGate) Package(no, "1.dat", MakePackage({"a"}));
    // Make is not used here, because its short waits would let Stop pass even if it did not wake
    // the worker.
    products.push_back(std::make_unique<CRecorder>(s));
  }
  for (auto& p : products) ASSERT_EQ(p->Start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto t0 = std::chrono::steady_clock::now();
  for (auto& p : products) p->Stop();
  // The limit covers all 24 stops, made one after the other. A single worker sleeping out most of
  // its 5 s wait would already exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  for (int no : {1, 15, 18, 21}) EXPECT_TRUE(HasPackage(no, "1.dat")) << no;
}

TEST(ProductStrings, TrimBlanks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"  ab c  ", "ab c"}, {std::string("ab\0\0", 4), "ab"},
                        {"    ", ""},         {"\tab\t", "\tab\t"},
                        {"abc", "abc"}};
  for (const Case& c : cases) {
    // The extra NUL keeps buf.c_str() valid when nothing is trimmed. The text is trimmed in place
    // and moved to the front of the buffer; tabs are not blanks here, but trailing NULs are cut.
    std::string buf = c.in + '\0';
    int n = CProductBase::TrimBlanks(buf.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), c.out);
    EXPECT_EQ(std::string(buf.c_str()), c.out);
  }
  char buf[16] = "x y \r\n\t";
  CProductBase::TrimRight(buf);
  EXPECT_STREQ(buf, "x y");
  EXPECT_EQ(CProductBase::TrimRight(std::string(" a \t\r\n")), " a");
}

TEST(ProductStrings, SplitLine) {
  struct Case {
    const char* text;
    int result;
    std::string first, rest;
  };
  // The split is at the first separator, so "a,b,c" leaves "b,c". Capacities count characters
  // without the terminating NUL: 5 and 8 characters still fit. If either part is too long, both
  // outputs are empty.
  const Case cases[] = {
      {"name,d/12.txt", 0, "name", "d/12.txt"},
      {"no separator", -1, "", ""},
      {",x", 0, "", "x"},
      {"a,b,c", 0, "a", "b,c"},
      {"123456,x", -2, "", ""},  // first part longer than 5
      {"a,123456789", -2, "", ""},  // rest longer than 8
      {"12345,12345678", 0, "12345", "12345678"},
  };
  for (const Case& c : cases) {
    char first[16] = {}, rest[16] = {};
    EXPECT_EQ(CProductBase::SplitLine(c.text, ',', first, 5, rest, 8), c.result) << c.text;
    EXPECT_EQ(std::string(first), c.first) << c.text;
    EXPECT_EQ(std::string(rest), c.rest) << c.text;
  }
}

}  // namespace

namespace {

// Restores the program's package budget after a test that narrows it.
struct TBudgetLimit {
  // The budget object is shared by the process, so the high-water mark left by earlier tests has
  // to be reset along with the limit. Declare this before the products: it is then destroyed after
  // their workers have been joined.
  explicit TBudgetLimit(size_t bytes) {
    CPackageBudget::Instance().SetLimit(bytes);
    CPackageBudget::Instance().ResetHighWater();
  }
  ~TBudgetLimit() { CPackageBudget::Instance().SetLimit(CPackageBudget::kDefaultLimit); }
};

}  // namespace

// Workers that all meet large packages take turns: the package memory held at
// once stays within the budget, and every package is still processed.
TEST_F(ProductBaseTest, LargePackagesOfManyWorkersStayWithinTheBudget) {
  const std::string big = MakePackage({std::string(300000, 'x'), "tail"});
  // One package is reckoned as its size plus 4 bytes, so two of the eight workers can hold one at
  // the same time and the others have to wait.
  TBudgetLimit limit(2 * (big.size() + 4));
  std::vector<std::unique_ptr<CRecorder>> products;
  for (int no = 6; no <= 13; ++no) {
    Package(no, "1.dat", big);
    Package(no, "2.dat", big);
    products.push_back(Make(Spec(no)));
    products.back()->SetPacing(20, 5);  // items hold their package a while
  }
  for (auto& p : products) ASSERT_EQ(p->Start(), 0);
  ASSERT_TRUE(WaitUntil([&] {
    for (int no = 6; no <= 13; ++no)
      if (Findex(no) != 2) return false;
    return true;
  }, 20000));
  for (auto& p : products) p->Stop();
  EXPECT_LE(CPackageBudget::Instance().HighWater(), 2 * (big.size() + 4));
  // The lower bound shows that the packages were really charged to the budget; without it an
  // unused counter would pass the check above.
  EXPECT_GE(CPackageBudget::Instance().HighWater(), big.size() + 4);
  EXPECT_EQ(CPackageBudget::Instance().InUse(), 0u);
  // Two packages of two items each.
  for (auto& p : products) EXPECT_EQ(p->Count(), 4u);
}

// The express product never waits for the budget: the gated F10 workers hold
// their packages while they wait for it to become idle.
TEST_F(ProductBaseTest, ExpressProductIsNotHeldByTheBudget) {
  const std::string big = MakePackage({std::string(200000, 'x')});
  // There is room for exactly one package, and the gated worker takes all of it. The gate opens
  // only when the express product goes idle, so if that product waited for the budget, neither
  // could go on.
  TBudgetLimit limit(big.size() + 4);
  TProductSpec gated = Spec(1);
  gated.waitsForExpressGate = true;
  Package(1, "1.dat", big);  // loaded first, then held at the closed gate
  auto f10 = Make(gated);
  ASSERT_EQ(f10->Start(), 0);
  // The gated worker must hold its package before the express product starts; otherwise the
  // express product might find the budget free.
  ASSERT_TRUE(WaitUntil([&] { return CPackageBudget::Instance().InUse() > 0; }));
  TProductSpec spec5 = Spec(5);
  spec5.bypassPackageBudget = true;
  Package(5, "1.dat", big);
  CGateKeeper express(spec5);
  express.SetPacing(0, 5);
  ASSERT_EQ(express.Start(), 0);
  // Findex(1) can reach 1 only after the express product has finished its package, gone idle and
  // opened the gate.
  ASSERT_TRUE(WaitUntil([&] { return Findex(5) == 1 && Findex(1) == 1; }, 5000));
  // Stopped here and not left to the destructor, because the worker still calls CGateKeeper's
  // hooks, which are gone by the time ~CRecorder runs.
  express.Stop();
  f10->Stop();
  EXPECT_EQ(CPackageBudget::Instance().InUse(), 0u);
}
