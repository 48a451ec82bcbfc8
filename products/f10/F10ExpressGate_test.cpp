// Tests of the express-idle gate with real worker threads: the F10 products
// hold every item while product 5 has packages (and at start, until product
// 5 once finds its directory empty), even between two items of one package;
// product 5 itself never waits. Pacing is shortened to milliseconds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "products/f10/F10ExpressProduct.h"
#include "products/f10/F10Products.h"
#include "tests/support/ProductFileChecks.h"
#include "utilib/Clock.h"

namespace {

// Polls (real clock) until cond holds or about ms have passed.
bool WaitUntil(const std::function<bool()>& cond, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 2) {
    if (cond()) return true;
    Clock().SleepMs(2);
  }
  return cond();
}

void WritePackage(const TTestTree& tree, int no, int serial, std::initializer_list<std::string> items) {
  const std::string dir = tree.TempDir() + "P" + std::to_string(no) + "/";
  TTestTree::Mkdirs(dir);
  TTestTree::WriteFile(dir + std::to_string(serial) + ".dat", MakePackage(items));
}

std::string Item(bool longCode, const char* code, const char* titleId = "01") {
  TItemFields f;
  f.code = code;
  f.titleId = titleId;
  return MakeStandardItem(f, longCode);
}

std::unique_ptr<CF10FamilyProduct> MakeGated(int no) {
  switch (no) {
    case 15: return std::make_unique<COptionF10Product>();
    case 18: return std::make_unique<CNeeqF10Product>();
    case 21: return std::make_unique<CHk2ShF10Product>();
    default: return std::make_unique<CF10Product>();
  }
}

TEST(F10ExpressGate, ProductsHoldAtStartUntilExpressOnceFindsItsDirectoryEmpty) {
  for (int no : {1, 18, 21, 15}) {
    SCOPED_TRACE(no);
    TTestTree tree;
    CProductBase::SetExpressIdle(false);  // as at process start
    auto product = MakeGated(no);
    WritePackage(tree, no, 1, {Item(no == 15, "600000")});
    product->SetPacing(0, 5);
    ASSERT_EQ(0, product->Start());
    const std::string index = product->PrimaryDir(kDirSh) + "600000.f10";
    EXPECT_FALSE(WaitUntil([&] { return TTestTree::Exists(index); }, 150));

    CF10_ExpressProduct express;
    express.SetPacing(0, 0);
    EXPECT_FALSE(express.ProcessNextPackage());  // nothing to do: the gate opens
    EXPECT_TRUE(CProductBase::ExpressIdle());
    EXPECT_TRUE(WaitUntil([&] { return TTestTree::Exists(index); }));
    product->Stop();
  }
}

TEST(F10ExpressGate, GateStaysClosedWhileExpressPackagesAreQueued) {
  TTestTree tree;
  CProductBase::SetExpressIdle(true);
  CF10_ExpressProduct express;
  express.SetPacing(0, 0);
  WritePackage(tree, 5, 1, {Item(false, "600001")});
  WritePackage(tree, 5, 2, {Item(false, "600002")});
  ASSERT_TRUE(express.ProcessNextPackage());
  EXPECT_FALSE(CProductBase::ExpressIdle());

  CF10Product history;
  WritePackage(tree, 1, 1, {Item(false, "600000")});
  history.SetPacing(0, 5);
  ASSERT_EQ(0, history.Start());
  const std::string index = history.PrimaryDir(kDirSh) + "600000.f10";
  EXPECT_FALSE(WaitUntil([&] { return TTestTree::Exists(index); }, 150));

  ASSERT_TRUE(express.ProcessNextPackage());
  EXPECT_FALSE(CProductBase::ExpressIdle());
  EXPECT_FALSE(WaitUntil([&] { return TTestTree::Exists(index); }, 100));

  EXPECT_FALSE(express.ProcessNextPackage());  // directory empty again
  EXPECT_TRUE(CProductBase::ExpressIdle());
  EXPECT_TRUE(WaitUntil([&] { return TTestTree::Exists(index); }));
  history.Stop();
  EXPECT_TRUE(TTestTree::Exists(express.PrimaryDir(kDirSh) + "600002.f10"));
}

TEST(F10ExpressGate, ItemsAreHeldAtTheItemBoundary) {
  TTestTree tree;
  CProductBase::SetExpressIdle(true);
  CF10Product history;
  WritePackage(tree, 1, 1, {Item(false, "600000", "01"), Item(false, "600000", "02")});
  history.SetPacing(300, 5);
  ASSERT_EQ(0, history.Start());
  const std::string index = history.PrimaryDir(kDirSh) + "600000.f10";
  ASSERT_TRUE(WaitUntil([&] { return TTestTree::Exists(index); }));
  CProductBase::SetExpressIdle(false);  // express work arrives between the two items
  EXPECT_FALSE(WaitUntil([&] { return ReadIndexFileView(index).items.size() == 2; }, 600));
  EXPECT_EQ(1u, ReadIndexFileView(index).items.size());

  CProductBase::SetExpressIdle(true);
  EXPECT_TRUE(WaitUntil([&] { return ReadIndexFileView(index).items.size() == 2; }));
  history.Stop();
}

TEST(F10ExpressGate, ExpressWorkerNeverWaitsOnTheGate) {
  TTestTree tree;
  CProductBase::SetExpressIdle(false);
  CF10_ExpressProduct express;
  WritePackage(tree, 5, 1, {Item(false, "600000"), Item(false, "600001")});
  express.SetPacing(0, 5);
  ASSERT_EQ(0, express.Start());
  EXPECT_TRUE(WaitUntil([&] { return TTestTree::Exists(express.PrimaryDir(kDirSh) + "600001.f10"); }));
  // Once the package is done and the directory is empty, the gate opens.
  EXPECT_TRUE(WaitUntil([] { return CProductBase::ExpressIdle(); }));
  express.Stop();
}

}  // namespace
