// News product: the three feeds, the daily broker reset and general-news
// purge, the 600 -> 500 trim, market errors and the 23-byte delete step.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "products/zixun/ZixunProduct.h"
#include "tests/support/TestTree.h"
#include "tests/support/ZixunTestKit.h"
#include "utilib/Clock.h"
#include "utilib/IniFile.h"

namespace {

// Builds news and delete records, drops them as packages into a throw-away tree and lets the
// product process them under a fake clock. The checks then read the index and text files back from
// disk. A test calls Feed once per package, and the files of earlier packages stay in the tree, so
// a later Feed works on what the earlier ones left. The product object is created at the first
// Feed, so settings that must be there when it starts are written before that call.
std::string NewsItem(int serial, char market, int column, const std::string& text,
                     const std::string& time = "093000", const std::string& title = "03Hello") {
  TItemFields f;
  f.serial = std::to_string(serial);
  f.market = market;
  char col[8];
  snprintf(col, sizeof col, "%02d", column);
  f.titleId = col;
  f.time1 = time;
  f.title = title;
  f.data = text;
  return MakeStandardItem(f);
}

// 23 bytes: serial, market, code, key prefix, column.
std::string DeleteRecord(int serial, char market, const std::string& prefix, int column) {
  // Two digits hold columns 0 to 99; a larger column would print a third digit and the record
  // would no longer be 23 bytes long.
  char col[8];
  snprintf(col, sizeof col, "%02d", column);
  // The widths add up to 12 + 1 + 6 + 2 + 2 = 23. The code is "000000", which already fills its
  // field, so the zero padding adds nothing.
  return PadField(std::to_string(serial), 12) + std::string(1, market) +
         PadField("000000", 6, '\0') + PadField(prefix, 2) + col;
}

// Dropping the product with reset() while the tree stays acts as a program restart: state held in
// memory is gone, files and saved dates remain.
class ZixunProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock->SetLocal(2024, 3, 1, 9, 0, 0);
    // LastDate equals the fake clock's day, so the first item of a test does not count as the
    // start of a new day and does not trigger the reset.
    TTestTree::WriteFile(tree.Run("dvparam.ini"), "[INFO74]\r\nLastDate=20240301\r\n");
  }
  // Built on first use, and built again after product.reset(), so a test can still change the
  // parameter files before the constructor runs.
  CZixunProduct& Product() {
    if (!product) {
      product = std::make_unique<CZixunProduct>();
      product->SetPacing(0, 0);
    }
    return *product;
  }
  // The serial goes on counting across a restart, so no two packages of a test share a number. A
  // failed ASSERT_TRUE returns from this helper only; the calling test runs on.
  void Feed(std::initializer_list<std::string> items) {
    DropPackage(tree, 9, ++serial, MakePackage(items));
    ASSERT_TRUE(Product().ProcessNextPackage());
  }
  std::string Column(const std::string& name) const { return tree.MainDir() + "sysdata/kfinfo/" + name; }
  std::string News(const std::string& name) const { return tree.MainDir() + "sysdata/news/" + name; }
  // The date is the day set in SetUp, so a test should read this log before it moves the clock to
  // another day.
  std::string Log() const { return ProductErrorLog(tree, "20240301"); }

  // Members are destroyed in reverse order: the product goes first, while its tree and the fake
  // clock still exist.
  MScopedFakeClock clock;
  TTestTree tree;
  std::unique_ptr<CZixunProduct> product;
  int serial = 0;
};

TEST_F(ZixunProductTest, Column1ItemIsWrittenToColumnBrokerAndGeneralNews) {
  Feed({NewsItem(77, '0', 1, "first news")});

  struct {
    std::string index, textName;
  } feeds[] = {{Column("1.idx"), "1.cnt"}, {News("qsxx.idx"), "qsxx.txt"},
               {News("20240301.idx"), "20240301.txt"}};
  for (const auto& f : feeds) {
    SCOPED_TRACE(f.index);
    TIndexFileView v = ReadIndexFileView(f.index);
    ASSERT_TRUE(v.present);
    EXPECT_EQ(0, memcmp(v.head.signature, "TESSARON", 8));
    // The unary plus hands gtest a temporary value; the macros take their arguments by reference
    // and would otherwise bind to the field itself.
    EXPECT_EQ(1, +v.head.slotCount);
    ASSERT_EQ(1u, v.items.size());
    const TIndexItem& e = v.items[0];
    EXPECT_EQ(15, e.Type);
    // Market character '0' is stored as 1, and '1' as 2 in the Shenzhen test below.
    EXPECT_EQ(1, e.Market);
    EXPECT_EQ(20240301u, +e.Date);
    EXPECT_EQ(93000u, +e.Time);
    EXPECT_STREQ("Hello", e.Title);
    EXPECT_EQ(377u, +e.SerialId);  // prefix "03" then serial 77
    EXPECT_STREQ(f.textName.c_str(), e.FileName);
    // Cutting after the last slash gives the directory of the index, where the text file must lie
    // too. The whole file is compared, so the text must stand there with nothing before or after
    // it.
    EXPECT_EQ("first news", TTestTree::ReadFile(f.index.substr(0, f.index.rfind('/') + 1) + f.textName));
  }
  EXPECT_EQ("", Log());
}

TEST_F(ZixunProductTest, ColumnDecidesTheFeeds) {
  struct {
    int column;
    bool broker, general;
  } cases[] = {{1, true, true}, {4, false, true}, {2, false, false}, {7, false, false}};
  // One product serves the four cases, so the news directory is emptied before each; otherwise the
  // files of column 1 would make the later "false" cases fail. The column files need no clearing,
  // as each case has its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    (void)!system(("rm -rf '" + tree.MainDir() + "sysdata/news/'*").c_str());
    Feed({NewsItem(10 + c.column, '0', c.column, "x")});
    EXPECT_EQ(1u, ReadIndexFileView(Column(std::to_string(c.column) + ".idx")).items.size());
    EXPECT_EQ(c.broker, TTestTree::Exists(News("qsxx.idx")));
    EXPECT_EQ(c.general, TTestTree::Exists(News("20240301.idx")));
  }
}

TEST_F(ZixunProductTest, ShenzhenUsesItsOwnDirectoriesAndMarket2) {
  // The column path comes from the product file and has no outer slashes, while the news path
  // comes from dvparam.ini and has both. Both forms must end up below the main directory.
  TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT9]\r\nszpath=sysdata/szcol\r\n");
  TTestTree::WriteFile(tree.Run("dvparam.ini"), "[N2PRODUCT9]\r\nszpath=/sysdata/sznews/\r\n");
  Feed({NewsItem(5, '1', 1, "sz")});
  TIndexFileView col = ReadIndexFileView(tree.MainDir() + "sysdata/szcol/1.idx");
  ASSERT_EQ(1u, col.items.size());
  EXPECT_EQ(2, col.items[0].Market);
  EXPECT_TRUE(TTestTree::Exists(tree.MainDir() + "sysdata/sznews/qsxx.idx"));
  EXPECT_TRUE(TTestTree::Exists(tree.MainDir() + "sysdata/sznews/20240301.txt"));
  EXPECT_FALSE(TTestTree::Exists(Column("1.idx")));
  EXPECT_FALSE(TTestTree::Exists(News("qsxx.idx")));
}

TEST_F(ZixunProductTest, BadMarketAndZeroSerialAreReportedAndWriteNothing) {
  // The second item has serial 0 and title prefix "00", so its key is 0. Feed still expects the
  // package to succeed, since a refused item does not fail the package.
  Feed({NewsItem(5, '2', 1, "bad market"), NewsItem(0, '0', 1, "no key", "093000", "00x"),
        NewsItem(6, '0', 2, "good")});
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("[-804]DoZixun, market(2) error! ")) << log;
  EXPECT_NE(std::string::npos, log.find("[-802]DoZixun, SerialId(0) is error! ")) << log;
  // The two refused items use column 1 and the good one column 2, so its files cannot hide
  // something wrongly written here.
  EXPECT_FALSE(TTestTree::Exists(Column("1.idx")));
  EXPECT_FALSE(TTestTree::Exists(News("qsxx.idx")));
  EXPECT_FALSE(TTestTree::Exists(News("20240301.idx")));
  EXPECT_EQ(1u, ReadIndexFileView(Column("2.idx")).items.size());  // the package went on
}

TEST_F(ZixunProductTest, FirstItemOfANewDayEmptiesBrokerFeedAndPurgesYesterdaysNews) {
  Feed({NewsItem(1, '0', 1, "day one A"), NewsItem(2, '0', 1, "day one B", "100000")});
  ASSERT_EQ(2u, ReadIndexFileView(News("qsxx.idx")).items.size());
  // Two leftovers with an older date: the .idx has a general-news name and must go, the .cnt
  // shares the date but must survive.
  TTestTree::WriteFile(News("20240229.idx"), "old");
  TTestTree::WriteFile(News("20240229.cnt"), "kept: not a general-news name");

  // The clock moves on without a restart, so the running product has to notice the new day by
  // itself when the next item comes.
  clock->SetLocal(2024, 3, 2, 8, 0, 0);
  Feed({NewsItem(3, '0', 1, "day two", "080000")});

  TIndexFileView broker = ReadIndexFileView(News("qsxx.idx"));
  ASSERT_EQ(1u, broker.items.size());
  // Prefix "03" followed by serial 3 reads as 33, which shows that the entry left is the one of
  // day two.
  EXPECT_EQ(33u, +broker.items[0].SerialId);
  EXPECT_EQ("day two", TTestTree::ReadFile(News("qsxx.txt")));
  EXPECT_FALSE(TTestTree::Exists(News("20240301.idx")));
  EXPECT_FALSE(TTestTree::Exists(News("20240301.txt")));
  EXPECT_FALSE(TTestTree::Exists(News("20240229.idx")));
  EXPECT_TRUE(TTestTree::Exists(News("20240229.cnt")));
  EXPECT_EQ(1u, ReadIndexFileView(News("20240302.idx")).items.size());
  EXPECT_EQ(3u, ReadIndexFileView(Column("1.idx")).items.size());  // columns keep everything
  EXPECT_EQ(20240302, ReadIniNumber(tree.Run("dvparam.ini"), "INFO74", "LastDate", 0));
  // SetUp wrote no date for INFO77, so this value was put there by the product.
  EXPECT_EQ(20240302, ReadIniNumber(tree.Run("dvparam.ini"), "INFO77", "LastDate", 0));
}

TEST_F(ZixunProductTest, RestartOnTheSameDayKeepsTheBrokerFeed) {
  Feed({NewsItem(1, '0', 1, "morning")});
  // The new object must learn from the saved LastDate that the day has already begun; if it
  // emptied the feed again, one entry would be left instead of two.
  product.reset();
  Feed({NewsItem(2, '0', 1, "afternoon", "140000")});
  EXPECT_EQ(2u, ReadIndexFileView(News("qsxx.idx")).items.size());
  EXPECT_EQ(2u, ReadIndexFileView(News("20240301.idx")).items.size());
}

// With separate feed directories each market's broker feed starts empty on
// its own first item of the day; a shared directory is emptied only once.
TEST_F(ZixunProductTest, BrokerFeedOfEachDirectoryIsEmptiedOncePerDay) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    // The old product goes before the tree is wiped, so the next Feed builds one that reads the
    // parameter file written below.
    product.reset();
    (void)!system(("rm -rf '" + tree.MainDir() + "'*").c_str());
    clock->SetLocal(2024, 3, 1, 9, 0, 0);
    TTestTree::WriteFile(tree.Run("dvparam.ini"),
                         shared ? "[INFO74]\r\nLastDate=20240301\r\n"
                                : "[N2PRODUCT9]\r\nszpath=sysdata/sznews/\r\n[INFO74]\r\nLastDate=20240301\r\n");
    std::string szNews = tree.MainDir() + (shared ? "sysdata/news/" : "sysdata/sznews/");
    Feed({NewsItem(1, '0', 1, "sh1"), NewsItem(2, '1', 1, "sz1")});
    clock->SetLocal(2024, 3, 2, 9, 0, 0);
    Feed({NewsItem(3, '0', 1, "sh2"), NewsItem(4, '1', 1, "sz2", "093001")});
    if (shared) {
      // The entries of day one are gone and both of day two remain. A second emptying by the
      // Shenzhen item would leave 1, no emptying at all would leave 4.
      EXPECT_EQ(2u, ReadIndexFileView(News("qsxx.idx")).items.size());
    } else {
      EXPECT_EQ("sh2", TTestTree::ReadFile(News("qsxx.txt")));
      EXPECT_EQ("sz2", TTestTree::ReadFile(szNews + "qsxx.txt"));
    }
  }
}

TEST_F(ZixunProductTest, SwitchesAreWrittenWhenMissingAndHonoured) {
  // INFO74 has no Enable key and INFO77 has it set to 0. The missing key must be written as 1, the
  // existing one left alone and obeyed.
  TTestTree::WriteFile(tree.Run("dvparam.ini"), "[INFO77]\r\nEnable=0\r\n");
  Feed({NewsItem(1, '0', 1, "x")});
  EXPECT_EQ("1", ReadIniText(tree.Run("dvparam.ini"), "INFO74", "Enable", ""));
  EXPECT_EQ("0", ReadIniText(tree.Run("dvparam.ini"), "INFO77", "Enable", ""));
  EXPECT_TRUE(TTestTree::Exists(News("qsxx.idx")));
  EXPECT_FALSE(TTestTree::Exists(News("20240301.idx")));
}

TEST_F(ZixunProductTest, MissingParamFileIsNotCreatedAndDefaultsStand) {
  // SetUp created the file, so it has to be removed before the first Feed builds the product.
  remove(tree.Run("dvparam.ini").c_str());
  Feed({NewsItem(1, '0', 1, "x")});
  EXPECT_FALSE(TTestTree::Exists(tree.Run("dvparam.ini")));
  EXPECT_TRUE(Product().Feeds().brokerOn);
  EXPECT_TRUE(TTestTree::Exists(News("qsxx.idx")));
  EXPECT_TRUE(TTestTree::Exists(News("20240301.idx")));
}

TEST_F(ZixunProductTest, ColumnIndexIsCutToNewest500WhenItReaches600) {
  // The time rises by one second per item, 090000 for item 0 and 091000 for item 600, so order by
  // time and order by serial agree.
  auto itemAt = [](int i) {
    char time[16];
    snprintf(time, sizeof time, "%02d%02d%02d", 9 + i / 3600, i / 60 % 60, i % 60);
    return NewsItem(1000 + i, '0', 2, "t" + std::to_string(i), time);
  };
  std::string items;
  // Explicit lengths give an empty string for the first item, because the marker in front of it is
  // added when the package is dropped.
  for (int i = 0; i < 600; ++i) items += std::string(i ? "\x01\x02\x03\x04" : "", i ? 4 : 0) + itemAt(i);
  DropPackage(tree, 9, 1, std::string("\x01\x02\x03\x04", 4) + items);
  ASSERT_TRUE(Product().ProcessNextPackage());
  TIndexFileView v = ReadIndexFileView(Column("2.idx"));
  ASSERT_EQ(600u, v.items.size());  // 599 present when the 600th came: no cut

  Feed({itemAt(600)});
  v = ReadIndexFileView(Column("2.idx"));
  // The 601st item finds 600 entries, the index is cut to 500 and the item is then added: 501.
  ASSERT_EQ(501u, v.items.size());
  EXPECT_EQ(501, +v.head.slotCount);
  // Items 100 to 600 remain. Item 100 has serial 1100, and the title prefix "03" makes that 31100.
  EXPECT_EQ(31100u, +v.items.front().SerialId);  // item 100 is the oldest kept
  EXPECT_EQ(31600u, +v.items.back().SerialId);
  size_t live = 0;
  // The lengths of the kept entries must add up to the size of the text file, so no text of the
  // 100 dropped entries is left in it.
  for (const TIndexItem& e : v.items) live += size_t(e.DataLen);
  EXPECT_EQ(live, TTestTree::ReadFile(Column("2.cnt")).size());  // text compacted
  // Compaction moves the text, so the oldest and the newest entry are read through their offsets
  // to show that these were moved along.
  EXPECT_EQ("t100", EntryText(Column(""), v.items.front()));
  EXPECT_EQ("t600", EntryText(Column(""), v.items.back()));
}

TEST_F(ZixunProductTest, DeleteRecordRemovesTheEntryAndTheLastOneTheIndex) {
  Feed({NewsItem(1, '0', 2, "a", "090001"), NewsItem(2, '0', 2, "b", "090002"),
        NewsItem(3, '0', 2, "c", "090003")});
  const std::string text = TTestTree::ReadFile(Column("2.cnt"));

  Feed({DeleteRecord(2, '0', "03", 2), DeleteRecord(2, '0', "04", 2)});  // second: no such key
  TIndexFileView v = ReadIndexFileView(Column("2.idx"));
  ASSERT_EQ(2u, v.items.size());
  // A 16-byte header and two entries of 256 bytes make 528.
  EXPECT_EQ(16u + 2 * 256, v.fileSize);
  EXPECT_EQ(2, +v.head.slotCount);
  EXPECT_EQ(31u, +v.items[0].SerialId);
  EXPECT_EQ(33u, +v.items[1].SerialId);
  EXPECT_EQ("c", EntryText(Column(""), v.items[1]));
  EXPECT_EQ(text, TTestTree::ReadFile(Column("2.cnt")));  // the text file is not touched

  // Both remaining entries go in one package. An index without entries is removed rather than kept
  // as a bare header, while the text file stays.
  Feed({DeleteRecord(1, '0', "03", 2), DeleteRecord(3, '0', "03", 2)});
  EXPECT_FALSE(TTestTree::Exists(Column("2.idx")));
  EXPECT_TRUE(TTestTree::Exists(Column("2.cnt")));
}

TEST_F(ZixunProductTest, DeleteReadsOnlyTheEntriesTheFileHolds) {
  Feed({NewsItem(1, '0', 2, "a", "090001"), NewsItem(2, '0', 2, "b", "090002")});
  std::string bytes = TTestTree::ReadFile(Column("2.idx"));
  uint16_t claimed = 5000;
  // The slot count is the 16-bit field at offset 10; the file still holds just two entries.
  memcpy(&bytes[10], &claimed, 2);  // header claims far more than the file holds
  TTestTree::WriteFile(Column("2.idx"), bytes);

  Feed({DeleteRecord(1, '0', "03", 2), DeleteRecord(9, '2', "03", 2)});
  TIndexFileView v = ReadIndexFileView(Column("2.idx"));
  ASSERT_EQ(1u, v.items.size());
  // The count must come from the entries really present, 2 - 1 = 1, and not from the claimed 5000.
  // The other record shows that a delete with a bad market is reported like a bad item.
  EXPECT_EQ(1, +v.head.slotCount);
  EXPECT_EQ(32u, +v.items[0].SerialId);
  EXPECT_NE(std::string::npos, Log().find("[-804]DoZixun, market(2) error! "));
}

}  // namespace
