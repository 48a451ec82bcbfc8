// Notice product: market notices into "tnzx32", stock notices into the
// stock's ".rid", prefixed keys, the one-day retention and the daily purge
// of "sysblk.ini", and refused codes.
#include <gtest/gtest.h>

#include "products/notice/NoticeProduct.h"
#include "tests/support/NewsIndexFiles.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

namespace {

class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Retention goes by the current day, so the clock is fixed to the date that Notice() uses by
    // default.
    clock->SetLocal(2024, 3, 1, 9, 0, 0);
    market = EnterDeepRunDir(tree);
    // A fatal failure in SetUp makes the test framework skip the test body.
    ASSERT_FALSE(market.empty());
    stock = tree.MainDir() + "sysdata/tnzx/hkse/info2/";
  }
  // Each package gets the next serial number. A failed ASSERT here leaves only this helper; the
  // calling test goes on.
  void Run(CNoticeProduct& p, std::initializer_list<std::string> items) {
    ASSERT_TRUE(RunNewsPackage(tree, p, ++serial_, MakePackage(items)));
  }
  // The first date and time go to the stock index, the second to the market index. The times
  // differ so that a test can tell which pair was stored, and date2 alone makes a market notice
  // old.
  static std::string Notice(const std::string& serial, const std::string& titleId,
                            const std::string& code, const std::string& data,
                            const std::string& date2 = "20240301") {
    TItemFields f;
    f.serial = serial;
    f.titleId = titleId;
    f.code = code;
    f.data = data;
    // The leading blank is there to be removed: the stored title is expected as "notice 6".
    f.title = " notice " + serial;
    f.date1 = "20240301";
    f.time1 = "080000";
    f.date2 = date2;
    f.time2 = "090000";
    return MakeStandardItem(f);
  }

  MScopedFakeClock clock;
  TTestTree tree;
  std::string market, stock;
  int serial_ = 0;
};

TEST_F(NoticeTest, StockCodeAddsTheStockIndex) {
  CNoticeProduct p;
  // The first notice has no code and reaches the market index only. The blanks around "0700" must
  // not end up in the file name.
  Run(p, {Notice("5", "02", "", "all"), Notice("6", "02", " 0700 ", "stock")});
  TReadIndex m = ReadNewsIndex(market + "tnzx32.idx");
  ASSERT_EQ(m.items.size(), 2u);
  for (const TIndexItem& e : m.items) {
    EXPECT_EQ(e.Type, 5);
    EXPECT_EQ(e.Market, 8);
    EXPECT_EQ(+e.Time, 90000u);
    EXPECT_STREQ(e.FileName, "tnzx32.txt");
  }
  // 25 is TitleId "02" joined with serial 5. The test accepts either order of the entries.
  EXPECT_TRUE(+m.items[0].SerialId == 25u || +m.items[1].SerialId == 25u);
  TReadIndex s = ReadNewsIndex(stock + "0700.rid");
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].Type, 3);
  EXPECT_EQ(s.items[0].Market, 8);
  // The stock index keeps the bare serial 6, where the market key of the same notice is 26.
  EXPECT_EQ(+s.items[0].SerialId, 6u);
  EXPECT_EQ(+s.items[0].Time, 80000u);
  EXPECT_STREQ(s.items[0].Title, "notice 6");
  EXPECT_STREQ(s.items[0].FileName, "0700.txt");
  EXPECT_EQ(NewsEntryText(stock, s.items[0]), "stock");
  // Only the one stock index exists.
  EXPECT_EQ(system(("test \"$(ls '" + stock + "' | wc -l)\" -eq 2").c_str()), 0);
}

TEST_F(NoticeTest, KeyIsTitleNumberAndSerial) {
  CNoticeProduct p;
  // The keys are 17, 17 and 27, so three notices leave two entries and the second text replaces
  // the first.
  Run(p, {Notice("7", "01", "", "first"), Notice("7", "01", "", "replaced"),
          Notice("7", "02", "", "other")});
  TReadIndex m = ReadNewsIndex(market + "tnzx32.idx");
  ASSERT_EQ(m.items.size(), 2u);
  for (const TIndexItem& e : m.items) {
    if (e.SerialId == 17u) EXPECT_EQ(NewsEntryText(market, e), "replaced");
    else EXPECT_EQ(+e.SerialId, 27u);
  }
}

TEST_F(NoticeTest, YesterdaysNoticeIsDroppedAtTheNextWrite) {
  CNoticeProduct p;
  // The clock stands at 1 March 2024, and in that leap year 29 February is yesterday. The entry is
  // still found after its own write and goes only when the next notice is stored.
  Run(p, {Notice("1", "01", "", "old", "20240229")});
  ASSERT_EQ(ReadNewsIndex(market + "tnzx32.idx").items.size(), 1u);
  Run(p, {Notice("2", "01", "", "new")});
  TReadIndex m = ReadNewsIndex(market + "tnzx32.idx");
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(+m.items[0].SerialId, 12u);
}

TEST_F(NoticeTest, FirstNoticeOfTheDayRemovesSysblk) {
  clock->SetLocal(2024, 2, 29, 9, 0, 0);
  CNoticeProduct p;
  Run(p, {Notice("1", "01", "", "a", "20240229"), Notice("2", "01", "", "b", "20240229")});
  // Written after the first package, when the purge of that day has already run; the next package
  // must leave it alone.
  TTestTree::WriteFile(market + "sysblk.ini", "[x]");
  Run(p, {Notice("3", "01", "", "c", "20240229")});
  EXPECT_TRUE(TTestTree::Exists(market + "sysblk.ini"));  // once a day only

  // Five minutes past midnight starts a new day for the same product object, so the purge is due
  // again without a restart.
  clock->SetLocal(2024, 3, 1, 0, 5, 0);
  TTestTree::WriteFile(market + "20240220.txt", "old");
  // Seven digits do not make a date name, so this file must survive the purge that takes
  // "20240220.txt".
  TTestTree::WriteFile(market + "2024022.txt", "not a date name");
  Run(p, {Notice("4", "01", "", "d")});
  EXPECT_FALSE(TTestTree::Exists(market + "sysblk.ini"));
  EXPECT_FALSE(TTestTree::Exists(market + "20240220.txt"));
  EXPECT_TRUE(TTestTree::Exists(market + "2024022.txt"));
  TReadIndex m = ReadNewsIndex(market + "tnzx32.idx");
  ASSERT_EQ(m.items.size(), 1u);  // yesterday's three are gone
  EXPECT_EQ(+m.items[0].SerialId, 14u);
}

TEST_F(NoticeTest, UnsafeCodeKeepsOnlyTheMarketNotice) {
  CNoticeProduct p;
  // ".." and "a/b" are short enough and are refused for their form alone. The 23-byte item has no
  // effect. Serial 0 fails in both steps, and its two log lines show that DoInfo2 still runs after
  // DoInfo3 has failed.
  Run(p, {Notice("3", "01", "..", "x"), Notice("4", "01", "a/b", "y"),
          std::string(23, '2'), Notice("0", "00", "600000", "z")});
  const std::string log = NewsErrorLog(tree, "20240301");
  EXPECT_NE(log.find("[-303]DoInfo2, mStockCode length(2) is too large! "), std::string::npos);
  EXPECT_NE(log.find("[-303]DoInfo2, mStockCode length(3) is too large! "), std::string::npos);
  EXPECT_NE(log.find("[-502]DoInfo3, SerialId(0) is error! "), std::string::npos);
  EXPECT_NE(log.find("[-302]DoInfo2, SerialId(0) is error! "), std::string::npos);
  // The two entries belong to the notices with refused codes; the one with serial 0 is not stored.
  EXPECT_EQ(ReadNewsIndex(market + "tnzx32.idx").items.size(), 2u);
  EXPECT_EQ(system(("test -z \"$(ls '" + stock + "')\"").c_str()), 0);
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "sysdata/tnzx/hkse/a"));
}

}  // namespace
