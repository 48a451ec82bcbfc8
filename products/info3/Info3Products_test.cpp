// Info3 products: the "tnzx40" market news index (prefixed keys), the
// per-stock "menu.ini" with its date-change deletions, and the ".F10" slot
// files with their delete records.
#include <gtest/gtest.h>

#include <map>

#include "products/info3/Info3IndexProduct.h"
#include "products/info3/Info3MenuProduct.h"
#include "products/info3/Info3StockProduct.h"
#include "tests/support/NewsIndexFiles.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

namespace {

// Runs packages through a product in a temporary tree with a fake clock. The clock is fixed at 1
// March 2024 because Log() reads the error log of that day.
class Info3Test : public ::testing::Test {
 protected:
  void SetUp() override { clock->SetLocal(2024, 3, 1, 9, 0, 0); }
  // Each call uses a new package number, so one test can feed several packages to the same
  // product. The assertion leaves only this helper: after a failure the test body goes on.
  void Run(CProductBase& p, std::initializer_list<std::string> items) {
    ASSERT_TRUE(RunNewsPackage(tree, p, ++serial_, MakePackage(items)));
  }
  std::string Log() const { return NewsErrorLog(tree, "20240301"); }

  MScopedFakeClock clock;
  TTestTree tree;
  int serial_ = 0;
};

TItemFields MarketNews(const std::string& serial, const std::string& title,
                       const std::string& data) {
  // The two dates differ on purpose, so an entry built from the first one would show up as
  // 19990101.
  TItemFields f;
  f.serial = serial;
  f.title = title;
  f.data = data;
  f.date1 = "19990101";  // the second date and time are the entry's
  f.date2 = "20240301";
  f.time2 = "101010";
  return f;
}

TEST_F(Info3Test, IndexProductKeysByTitlePrefixAndSerial) {
  const std::string dir = EnterDeepRunDir(tree);
  ASSERT_FALSE(dir.empty());
  CInfo3_IndexProduct p;
  // Prefix "03" and serial 1234 make key 31234, and "04" makes 41234. The second item repeats the
  // first key and replaces that entry, while the 23-byte record adds nothing, which leaves three
  // entries.
  Run(p, {MakeStandardItem(MarketNews("1234", "03  Market opens", "one")),
          MakeStandardItem(MarketNews("1234", "03Market opens again", "two")),
          MakeStandardItem(MarketNews("1234", "04Other column", "three")),
          MakeStandardItem(MarketNews("999999999999", "99Huge", "four")),
          std::string(23, '1')});
  TReadIndex idx = ReadNewsIndex(dir + "tnzx40.idx");
  ASSERT_EQ(idx.items.size(), 3u);
  std::map<uint32_t, const TIndexItem*> byKey;
  for (const TIndexItem& e : idx.items) byKey[e.SerialId] = &e;
  ASSERT_EQ(byKey.count(31234u), 1u);
  ASSERT_EQ(byKey.count(41234u), 1u);
  ASSERT_EQ(byKey.count(2147483647u), 1u);  // saturated, not wrapped
  const TIndexItem& first = *byKey[31234u];
  EXPECT_EQ(first.Type, 5);
  EXPECT_EQ(first.Market, 0);
  // The unary plus yields a temporary value, so the macro does not bind a reference to the struct
  // field itself.
  EXPECT_EQ(+first.Date, 20240301u);
  EXPECT_EQ(+first.Time, 101010u);
  EXPECT_STREQ(first.Title, "Market opens again");
  EXPECT_STREQ(first.FileName, "tnzx40.txt");
  EXPECT_EQ(NewsEntryText(dir, first), "two");
  EXPECT_FALSE(TTestTree::Exists(tree.Path("sysdata")));  // nothing above the working tree
}

TEST_F(Info3Test, IndexProductRefusesKeyZero) {
  const std::string dir = EnterDeepRunDir(tree);
  CInfo3_IndexProduct p;
  // Prefix "00" with serial 0 gives key 0, which is refused before the index file is created.
  Run(p, {MakeStandardItem(MarketNews("0", "00zero", "x"))});
  EXPECT_NE(Log().find("[-502]DoInfo3, SerialId(0) is error! "), std::string::npos);
  EXPECT_FALSE(TTestTree::Exists(dir + "tnzx40.idx"));
}

// Menu items: market, code, one unused byte, number (2), date (8).
std::string MenuItem(char market, const std::string& code, int number, const std::string& date) {
  char num[8];
  snprintf(num, sizeof num, "%02d", number);
  // The result is 1 + 6 + 1 + 2 + 8 = 18 bytes as long as the number stays below 100; a third
  // digit would shift the date and all items after it.
  return std::string(1, market) + PadField(code, 6, '\0') + " " + num + PadField(date, 8);
}

std::string MenuRecord(const std::string& items) {
  TItemFields f;
  f.data = items;
  return MakeStandardItem(f);
}

class Info3MenuTest : public Info3Test {
 protected:
  std::string Dir(const std::string& code) const {
    return tree.MainDir() + "sysdata/tnzx/shase/info3/" + code + "/";
  }
};

// Covers the three outcomes for an item: 12 is listed with another date, 13 with the same date,
// and 14 is not listed.
TEST_F(Info3MenuTest, DateChangeDeletesTheNumberedFiles) {
  const std::string d = Dir("600000");
  TTestTree::Mkdirs(d);
  TTestTree::WriteFile(d + "menu.ini", "20240101,12.idx\r\n20240102,13.idx\r\n");
  for (const char* f : {"12.idx", "12.txt", "13.idx", "13.txt"}) TTestTree::WriteFile(d + f, "x");
  CInfo3_MenuProduct p;
  // The trailing "short" makes the content 59 bytes; 59 / 18 gives three items and the 5 left over
  // are ignored without a log entry.
  Run(p, {MenuRecord(MenuItem('0', "600000", 12, "20240301") +
                     MenuItem('0', "600000", 13, "20240102") +
                     MenuItem('0', "600000", 14, "20240301") + "short")});
  EXPECT_EQ(TTestTree::ReadFile(d + "menu.ini"),
            "20240301,12.idx\r\n20240102,13.idx\r\n20240301,14.idx\r\n");
  EXPECT_FALSE(TTestTree::Exists(d + "12.idx"));
  EXPECT_FALSE(TTestTree::Exists(d + "12.txt"));
  EXPECT_TRUE(TTestTree::Exists(d + "13.idx"));  // same date: nothing goes
  EXPECT_TRUE(TTestTree::Exists(d + "13.txt"));
  EXPECT_EQ(Log(), "");
}

// The first menu has a line without a comma, a blank line and a bare line feed. Only the valid
// entry survives, and it is written back with CRLF.
TEST_F(Info3MenuTest, BrokenAndTinyMenusAndStockSwitches) {
  const std::string a = Dir("600000"), b = Dir("600001");
  TTestTree::Mkdirs(a);
  TTestTree::Mkdirs(b);
  TTestTree::WriteFile(a + "menu.ini", "no comma here\r\n\r\n20240101,5.idx\n");
  TTestTree::WriteFile(b + "menu.ini", "x,");  // 2 bytes: treated as empty
  CInfo3_MenuProduct p;
  // The codes go 600000, 600001, 600000, so entry 6 must be on disk before the menu is read again
  // for entry 7. The last item switches market and lands in the other directory tree.
  Run(p, {MenuRecord(MenuItem('0', "600000", 6, "20240301") +
                     MenuItem('0', "600001", 1, "20240301") +
                     MenuItem('0', "600000", 7, "20240301") +
                     MenuItem('1', "000002", 2, "20240301"))});
  EXPECT_EQ(TTestTree::ReadFile(a + "menu.ini"),
            "20240101,5.idx\r\n20240301,6.idx\r\n20240301,7.idx\r\n");
  EXPECT_EQ(TTestTree::ReadFile(b + "menu.ini"), "20240301,1.idx\r\n");
  EXPECT_EQ(TTestTree::ReadFile(tree.MainDir() + "sysdata/tnzx/sznse/info3/000002/menu.ini"),
            "20240301,2.idx\r\n");
  EXPECT_NE(Log().find("[-3]DoInfo3_Menu, SplitLine(no comma here) error(-1) ! "),
            std::string::npos);
}

TEST_F(Info3MenuTest, LongMenuIsKeptWhole) {
  const std::string d = Dir("600000");
  TTestTree::Mkdirs(d);
  std::string menu;
  // Each line is 18 bytes, so 400 of them make 7200, well past the 4096 asserted below. A reader
  // with a fixed buffer of that size would lose the tail.
  for (int i = 0; i < 400; ++i) menu += "20240101," + std::to_string(100 + i) + ".idx\r\n";
  ASSERT_GT(menu.size(), 4096u);
  TTestTree::WriteFile(d + "menu.ini", menu);
  CInfo3_MenuProduct p;
  // Number 1 is not among 100 to 499, so the old text must come back unchanged with one line
  // added.
  Run(p, {MenuRecord(MenuItem('0', "600000", 1, "20240301"))});
  EXPECT_EQ(TTestTree::ReadFile(d + "menu.ini"), menu + "20240301,1.idx\r\n");
}

TEST_F(Info3MenuTest, BadMarketAndUnsafeCodesWriteNothing) {
  CInfo3_MenuProduct p;
  // Market '3' is logged as its character code, 51. The other two codes would lead out of the
  // stock's own directory: one level up, or into a nested one.
  Run(p, {MenuRecord(MenuItem('3', "600000", 1, "20240301") + MenuItem('0', "..", 1, "20240301") +
                     MenuItem('0', "a/b", 1, "20240301"))});
  EXPECT_NE(Log().find("[-104]DoInfo3_Menu, market(51) error! "), std::string::npos);
  EXPECT_NE(Log().find("[-1]DoInfo3_Menu, InitCreatePath("), std::string::npos);
  // The shell test exits with 0 only when find prints nothing, that is, when no menu.ini exists
  // anywhere in the tree.
  EXPECT_EQ(system(("test -z \"$(find '" + tree.MainDir() + "' -name menu.ini)\"").c_str()), 0);
  // This is where the code ".." would have put its menu.
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "sysdata/tnzx/shase/menu.ini"));
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "sysdata/tnzx/shase/info3/a"));
}

class Info3StockTest : public Info3Test {
 protected:
  std::string F10() const { return tree.MainDir() + "sysdata/history/shase/base/kfinfo/"; }
  static TItemFields Doc(const std::string& serial, const std::string& titleId, char market,
                         const std::string& data, const std::string& code = "600000") {
    TItemFields f;
    f.serial = serial;
    f.titleId = titleId;
    f.market = market;
    f.code = code;
    f.data = data;
    return f;
  }
};

TEST_F(Info3StockTest, SlotWritesUseSectionOneDirectories) {
  // Both sections name a directory, so the test shows which one counts: the product has number 2
  // but reads its settings from section 1.
  TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT1]\r\nshpath=f10sh/\r\n[PRODUCT2]\r\nshpath=wrong/\r\n");
  CInfo3_StockProduct p;
  Run(p, {MakeStandardItem(Doc("5", "03", '0', "company"))});
  const std::string dir = tree.MainDir() + "f10sh/";
  TReadIndex idx = ReadNewsIndex(dir + "600000.F10");
  // Title "03" selects slot 3, the third entry, so the new index also holds the two slots before
  // it.
  ASSERT_EQ(idx.items.size(), 3u);
  EXPECT_EQ(+idx.head.slotCount, 3);
  EXPECT_EQ(idx.items[2].Type, 4);
  EXPECT_EQ(idx.items[2].Market, 1);
  EXPECT_STREQ(idx.items[2].FileName, "600000.txt");
  EXPECT_EQ(NewsEntryText(dir, idx.items[2]), "company");
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "wrong/600000.F10"));
}

TEST_F(Info3StockTest, RefusedItemsWriteNothing) {
  CInfo3_StockProduct p;
  // One item for each check: market '1' (logged as 49), a code that is no file name, and a
  // negative slot. The last string is 8 bytes long and so takes the delete path with a code
  // containing "../".
  Run(p, {MakeStandardItem(Doc("5", "03", '1', "x")), MakeStandardItem(Doc("6", "03", '0', "x", "..")),
          MakeStandardItem(Doc("7", "-1", '0', "x")), std::string("../x") + "01" + "xx"});
  // The -103 text speaks of length, yet it also covers unsafe names, hence the length of 2 for
  // "..".
  EXPECT_NE(Log().find("[-104]DoF10, market(49) error! "), std::string::npos);
  EXPECT_NE(Log().find("[-103]DoF10, mStockCode length(2) is too large! "), std::string::npos);
  EXPECT_NE(Log().find("[-105]DoF10, TitleId(-1) error! "), std::string::npos);
  EXPECT_EQ(system(("test -z \"$(find '" + tree.MainDir() + "' -type f)\"").c_str()), 0);
}

TEST_F(Info3StockTest, DeleteRecordRemovesThePairOnlyWithItsIndex) {
  CInfo3_StockProduct p;
  Run(p, {MakeStandardItem(Doc("5", "01", '0', "x"))});
  ASSERT_TRUE(TTestTree::Exists(F10() + "600000.F10"));
  // A text without an index: the second delete record names this stock and must leave the file
  // alone.
  TTestTree::WriteFile(F10() + "600001.txt", "orphan");
  Run(p, {"60000001", "60000101"});
  EXPECT_FALSE(TTestTree::Exists(F10() + "600000.F10"));
  EXPECT_FALSE(TTestTree::Exists(F10() + "600000.txt"));
  EXPECT_TRUE(TTestTree::Exists(F10() + "600001.txt"));
}

}  // namespace
