// Tests of the Info4/Info5 family: column files chosen by TitleId in every
// variant, TitleIds outside the tables, the market rules, and what each
// variant does with 21-byte items.
#include <gtest/gtest.h>

#include <memory>

#include "products/info4/Info4Products.h"
#include "tests/support/ProductFileChecks.h"

namespace {

// Returns the variants through their common base, so one loop can run them all. Any number other
// than 12 and 24 gives product 14.
std::unique_ptr<CInfo4FamilyProduct> MakeInfo4(int no) {
  switch (no) {
    case 12: return std::make_unique<CInfo5Product>();
    case 24: return std::make_unique<CHk2ShInfo4Product>();
    default: return std::make_unique<CInfo4Product>();
  }
}

// Repeats the default directories of the variant table; a change there must be made here too.
const char* DirOf(int no) { return no == 12 ? "sysdata/tnzx/bats/info6/" : "sysdata/tnzx/hkse/info5/"; }

// Market '3' is the one value that all three variants accept, and the serial is not zero. The
// result of a case therefore depends on its TitleId, unless the test changes another field.
TItemFields ColumnFields(const char* titleId) {
  TItemFields f;
  f.serial = "31";
  f.market = '3';
  f.code = "../x";  // the code names no file here
  f.titleId = titleId;
  f.date1 = "20240228";
  f.time1 = "080000";
  f.title = "column";
  f.data = "column text";
  return f;
}

TEST(Info4Family, TitleIdChoosesTheColumnFiles) {
  struct TCase {
    int no;
    const char* titleId;
    const char* base;
  } cases[] = {
      {14, "01", "0001_1"}, {14, "06", "0006_1"}, {14, "13", "0003_2"}, {14, "16", "0006_2"},
      {24, "03", "0003"},   {24, "05", "0005"},   {12, "01", "batszx01"}, {12, "08", "batszx08"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.no) + " " + c.titleId);
    // Each case gets its own tree, so the file count and the error log below come from this one
    // item.
    TTestTree tree;
    auto product = MakeInfo4(c.no);
    ASSERT_TRUE(RunProductPackage(tree, *product, {MakeStandardItem(ColumnFields(c.titleId))}));
    const std::string dir = tree.MainDir() + DirOf(c.no);
    TIndexFileView v = ReadIndexFileView(dir + c.base + ".idx");
    ASSERT_EQ(1u, v.items.size());
    const TIndexItem& e = v.items[0];
    // Type 5 and Market 4 are the constants DoInfo1 hands to BuildInfoEntry; the item's own market
    // '3' does not reach the index. The unary plus passes a copy of the field, so the macro binds
    // no reference to it.
    EXPECT_EQ(5, +e.Type);
    EXPECT_EQ(4, +e.Market);
    EXPECT_EQ(20240228u, +e.Date);
    // The time is kept as a number, so "080000" loses its leading zero.
    EXPECT_EQ(80000u, +e.Time);
    EXPECT_STREQ("column", e.Title);
    // The entry names the text file without its directory, as DoInfo1 passes textName apart from
    // the full path.
    EXPECT_EQ(std::string(c.base) + ".txt", e.FileName);
    EXPECT_EQ(11, +e.DataLen);
    EXPECT_EQ(31u, +e.SerialId);
    EXPECT_EQ(0, +e.Extra);
    EXPECT_EQ("column text", TTestTree::ReadFile(dir + c.base + ".txt"));
    // One index and one text file. A third would mean that the code "../x" had found its way into
    // a path.
    EXPECT_EQ(2u, ListRegularFiles(tree.MainDir()).size());
    EXPECT_EQ("", ReadProductErrorLog(tree));
  }
}

TEST(Info4Family, TitleIdOutsideTheTableLogsTheWriteNewFileFailure) {
  struct TCase {
    int no;
    // For 14, "07" and "10" lie in the gap between the groups 01 to 06 and 11 to 16. "06" and "09"
    // are the first ids past the ends of the other two tables. "1" shows that ids are compared as
    // text, so it does not match "01".
    const char* titleId;
  } cases[] = {{14, "07"}, {14, "10"}, {24, "06"}, {12, "09"}, {12, "1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.no) + " " + c.titleId);
    TTestTree tree;
    auto product = MakeInfo4(c.no);
    ASSERT_TRUE(RunProductPackage(tree, *product, {MakeStandardItem(ColumnFields(c.titleId))}));
    // The logged path stops at the directory, since without a column there is no base name to add.
    // 11 is the length of "column text".
    const std::string expected = "[-1]DoInfo1, WriteNewFile(" + tree.MainDir() + DirOf(c.no) +
                                 ") TitleId(0) DataLen(11) error(-1)! ";
    EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find(expected)) << ReadProductErrorLog(tree);
    // DoInfo1 returns before StoreInfoText, so neither an index nor a text file appears.
    EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
  }
}

TEST(Info4Family, MarketRules) {
  struct TCase {
    int no;
    char market;
    // Products 14 and 24 store market '3' only, while anyMarket lets product 12 store '0' and even
    // '9'.
    bool stored;
  } cases[] = {{14, '0', false}, {14, '1', false}, {24, '0', false}, {24, '3', true},
               {12, '0', true},  {12, '9', true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.no) + " " + c.market);
    TTestTree tree;
    auto product = MakeInfo4(c.no);
    // "01" is in all three tables, which leaves the market as the only possible reason for a
    // refusal.
    TItemFields f = ColumnFields("01");
    f.market = c.market;
    ASSERT_TRUE(RunProductPackage(tree, *product, {MakeStandardItem(f)}));
    const std::string log = ReadProductErrorLog(tree);
    if (c.stored) {
      EXPECT_EQ(2u, ListRegularFiles(tree.MainDir()).size());
      EXPECT_EQ("", log);
    } else {
      // The market is logged as its character code, so '0' appears as 48 and '1' as 49.
      const std::string expected = "[-204]DoInfo1, market(" + std::to_string(int(c.market)) + ") error! ";
      EXPECT_NE(std::string::npos, log.find(expected)) << log;
      EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
    }
  }
}

TEST(Info4Family, SerialIdZeroIsRefused) {
  TTestTree tree;
  CInfo5Product product;
  TItemFields f = ColumnFields("01");
  // The serial is checked before the market and the column, so the valid "01" does not help and no
  // file is made.
  f.serial = "0";
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeStandardItem(f)}));
  EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find("[-202]DoInfo1, SerialId(0) is error! "));
  EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
}

TEST(Info4Family, ShortItemsRemoveOnlyForProduct14) {
  // ProcessItem ends every 21-byte item early, and only a variant with deletesRid goes on to
  // DoDeleteFile. The list of 12 and 24 must stay whole, with nothing logged.
  struct TCase {
    int no;
    char market;
    bool removed;
  } cases[] = {{14, '0', true}, {14, '1', true}, {12, '0', false}, {24, '0', false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.no) + " " + c.market);
    TTestTree tree;
    // Separate "sz" directory so the market's choice shows.
    TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT14]\r\nszpath = sysdata/tnzx/hkse/sz/\r\n");
    auto product = MakeInfo4(c.no);
    // Market '1' selects the "sz" directory set in the ini text above; the other cases use the
    // default directory.
    const std::string dir =
        c.market == '1' ? tree.MainDir() + "sysdata/tnzx/hkse/sz/" : tree.MainDir() + DirOf(c.no);
    TTestTree::Mkdirs(dir);
    const std::string rid = dir + "00700.rid";
    TTestTree::WriteFile(rid, MakeRidList({8, 9}));
    ASSERT_TRUE(RunProductPackage(tree, *product, {MakeDeleteItem("9", c.market, "00700")}));
    // The list takes 16 bytes plus 256 for each record: 272 once serial 9 is gone, 528 while both
    // records remain.
    EXPECT_EQ(c.removed ? 16u + 256 : 16u + 2 * 256, TTestTree::ReadFile(rid).size());
    EXPECT_EQ("", ReadProductErrorLog(tree));
  }
}

TEST(Info4Family, Product14DeleteWithOtherMarketOrUnsafeCodeRemovesNothing) {
  struct TCase {
    // '3' is valid for full items but not for deletes, and is logged as 51. "../007" comes with
    // the valid market '0', so the refusal is due to the code, yet the same message is logged with
    // 48.
    char market;
    std::string code;
    const char* logged;
  } cases[] = {{'3', "00700", "[-304]DoInfo1, market(51) error! "},
               {'0', "../007", "[-304]DoInfo1, market(48) error! "}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.logged);
    TTestTree tree;
    CInfo4Product product;
    const std::string dir = tree.MainDir() + "sysdata/tnzx/hkse/";
    TTestTree::WriteFile(dir + "info5/00700.rid", MakeRidList({1}));
    // This is the file that "info5/" followed by "../007.rid" would reach if the code were used
    // unchecked.
    TTestTree::WriteFile(dir + "007.rid", MakeRidList({1}));
    ASSERT_TRUE(RunProductPackage(tree, product, {MakeDeleteItem("1", c.market, c.code)}));
    EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find(c.logged));
    EXPECT_TRUE(TTestTree::Exists(dir + "info5/00700.rid"));
    EXPECT_TRUE(TTestTree::Exists(dir + "007.rid"));
  }
}

TEST(Info4Family, Product14DeleteWithoutListIsLogged) {
  TTestTree tree;
  CInfo4Product product;
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeDeleteItem("1", '0', "00700")}));
  // The expected text ends at "Open error(" so that the test does not depend on the error number.
  EXPECT_NE(std::string::npos,
            ReadProductErrorLog(tree).find("[-701]DoDeleteFile, mFile(" + tree.MainDir() +
                                           "sysdata/tnzx/hkse/info5/00700.rid) Open error("));
}

}  // namespace
