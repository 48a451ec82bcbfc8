// Info2 products: dispatch by type code, class code and market; the file
// names of stock news, market-index texts, special and Hong Kong news and
// announcements; delete records; refused codes; the variants' markets.
#include <gtest/gtest.h>

#include "products/info2/Info2Products.h"
#include "tests/support/NewsIndexFiles.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

namespace {

// Feeds hand-made records through whole products and checks which files appear, what their entries
// hold and what the error log says. Run wraps records into a package and passes it to the product
// under test; the path helpers name the directories where results are expected. Clock and
// directory tree are fresh for each test, so files carry over between packages of one test but not
// between tests. The delete tests derive from the same fixture and first store news to remove.
class Info2Test : public ::testing::Test {
 protected:
  // The fixed day appears in announcement stamps and in the name of the error log.
  void SetUp() override { clock->SetLocal(2024, 3, 1, 9, 0, 0); }

  // The variant table's "%s" shows up here as "kfinfo".
  std::string Sh() const { return tree.MainDir() + "sysdata/kfinfo/shase/info2/"; }
  std::string Sz() const { return tree.MainDir() + "sysdata/kfinfo/sznse/info2/"; }
  std::string Special() const { return tree.MainDir() + "sysdata/tnzx/"; }
  std::string Hk() const { return tree.MainDir() + "sysdata/tnzx/hkse/info2/"; }
  std::string GgSh() const { return tree.MainDir() + "sysdata/ggxx/shase/"; }

  static TItemFields News(const std::string& serial, char market, const std::string& code,
                          const std::string& type, const std::string& data) {
    TItemFields f;
    f.serial = serial;
    f.market = market;
    f.code = code;
    f.titleId = type;
    // The two leading blanks must be gone from the stored title.
    f.title = "  news " + serial;
    f.data = data;
    return f;
  }

  void Run(CProductBase& p, std::initializer_list<std::string> items) {
    // Each package gets the next number, separate from the serials of the records inside. A failed
    // ASSERT leaves this helper, not the calling test.
    ASSERT_TRUE(RunNewsPackage(tree, p, ++serial_, MakePackage(items)));
  }

  MScopedFakeClock clock;
  TTestTree tree;
  int serial_ = 0;
};

TEST_F(Info2Test, StockNewsEntryCarriesTheHeadFields) {
  CInfo2Product p;
  // The code has a blank on both sides and must still give 6001.rid. Market '1' maps to the
  // Shenzhen directory and market value 2.
  TItemFields f = News("42", '1', " 6001\t", "05", "body");
  // Does not begin with '1', so the record stays stock news and the number arrives in Extra.
  f.classCode = "987";
  f.date1 = "20240301";
  f.time1 = "101500";
  Run(p, {MakeExtendedItem(f)});
  TReadIndex idx = ReadNewsIndex(Sz() + "6001.rid");
  ASSERT_EQ(idx.items.size(), 1u);
  const TIndexItem& e = idx.items[0];
  EXPECT_EQ(e.Type, 3);
  EXPECT_EQ(e.Market, 2);
  EXPECT_EQ(+e.Date, 20240301u);
  EXPECT_EQ(+e.Time, 101500u);
  EXPECT_STREQ(e.Title, "news 42");
  EXPECT_STREQ(e.FileName, "6001.txt");
  EXPECT_EQ(+e.SerialId, 42u);
  EXPECT_EQ(+e.Extra, 987);
  EXPECT_EQ(NewsEntryText(Sz(), e), "body");
}

TEST_F(Info2Test, Type09IsWrittenAsStockNewsAndSpecialNews) {
  CInfo2Product p;
  // Serial 7 has a code and must appear in both indexes; serial 8 has none and may appear just in
  // the special one.
  Run(p, {MakeExtendedItem(News("7", '0', "600000", "09", "both")),
          MakeExtendedItem(News("8", '0', "", "09", "special only"))});
  TReadIndex stock = ReadNewsIndex(Sh() + "600000.rid");
  ASSERT_EQ(stock.items.size(), 1u);
  EXPECT_EQ(+stock.items[0].SerialId, 7u);
  TReadIndex special = ReadNewsIndex(Special() + "20240301.idx");
  ASSERT_EQ(special.items.size(), 2u);
  for (const TIndexItem& e : special.items) {
    EXPECT_EQ(e.Type, 5);
    EXPECT_EQ(e.Market, 0);
    EXPECT_STREQ(e.FileName, "20240301.txt");
  }
  // Selected by serial, so the test does not depend on the order of the two entries.
  const TIndexItem& second = special.items[0].SerialId == 8 ? special.items[0] : special.items[1];
  EXPECT_EQ(NewsEntryText(Special(), second), "special only");
  // This is the name an empty code would have produced.
  EXPECT_FALSE(TTestTree::Exists(Sh() + ".rid"));
}

TEST_F(Info2Test, Type05WithoutCodeWritesNothing) {
  CInfo2Product p;
  Run(p, {MakeExtendedItem(News("9", '0', "", "05", "x"))});
  // Looks for regular files, since the constructor already creates directories. The empty log
  // below shows that the record is skipped, not refused.
  EXPECT_EQ(system(("test -z \"$(find '" + tree.MainDir() + "' -type f)\"").c_str()), 0);
  EXPECT_EQ(NewsErrorLog(tree, "20240301"), "");
}

TEST_F(Info2Test, MarketIndexCodesKeepTheirTextsInADailyFile) {
  // Each code is tried in its own market and in the other one, because the daily text applies to
  // the pair and not to the code alone.
  struct Case {
    char market;
    std::string code;
    bool sh;
    std::string textName;
  } cases[] = {{'0', "000001", true, "20240301.int"},
               {'1', "000001", false, "000001.txt"},
               {'1', "399001", false, "20240301.int"},
               {'0', "399001", true, "399001.txt"}};
  CInfo2Product p;
  int n = 0;
  for (const Case& c : cases) {
    // Serials start at 1, as 0 would be refused.
    Run(p, {MakeExtendedItem(News(std::to_string(++n), c.market, c.code, "05", "t"))});
    const std::string dir = c.sh ? Sh() : Sz();
    TReadIndex idx = ReadNewsIndex(dir + c.code + ".rid");
    ASSERT_EQ(idx.items.size(), 1u) << c.market << c.code;
    EXPECT_EQ(idx.items[0].FileName, c.textName) << c.market << c.code;
    EXPECT_TRUE(TTestTree::Exists(dir + c.textName));
  }
}

TEST_F(Info2Test, ClassCodeOneIsAnAnnouncementOnlyWithGgxx) {
  // The order matters: the announcement stored with GGXX=1 is still there in the second round,
  // where an unchanged count of 1 shows that nothing was added.
  for (int ggxx : {1, 0}) {
    // Has to be written before the product is constructed, which is when GGXX is read.
    TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT7]\r\nGGXX=" + std::to_string(ggxx) + "\r\n");
    CInfo2Product p;
    TItemFields f = News(std::to_string(10 + ggxx), '0', "600001", "01", "ann");
    // Longer than one digit on purpose: just the leading '1' counts.
    f.classCode = "1234";
    Run(p, {MakeExtendedItem(f)});
    TReadIndex ann = ReadNewsIndex(GgSh() + "shmsg1.idx");
    TReadIndex stock = ReadNewsIndex(Sh() + "600001.rid");
    if (ggxx) {
      ASSERT_EQ(ann.items.size(), 1u);
      EXPECT_FALSE(stock.present);
      const TIndexItem& e = ann.items[0];
      EXPECT_EQ(e.Type, 3);
      EXPECT_EQ(e.Market, 1);
      EXPECT_STREQ(e.FileName, "600001.txt");
      // Reads 14 digits and the closing NUL. The explicit length 15 is needed, because a plain
      // string literal would end before the NUL.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e) + 199, 15),
                std::string("20240301090000\0", 15));
      EXPECT_EQ(NewsEntryText(GgSh(), e), "ann");
    } else {
      // The new product rebuilds the index on its first package; the entry survives because it is
      // dated today.
      EXPECT_EQ(ann.items.size(), 1u);  // still only the one from the first round
      ASSERT_EQ(stock.items.size(), 1u);
      EXPECT_EQ(+stock.items[0].SerialId, 10u);
    }
  }
}

TEST_F(Info2Test, AnnouncementsAreAppendedNotReordered) {
  CInfo2Product p;
  TItemFields later = News("1", '1', "000002", "03", "late");
  later.classCode = "1";
  // The first record has the later time, so sorting by time would swap serials 1 and 2.
  later.time1 = "150000";
  TItemFields earlier = News("2", '1', "000002", "03", "early");
  earlier.classCode = "1";
  earlier.time1 = "080000";
  Run(p, {MakeExtendedItem(later), MakeExtendedItem(earlier)});
  TReadIndex ann = ReadNewsIndex(tree.MainDir() + "sysdata/ggxx/sznse/szmsg1.idx");
  ASSERT_EQ(ann.items.size(), 2u);
  EXPECT_EQ(+ann.items[0].SerialId, 1u);
  EXPECT_EQ(+ann.items[1].SerialId, 2u);
}

TEST_F(Info2Test, MarketTwoWithCodeIsHongKongNews) {
  CInfo2Product p;
  // Market '2' is not in this product's market table, so the stock path would refuse it with -304.
  Run(p, {MakeExtendedItem(News("5", '2', "00700", "05", "hk"))});
  TReadIndex idx = ReadNewsIndex(Hk() + "00700.rid");
  ASSERT_EQ(idx.items.size(), 1u);
  EXPECT_EQ(idx.items[0].Type, 5);
  EXPECT_EQ(idx.items[0].Market, 8);
  EXPECT_EQ(NewsEntryText(Hk(), idx.items[0]), "hk");
}

TEST_F(Info2Test, ContentChecksReportTheirCodes) {
  // Markets are logged as character codes: '5' is 53. Codes ".." and "a/b" are short enough but
  // unfit as file names, and the empty code gets as far as the check because its type is 01.
  struct Case {
    TItemFields f;
    const char* expected;
  } cases[] = {
      {News("0", '0', "600000", "05", "x"), "[-302]DoInfo2, SerialId(0) is error! "},
      {News("3", '5', "600000", "05", "x"), "[-304]DoInfo2, market(53) error! "},
      {News("4", '0', "..", "05", "x"), "[-303]DoInfo2, mStockCode length(2) is too large! "},
      {News("5", '0', "a/b", "05", "x"), "[-303]DoInfo2, mStockCode length(3) is too large! "},
      {News("6", '0', "", "01", "x"), "[-303]DoInfo2, mStockCode length(0) is too large! "},
  };
  CInfo2Product p;
  for (const Case& c : cases) {
    Run(p, {MakeExtendedItem(c.f)});
    EXPECT_NE(NewsErrorLog(tree, "20240301").find(c.expected), std::string::npos) << c.expected;
  }
  // None of the refused records may leave an index or a text behind.
  EXPECT_EQ(system(("test -z \"$(find '" + tree.MainDir() + "' -type f)\"").c_str()), 0);
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "sysdata/kfinfo/shase/a"));
}

TEST_F(Info2Test, ShortRecordsAreIgnored) {
  CInfo2Product p;
  // Cut to 130 bytes, the record is too short for its head and is dropped without a log line.
  std::string item = MakeExtendedItem(News("1", '0', "600000", "05", "")).substr(0, 130);
  Run(p, {item});
  EXPECT_FALSE(TTestTree::Exists(Sh() + "600000.rid"));
  EXPECT_EQ(NewsErrorLog(tree, "20240301"), "");
}

class Info2DeleteTest : public Info2Test {
 protected:
  // Stores serials 1 to 3 under one code with the texts "b", "c" and "d", since 'a' + 1 is 'b'.
  void WriteThree(CInfo2Product& p) {
    std::vector<std::string> items;
    for (int i = 1; i <= 3; ++i) {
      TItemFields f = News(std::to_string(i), '0', "600000", "05", std::string(1, 'a' + i));
      f.time1 = "09000" + std::to_string(i);  // distinct times keep arrival order
      items.push_back(MakeExtendedItem(f));
    }
    Run(p, {items[0], items[1], items[2]});
    ASSERT_EQ(ReadNewsIndex(Sh() + "600000.rid").items.size(), 3u);
  }
};

TEST_F(Info2DeleteTest, AbsentSerialChangesNothing) {
  CInfo2Product p;
  WriteThree(p);
  // The whole file is compared, so a rewrite that altered any byte would fail as well.
  const std::string before = TTestTree::ReadFile(Sh() + "600000.rid");
  Run(p, {MakeDeleteItem("99", '0', "600000")});
  EXPECT_EQ(TTestTree::ReadFile(Sh() + "600000.rid"), before);
}

TEST_F(Info2DeleteTest, SecondOfThreeLeavesFirstAndThird) {
  CInfo2Product p;
  WriteThree(p);
  const std::string text = TTestTree::ReadFile(Sh() + "600000.txt");
  Run(p, {MakeDeleteItem("2", '0', "600000")});
  TReadIndex idx = ReadNewsIndex(Sh() + "600000.rid");
  ASSERT_EQ(idx.items.size(), 2u);
  EXPECT_EQ(+idx.head.slotCount, 2);
  EXPECT_EQ(+idx.items[0].SerialId, 1u);
  EXPECT_EQ(+idx.items[1].SerialId, 3u);
  // One entry of 256 bytes is gone: 784 bytes become 528, and the head's count falls with it.
  EXPECT_EQ(TTestTree::ReadFile(Sh() + "600000.rid").size(), 16u + 2 * 256);
  EXPECT_EQ(TTestTree::ReadFile(Sh() + "600000.txt"), text);  // the text stays
}

TEST_F(Info2DeleteTest, OnlyEntryRemovesTheIndex) {
  CInfo2Product p;
  Run(p, {MakeExtendedItem(News("1", '1', "000002", "05", "a"))});
  Run(p, {MakeDeleteItem("1", '1', "000002")});
  // Removing the last entry removes the index file instead of leaving a bare head; the text file
  // remains.
  EXPECT_FALSE(TTestTree::Exists(Sz() + "000002.rid"));
  EXPECT_TRUE(TTestTree::Exists(Sz() + "000002.txt"));
}

TEST_F(Info2DeleteTest, MissingIndexAndBadCodesAreReported) {
  CInfo2Product p;
  // Three deletes, three different refusals: no index for the code, an unfit name, and an unknown
  // market, where '7' is logged as 55.
  Run(p, {MakeDeleteItem("1", '0', "600009"), MakeDeleteItem("1", '0', ".."),
          MakeDeleteItem("1", '7', "600009")});
  const std::string log = NewsErrorLog(tree, "20240301");
  // The match stops at the bracket, because the number after it comes from the failed open.
  EXPECT_NE(log.find("[-701]DoDeleteFile, mFile(" + Sh() + "600009.rid) Open error("),
            std::string::npos);
  EXPECT_NE(log.find("[-303]DoInfo2, mStockCode length(2) is too large! "), std::string::npos);
  EXPECT_NE(log.find("[-304]DoInfo2, market(55) error! "), std::string::npos);
}

TEST_F(Info2Test, OptionContractCodesAndMarkets) {
  COptionInfo2Product p;
  // At 19 characters this code passes the option limit of 32 but would fail the limit of 7 used by
  // the other products.
  const std::string contract = "10004567C2403M02800";
  // Three trailing blanks must not reach the file name.
  TItemFields f = News("3", '6', contract + "   ", "05", "opt");
  // Market '2' is not among the option markets '0', '1' and '6', so it is logged as 50.
  TItemFields bad = News("4", '2', contract, "05", "opt");
  Run(p, {MakeStandardItem(f, true), MakeStandardItem(bad, true)});
  const std::string cf = tree.MainDir() + "sysdata/kfinfo/cffopt/info2/";
  TReadIndex idx = ReadNewsIndex(cf + contract + ".rid");
  ASSERT_EQ(idx.items.size(), 1u);
  EXPECT_EQ(idx.items[0].Market, 4);
  // This product's records have no extended head, so Extra stays 0.
  EXPECT_EQ(+idx.items[0].Extra, 0);
  EXPECT_STREQ(idx.items[0].FileName, (contract + ".txt").c_str());
  EXPECT_NE(NewsErrorLog(tree, "20240301").find("[-304]DoInfo2, market(50) error! "),
            std::string::npos);
  // The final argument selects the long-code form, whose delete records differ in length from the
  // short form.
  Run(p, {MakeDeleteItem("3", '6', contract, "05", true)});
  EXPECT_FALSE(TTestTree::Exists(cf + contract + ".rid"));
}

TEST_F(Info2Test, NeeqAndHkLinkTakeEveryMarketIntoOneDirectory) {
  CNeeqInfo2Product neeq;
  CHk2ShInfo2Product hk;
  // Market '4', like '9' below, is in no table; with an empty market list it is accepted and
  // stored as market 0.
  Run(neeq, {MakeStandardItem(News("1", '4', "430001", "05", "n"))});
  Run(hk, {MakeStandardItem(News("2", '9', "00700 ", "05", "h"))});
  TReadIndex n = ReadNewsIndex(tree.MainDir() + "sysdata/kfinfo/neeq/info2/430001.rid");
  TReadIndex h = ReadNewsIndex(tree.MainDir() + "sysdata/kfinfo/hkse/info2/00700.rid");
  ASSERT_EQ(n.items.size(), 1u);
  ASSERT_EQ(h.items.size(), 1u);
  EXPECT_EQ(n.items[0].Market, 0);
  // Type 3 marks plain stock news, unlike the type 5 that product 7 gives its Hong Kong news.
  EXPECT_EQ(h.items[0].Type, 3);
  EXPECT_EQ(NewsEntryText(tree.MainDir() + "sysdata/kfinfo/neeq/info2/", n.items[0]), "n");
}

}  // namespace
