// Tests of the express product's second installation: written to both when
// enabled (each target creating its own index when missing), to the primary
// only when the directories are the same ignoring case, and never to the
// working directory when a market has no second-installation directory.
#include <gtest/gtest.h>

#include "products/f10/F10ExpressProduct.h"
#include "products/f10/F10Products.h"
#include "tests/support/ProductFileChecks.h"

namespace {

// Relative to the main directory; the tests find the files of market '0' here.
const char kShDir[] = "sysdata/history/shase/base/kfinfo/";

// Gives a Shanghai item, market '0'; tests change market to '1' for Shenzhen. The two parameters
// choose the index slot and the stored text.
TItemFields ExpressFields(const char* titleId, const char* data) {
  TItemFields f;
  f.serial = "77";
  f.market = '0';
  f.code = "600000";
  f.titleId = titleId;
  f.data = data;
  return f;
}

// Each line in keys must bring its own line end, because "enable" follows directly. The tests call
// this before they construct a product.
void WriteSecondInstall(const TTestTree& tree, const std::string& keys) {
  TTestTree::WriteFile(tree.Run("dvparam.ini"), "[N2PRODUCT1]\r\n" + keys + "enable = 1\r\n");
}

// Title "01" is stored by product 1 in the primary only, then title "02" by product 5 in both. The
// lengths tell them apart: 3 for "old", 7 for "express".
TEST(F10ExpressSecondInstall, WritesBothAndCreatesTheSecondIndexOnItsFirstItem) {
  TTestTree tree;
  const std::string second = tree.Path("second/");
  WriteSecondInstall(tree, "shpath = " + second + "sh\r\nszpath = " + second + "sz\r\n");
  CF10Product history;  // shares the primary "sh" directory with product 5
  CF10_ExpressProduct express;
  ASSERT_TRUE(RunProductPackage(tree, history, {MakeStandardItem(ExpressFields("01", "old"))}));
  ASSERT_TRUE(RunProductPackage(tree, express, {MakeStandardItem(ExpressFields("02", "express"))}));

  TIndexFileView primary = ReadIndexFileView(tree.MainDir() + kShDir + "600000.f10");
  ASSERT_EQ(2u, primary.items.size());  // WriteFile kept slot 1
  EXPECT_EQ(3, +primary.items[0].DataLen);
  EXPECT_EQ(7, +primary.items[1].DataLen);

  TIndexFileView copy = ReadIndexFileView(second + "sh/600000.f10");
  ASSERT_EQ(2u, copy.items.size());  // a new index of its own
  // Title "02" fills the second slot, so the first exists but stays empty: "old" never reached
  // this directory, and the index was not copied from the primary.
  EXPECT_EQ(0, +copy.items[0].DataLen);
  EXPECT_EQ(1, +copy.items[1].Market);
  EXPECT_STREQ("600000.txt", copy.items[1].FileName);
  EXPECT_EQ("express", TTestTree::ReadFile(second + "sh/600000.txt"));

  TItemFields sz = ExpressFields("01", "sz text");
  sz.market = '1';
  ASSERT_TRUE(RunProductPackage(tree, express, {MakeStandardItem(sz)}, 2));
  EXPECT_EQ("sz text", TTestTree::ReadFile(second + "sz/600000.txt"));
  EXPECT_EQ("", ReadProductErrorLog(tree));
}

TEST(F10ExpressSecondInstall, SameDirectoryIgnoringCaseDisablesIt) {
  TTestTree tree;
  // Differs from the primary directory only in the case of "SYSDATA". Where the file system tells
  // case apart it is a separate directory, so a stray second write would be seen there.
  const std::string sameSh = tree.MainDir() + "SYSDATA/history/shase/base/kfinfo/";
  WriteSecondInstall(tree, "shpath = " + sameSh + "\r\nszpath = " + tree.Path("second/sz") + "\r\n");
  CF10_ExpressProduct express;
  TItemFields sz = ExpressFields("01", "sz text");
  sz.market = '1';
  ASSERT_TRUE(RunProductPackage(tree, express, {MakeStandardItem(ExpressFields("01", "sh text")),
                                                MakeStandardItem(sz)}));
  EXPECT_EQ("sh text", TTestTree::ReadFile(tree.MainDir() + kShDir + "600000.txt"));
  EXPECT_TRUE(ListRegularFiles(sameSh).empty());
  // The Shenzhen directories do differ, yet nothing may be written there either: one matching
  // market turns the second installation off for both.
  EXPECT_TRUE(ListRegularFiles(tree.Path("second")).empty());
}

TEST(F10ExpressSecondInstall, MarketWithoutSecondDirectoryWritesOnlyThePrimary) {
  TTestTree tree;
  // No szpath is set, so the Shenzhen item has no second directory.
  WriteSecondInstall(tree, "shpath = " + tree.Path("second/sh") + "\r\n");
  CF10_ExpressProduct express;
  TItemFields sz = ExpressFields("01", "sz text");
  sz.market = '1';
  ASSERT_TRUE(RunProductPackage(tree, express, {MakeStandardItem(sz)}));
  EXPECT_EQ("sz text",
            TTestTree::ReadFile(tree.MainDir() + "sysdata/history/sznse/base/kfinfo/600000.txt"));
  // An empty directory joined to the file name would give a path in the working directory, so both
  // the index and the text are looked for there.
  EXPECT_FALSE(TTestTree::Exists(tree.Run("600000.f10")));
  EXPECT_FALSE(TTestTree::Exists(tree.Run("600000.txt")));
  EXPECT_TRUE(ListRegularFiles(tree.Path("second")).empty());
}

}  // namespace
