// Tests of the Info1 family's full items: the same item through every
// variant, market routing and refusals, the key check, trimmed codes, unsafe
// codes, and ordered storing (date order, replacement by key).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "products/info1/Info1Products.h"
#include "tests/support/ProductFileChecks.h"

namespace {

// Numbers follow the productNo column of kVariants. 6 has no case of its own: it takes the
// default, as does any number not listed, which matches Info1Variant falling back to row 6.
std::unique_ptr<CInfo1FamilyProduct> MakeInfo1(int no) {
  switch (no) {
    case 17: return std::make_unique<COptionInfo1Product>();
    case 20: return std::make_unique<CNeeqInfo1Product>();
    case 23: return std::make_unique<CHk2ShInfo1Product>();
    default: return std::make_unique<CInfo1Product>();
  }
}

// The layout has to agree with the head column of kVariants: extended for 6, the long code (second
// argument true) for 17, plain standard for 20 and 23.
std::string Item(int no, const TItemFields& f) {
  return no == 6 ? MakeExtendedItem(f) : MakeStandardItem(f, no == 17);
}

// The values are picked so that a mix-up shows: the two date and time pairs differ, the title has
// a blank at both ends to be trimmed, and market '0' is accepted by all four variants.
TItemFields SampleFields() {
  TItemFields f;
  f.serial = "4567";
  f.market = '0';
  f.code = "600000";
  f.titleId = "09";
  f.date1 = "20240229";
  f.time1 = "151617";
  f.date2 = "20240301";
  f.time2 = "093000";
  f.title = " News title ";
  f.classCode = "1234567890123";
  f.data = "info text";
  return f;
}

// Cuts the text out by the entry's own Offset and DataLen, so a comparison proves that the index
// points at the right bytes and not just that the text is somewhere in the file. An Offset past
// the end of the file makes substr throw.
std::string EntryText(const std::string& dir, const TIndexItem& e) {
  return TTestTree::ReadFile(dir + e.FileName).substr(e.Offset, e.DataLen);
}

TEST(Info1Family, SameItemThroughEveryVariant) {
  struct TCase {
    int no;
    const char* dir;
    uint8_t market;
    // Only row 6 sets storeClassCode. The others get the same sample fields but must leave Extra
    // at the 0 that BuildInfoEntry's memset gave it.
    int64_t extra;
  } cases[] = {
      {6, "sysdata/kfinfo/shase/info1/", 1, 1234567890123LL},
      {20, "sysdata/kfinfo/neeq/info1/", 1, 0},
      {23, "sysdata/kfinfo/hkse/info1/", 8, 0},
      {17, "sysdata/kfinfo/shopt/info1/", 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.no);
    TTestTree tree;
    auto product = MakeInfo1(c.no);
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, SampleFields())}));
    const std::string dir = tree.MainDir() + c.dir;
    TIndexFileView v = ReadIndexFileView(dir + "600000.hid");
    ASSERT_EQ(1, +v.head.slotCount);  // slot 0: the first entry, whatever the TitleId
    ASSERT_EQ(1u, v.items.size());
    const TIndexItem& e = v.items[0];
    // The unary plus passes a promoted copy instead of the field, so gtest prints one-byte fields
    // such as Type and Market as numbers, not as characters.
    EXPECT_EQ(2, +e.Type);
    EXPECT_EQ(c.market, +e.Market);
    EXPECT_EQ(20240229u, +e.Date);  // Date1 and Time1
    EXPECT_EQ(151617u, +e.Time);
    EXPECT_STREQ("News title", e.Title);
    EXPECT_STREQ("600000.cnt", e.FileName);
    // "info text" is 9 bytes long. The count must be that of the stored text, because the store
    // replaces the declared length.
    EXPECT_EQ(9, +e.DataLen);
    EXPECT_EQ(4567u, +e.SerialId);
    EXPECT_EQ(c.extra, +e.Extra);
    EXPECT_EQ("info text", TTestTree::ReadFile(dir + "600000.cnt"));
    EXPECT_EQ("", ReadProductErrorLog(tree));
  }
}

// Rows 20 and 23 have anyMarket set, so '9' and 'x' land in their single directory. Rows 6 and 17
// search their markets: '6' exists for 17 alone, with its own directory but Market 1, the same as
// '0'.
TEST(Info1Family, MarketCharacterSelectsDirectoryOrIsRefused) {
  struct TCase {
    int no;
    char marketChar;
    const char* dir;  // nullptr: refused
    uint8_t market;
    // Read only for refused cases. The message shows the character's code, so '4' appears as 52
    // and '2' as 50.
    const char* logged;
  } cases[] = {
      {6, '1', "sysdata/kfinfo/sznse/info1/", 2, nullptr},
      {17, '1', "sysdata/kfinfo/szopt/info1/", 2, nullptr},
      {17, '6', "sysdata/kfinfo/cffopt/info1/", 1, nullptr},
      {20, '9', "sysdata/kfinfo/neeq/info1/", 1, nullptr},
      {23, 'x', "sysdata/kfinfo/hkse/info1/", 8, nullptr},
      {6, '4', nullptr, 0, "[-204]DoInfo1, market(52) error! "},
      {17, '2', nullptr, 0, "[-204]DoInfo1, market(50) error! "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.no) + " " + c.marketChar);
    TTestTree tree;
    auto product = MakeInfo1(c.no);
    TItemFields f = SampleFields();
    f.market = c.marketChar;
    // True is expected for the refused cases too: a refused item is reported in the error log and
    // does not fail its package.
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, f)}));
    if (c.dir == nullptr) {
      EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find(c.logged));
      // The refusal has to come before anything is written, so not even an empty index or text
      // file may be left.
      EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
      continue;
    }
    TIndexFileView v = ReadIndexFileView(tree.MainDir() + c.dir + "600000.hid");
    ASSERT_EQ(1u, v.items.size());
    EXPECT_EQ(c.market, +v.items[0].Market);
  }
}

// Twelve zeros parse to 0, which is below the lowest key IsValidInfoSerial accepts. The market and
// code are valid here, so the serial is the only reason for the refusal.
TEST(Info1Family, SerialIdZeroIsRefused) {
  for (int no : {6, 20, 23, 17}) {
    SCOPED_TRACE(no);
    TTestTree tree;
    auto product = MakeInfo1(no);
    TItemFields f = SampleFields();
    f.serial = "000000000000";
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(no, f)}));
    EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find("[-202]DoInfo1, SerialId(0) is error! "));
    EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
  }
}

// Trimming decides the file names: for 23 "00700 " is stored as 00700.hid, while 6 keeps the blank
// in the name. The case for 17 ends in a space and a tab, and both must go.
TEST(Info1Family, CodesAreTrimmedOnlyWhereTheVariantTrims) {
  struct TCase {
    int no;
    std::string code;
    std::string stored;
    const char* dir;
  } cases[] = {
      {23, "00700 ", "00700", "sysdata/kfinfo/hkse/info1/"},
      {17, "10000001 \t", "10000001", "sysdata/kfinfo/shopt/info1/"},
      {6, "00700 ", "00700 ", "sysdata/kfinfo/shase/info1/"},
      {20, "83000 ", "83000 ", "sysdata/kfinfo/neeq/info1/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.no);
    TTestTree tree;
    auto product = MakeInfo1(c.no);
    TItemFields f = SampleFields();
    f.code = c.code;
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, f)}));
    const std::string dir = tree.MainDir() + c.dir;
    ASSERT_EQ(1u, ReadIndexFileView(dir + c.stored + ".hid").items.size());
    EXPECT_EQ("info text", TTestTree::ReadFile(dir + c.stored + ".cnt"));
  }
}

// A bad code is refused with the market's message and -204, which is why market(48) is expected
// although '0' is a valid market. The empty code counts as bad as well.
TEST(Info1Family, CodeThatIsNoSingleFileNameIsRefusedAndWritesNothing) {
  struct TCase {
    int no;
    std::string code;
  } cases[] = {{6, "../x"}, {20, ".."}, {23, "a/b"}, {17, "../../../../../../../../x"}, {6, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    TTestTree tree;
    auto product = MakeInfo1(c.no);
    TItemFields f = SampleFields();
    f.code = c.code;
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, f)}));
    EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find("[-204]DoInfo1, market(48) error! "));
    EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
    // The search covers the whole tree because a code with "../" would write outside its
    // directory. Eight steps up from sysdata/kfinfo/shopt/info1, four levels deep, would end four
    // levels above MainDir.
    for (const std::string& file : ListRegularFiles(tree.Root()))
      EXPECT_EQ(std::string::npos, file.find(".hid")) << file;
  }
}

// Serial 10 (March 1) is stored first, then serial 11 (February 1) must be put in front of it, and
// the repeated serial 10 must replace its entry without adding a third.
TEST(Info1Family, ItemsAreKeptInDateOrderAndReplacedByKey) {
  TTestTree tree;
  CNeeqInfo1Product product;
  TItemFields newer = SampleFields();
  newer.serial = "10";
  newer.date1 = "20240301";
  newer.data = "newer";
  TItemFields older = newer;
  older.serial = "11";
  older.date1 = "20240201";
  older.data = "older";
  TItemFields again = newer;  // same key: replaces in place
  again.data = "newer again";
  // This package creates the index file, so the items of the next one go through the WriteFile
  // branch of StoreInfoText.
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeStandardItem(newer)}, 1));
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeStandardItem(older), MakeStandardItem(again)}, 2));
  const std::string dir = tree.MainDir() + "sysdata/kfinfo/neeq/info1/";
  TIndexFileView v = ReadIndexFileView(dir + "600000.hid");
  ASSERT_EQ(2u, v.items.size());
  EXPECT_EQ(11u, +v.items[0].SerialId);
  EXPECT_EQ("older", EntryText(dir, v.items[0]));
  EXPECT_EQ(10u, +v.items[1].SerialId);
  // The replacement grows from 5 to 11 bytes, so this also checks that the entry got a new length
  // along with the new text.
  EXPECT_EQ("newer again", EntryText(dir, v.items[1]));
}

TEST(Info1Family, ExtendedItemOfExactly138BytesIsAFullItem) {
  TTestTree tree;
  CInfo1Product product;
  TItemFields f = SampleFields();
  f.data = "";
  std::string item = MakeExtendedItem(f);
  // With no data the item is nothing but its head, so 138 is the shortest length of a full
  // extended item.
  ASSERT_EQ(138u, item.size());
  TItemFields g = f;
  g.serial = "0";  // a 137-byte item is ignored without a word; a 138-byte one is checked
  // Serial 0 makes the 138-byte item leave a trace: its -202 message proves that it reached
  // DoInfo1. The other item has the valid serial 4567 and is one byte short.
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeExtendedItem(g), item.substr(0, 137)}));
  const std::string log = ReadProductErrorLog(tree);
  EXPECT_NE(std::string::npos, log.find("[-202]DoInfo1, SerialId(0) is error! "));
  // A logged message opens its code with '[', so a count of 1 means the 137-byte item added none.
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '['));
}

}  // namespace
