// Tests of the F10 family: the same item through every variant, market
// routing and refusals, codes (trimming, unsafe names), titles and slots,
// creation then update of a security's files, and the data length that
// counts.
#include <gtest/gtest.h>

#include <memory>

#include "products/f10/F10ExpressProduct.h"
#include "products/f10/F10Products.h"
#include "tests/support/ProductFileChecks.h"

namespace {

// Sends hand-built items through the F10 products and checks the files they leave in a test tree.
// MakeF10 turns a product number into a product, Item packs the fields of SampleFields into the
// head form that number reads, and RunProductPackage feeds the result in. The tests then read back
// the .f10 index, the .txt text and the error log. Table-driven tests build a new tree and product
// for each row, so file counts and log contents belong to that row alone. A number without its own
// case gives product 1, just as F10Variant falls back to its first row.
std::unique_ptr<CF10FamilyProduct> MakeF10(int no) {
  switch (no) {
    case 5: return std::make_unique<CF10_ExpressProduct>();
    case 15: return std::make_unique<COptionF10Product>();
    case 18: return std::make_unique<CNeeqF10Product>();
    case 21: return std::make_unique<CHk2ShF10Product>();
    default: return std::make_unique<CF10Product>();
  }
}

// Only product 15 has the long-code head in its variant row, so the flag must follow the number.
// The two heads differ in length, 125 against 149 bytes, and an item in the wrong form would be
// split at the wrong places.
std::string Item(int no, const TItemFields& f) { return MakeStandardItem(f, no == 15); }

// The values are chosen so that mistakes show: the two dates and times differ, the title has
// blanks at both ends, and TitleId "03" makes a new index three slots long, which many tests below
// rely on.
TItemFields SampleFields() {
  TItemFields f;
  f.serial = "123";
  f.market = '0';
  f.code = "600000";
  f.titleId = "03";
  f.date1 = "20240101";
  f.time1 = "010101";
  f.date2 = "20240301";
  f.time2 = "093000";
  f.title = "  Annual report  ";
  f.data = "F10 text body";
  return f;
}

// The text of an entry, read from its text file.
std::string EntryText(const std::string& dir, const TIndexItem& e) {
  // FileName holds no directory, so the caller passes the one the index was read from. An Offset
  // past the end of the text makes substr throw, and a text that is too short gives a shorter
  // string, so either way the test fails.
  return TTestTree::ReadFile(dir + e.FileName).substr(e.Offset, e.DataLen);
}

// Callers pass the root of the whole tree, so that a file written outside the main directory is
// found too. The size check must come first, because the subtraction would wrap around for a path
// shorter than the suffix.
bool AnyFileEndsWith(const std::string& root, const std::string& suffix) {
  for (const std::string& f : ListRegularFiles(root))
    if (f.size() >= suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

// Market character '0' suits all five rows: products 1, 5 and 15 list it as Shanghai, while 18 and
// 21 take any character. Product 21 ends in base/base because its default title "base" fills the
// %s of its directory.
TEST(F10Family, SameItemThroughEveryVariant) {
  struct TCase {
    int no;
    const char* dir;
    uint8_t market;
  } cases[] = {
      {1, "sysdata/history/shase/base/kfinfo/", 1},
      {5, "sysdata/history/shase/base/kfinfo/", 1},
      {18, "sysdata/history/neeq/base/kfinfo/", 2},
      {21, "sysdata/history/hkse/base/base/", 8},
      {15, "sysdata/history/shopt/base/kfinfo/", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.no);
    TTestTree tree;
    auto product = MakeF10(c.no);
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, SampleFields())}));

    const std::string dir = tree.MainDir() + c.dir;
    TIndexFileView v = ReadIndexFileView(dir + "600000.f10");
    ASSERT_TRUE(v.present);
    EXPECT_EQ(0, memcmp(v.head.signature, "TESSARON", 8));
    // The unary plus hands over a plain value instead of a reference to the field, and makes a
    // one-byte number print as a number.
    ASSERT_EQ(3, +v.head.slotCount);  // the TitleId is the slot
    ASSERT_EQ(3u, v.items.size());
    // TitleId 3 in a new index also brings slots 1 and 2 into being; they must stay blank, with
    // the item itself at items[2].
    EXPECT_EQ(0, +v.items[0].DataLen);
    EXPECT_EQ(0, +v.items[1].DataLen);
    const TIndexItem& e = v.items[2];
    EXPECT_EQ(4, +e.Type);
    EXPECT_EQ(c.market, +e.Market);
    EXPECT_EQ(20240301u, +e.Date);  // Date2 and Time2, not Date1 and Time1
    // The time is stored as a number, so "093000" loses its leading zero and becomes 93000.
    EXPECT_EQ(93000u, +e.Time);
    EXPECT_STREQ("Annual report", e.Title);
    EXPECT_STREQ("600000.txt", e.FileName);
    EXPECT_EQ(0, +e.Offset);
    EXPECT_EQ(13, +e.DataLen);
    EXPECT_EQ(123u, +e.SerialId);
    EXPECT_EQ(0, +e.Extra);
    EXPECT_EQ("F10 text body", TTestTree::ReadFile(dir + "600000.txt"));
    EXPECT_EQ("", ReadProductErrorLog(tree));
  }
}

// Product 1 stores '0' and '4' with the same Market value 1, so only the directory tells those two
// apart. The characters '9' and 'Z' are in no table row; products 18 and 21 accept them because
// their rows take any market.
TEST(F10Family, MarketCharacterSelectsDirectoryAndMarket) {
  struct TCase {
    int no;
    char marketChar;
    const char* dir;
    uint8_t market;
  } cases[] = {
      {1, '1', "sysdata/history/sznse/base/kfinfo/", 2},
      {1, '4', "sysdata/history/cnfol/base/kfinfo/", 1},
      {5, '1', "sysdata/history/sznse/base/kfinfo/", 2},
      {15, '1', "sysdata/history/szopt/base/kfinfo/", 2},
      {15, '6', "sysdata/history/cffopt/base/kfinfo/", 6},
      {18, '9', "sysdata/history/neeq/base/kfinfo/", 2},
      {21, 'Z', "sysdata/history/hkse/base/base/", 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.no) + " " + c.marketChar);
    TTestTree tree;
    auto product = MakeF10(c.no);
    TItemFields f = SampleFields();
    f.market = c.marketChar;
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, f)}));
    TIndexFileView v = ReadIndexFileView(tree.MainDir() + c.dir + "600000.f10");
    ASSERT_EQ(3u, v.items.size());
    EXPECT_EQ(c.market, +v.items[2].Market);
    // Exactly two files also shows that no copy went into another market's directory.
    EXPECT_EQ(2u, ListRegularFiles(tree.MainDir()).size());  // one .f10 and its .txt
  }
}

// The log gives the market as the decimal value of its character: '2' is 50, '4' is 52 and '6' is
// 54. Acceptance depends on the product: '4' is valid for product 1 but not for 5 or 15, and '6'
// is valid for 15 but not for 1.
TEST(F10Family, UnknownMarketIsLoggedWithItsValueAndTheNextItemStillStored) {
  struct TCase {
    int no;
    char marketChar;
    const char* logged;
  } cases[] = {
      {1, '2', "[-104]DoF10, market(50) error! "},
      {1, '6', "[-104]DoF10, market(54) error! "},
      {5, '4', "[-104]DoF10, market(52) error! "},
      {15, '4', "[-104]DoF10, market(52) error! "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.no);
    // The log file is named after the day, so the clock is fixed before anything runs; otherwise
    // 20240301.cnt would not be the file to read.
    MScopedFakeClock clock;
    clock->SetLocal(2024, 3, 1, 9, 0, 0);
    TTestTree tree;
    auto product = MakeF10(c.no);
    TItemFields bad = SampleFields();
    bad.market = c.marketChar;
    // A code of its own keeps the refused item's files apart from those of the good item.
    bad.code = "111111";
    // The refused item goes first, so finding the second one stored proves that a -104 from DoF10
    // does not end the package.
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, bad), Item(c.no, SampleFields())}));
    const std::string log = TTestTree::ReadFile(tree.LogDir() + "20240301.cnt");
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    // Besides the item's own message, the log must name the package file, P1/1.dat for product 1,
    // on a line that ends in -1000.
    EXPECT_NE(std::string::npos, log.find(tree.TempDir() + "P" + std::to_string(c.no) + "/1.dat -1000\n"));
    EXPECT_FALSE(AnyFileEndsWith(tree.Root(), "111111.f10"));
    EXPECT_EQ(2u, ListRegularFiles(tree.MainDir()).size());  // the good item's two files
  }
}

// These codes are refused with the market error although market '0' is valid, hence the value 48
// in the message. The check runs on the code after cutting and trimming: for product 21 "..  "
// becomes ".." first and is caught only then. The long path is given to product 15 because a
// standard code is cut to 10 characters.
TEST(F10Family, CodeThatIsNoSingleFileNameIsRefusedAndWritesNothing) {
  struct TCase {
    int no;
    std::string code;
  } cases[] = {
      {1, "../x"}, {1, "a/b"}, {1, ".."}, {1, ""}, {18, "./../"},
      {21, "..  "},  // trimmed to ".."
      {15, "../../../../../../../../../x"}, {5, "/etc"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    TTestTree tree;
    auto product = MakeF10(c.no);
    TItemFields f = SampleFields();
    f.code = c.code;
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, f)}));
    EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find("[-104]DoF10, market(48) error! "));
    EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
    // The main directory alone would not show an escape, since "../x" leads out of the product's
    // directory, so the whole tree is searched for both file kinds.
    EXPECT_FALSE(AnyFileEndsWith(tree.Root(), ".f10"));
    EXPECT_FALSE(AnyFileEndsWith(tree.Root(), ".txt"));
  }
}

// Only the rows of products 21 and 15 set trimCode. For the others the blank is part of the name,
// so product 1 stores "00700 " in "00700 .f10", a different security from "00700". The last row
// shows that tabs and line ends are cut as well as blanks.
TEST(F10Family, TrailingBlanksOfCodesAreCutOnlyWhereTheVariantTrims) {
  struct TCase {
    int no;
    std::string code;
    std::string stored;
  } cases[] = {
      {21, "00700 ", "00700"},
      {1, "00700 ", "00700 "},
      {18, "00700 ", "00700 "},
      {15, "10000001  ", "10000001"},
      {15, "10000001\t\r\n", "10000001"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.no);
    TTestTree tree;
    auto product = MakeF10(c.no);
    TItemFields f = SampleFields();
    f.code = c.code;
    ASSERT_TRUE(RunProductPackage(tree, *product, {Item(c.no, f)}));
    std::string dir = c.no == 21 ? "sysdata/history/hkse/base/base/"
                      : c.no == 18 ? "sysdata/history/neeq/base/kfinfo/"
                      : c.no == 15 ? "sysdata/history/shopt/base/kfinfo/"
                                   : "sysdata/history/shase/base/kfinfo/";
    dir = tree.MainDir() + dir;
    TIndexFileView v = ReadIndexFileView(dir + c.stored + ".f10");
    ASSERT_EQ(3u, v.items.size());
    // The index entry must carry the trimmed name too, or it would point to a text file that does
    // not exist.
    EXPECT_EQ(c.stored + ".txt", std::string(v.items[2].FileName));
    EXPECT_TRUE(TTestTree::Exists(dir + c.stored + ".txt"));
  }
}

// A TitleId that is no number counts as 0, and DoF10 turns a negative one into 0 as well. Slot 0
// means the place is found by key, which in a new index is the first slot, so "ab" and "-3" both
// give one slot while "07" and "7 " give seven.
TEST(F10Family, TitlesAreCutTo63CharactersAndTitleIdPicksTheSlot) {
  struct TCase {
    std::string titleId;
    uint16_t slotCount;
  } cases[] = {{"07", 7}, {"7 ", 7}, {"ab", 1}, {"-3", 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.titleId);
    TTestTree tree;
    CF10Product product;
    TItemFields f = SampleFields();
    f.titleId = c.titleId;
    // One character more than an entry keeps: 64 go in and 63 must come out.
    f.title = std::string(64, 'A');
    ASSERT_TRUE(RunProductPackage(tree, product, {MakeStandardItem(f)}));
    TIndexFileView v = ReadIndexFileView(tree.MainDir() + "sysdata/history/shase/base/kfinfo/600000.f10");
    ASSERT_EQ(+c.slotCount, +v.head.slotCount);
    ASSERT_EQ(+c.slotCount, v.items.size());
    // The item just written sits in the highest slot in every row, so back() finds it whether the
    // index has one slot or seven.
    EXPECT_EQ(std::string(63, 'A'), std::string(v.items.back().Title));
  }
}

// The first package creates the files through WriteNewFile; the second finds the index and goes
// through WriteFile. Item b lengthens the index from one slot to five, and item c, copied from a
// with its TitleId, takes over slot 1.
TEST(F10Family, FirstItemCreatesTheFilesAndLaterItemsUpdateThem) {
  TTestTree tree;
  CF10Product product;
  TItemFields a = SampleFields();
  a.titleId = "01";
  a.data = "first";
  TItemFields b = a;
  b.titleId = "05";
  b.serial = "2";
  b.data = "second";
  TItemFields c = a;  // the same slot, newer: replaces the first text
  c.time2 = "100000";
  c.serial = "3";
  c.data = "third replaces";
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeStandardItem(a)}, 1));
  const std::string dir = tree.MainDir() + "sysdata/history/shase/base/kfinfo/";
  // Checked between the packages, so that the five slots found later are known to come from the
  // update.
  ASSERT_EQ(1u, ReadIndexFileView(dir + "600000.f10").items.size());
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeStandardItem(b), MakeStandardItem(c)}, 2));

  TIndexFileView v = ReadIndexFileView(dir + "600000.f10");
  ASSERT_EQ(5, +v.head.slotCount);
  ASSERT_EQ(5u, v.items.size());
  EXPECT_EQ(3u, +v.items[0].SerialId);
  EXPECT_EQ(100000u, +v.items[0].Time);
  // The new text has 14 bytes and the old one 5, so it is read through the entry's Offset and
  // DataLen; the test does not fix where in the text file it lies.
  EXPECT_EQ("third replaces", EntryText(dir, v.items[0]));
  EXPECT_EQ(2u, +v.items[4].SerialId);
  EXPECT_EQ("second", EntryText(dir, v.items[4]));
  EXPECT_EQ("", ReadProductErrorLog(tree));
}

// The three claims are a number too large for 32 bits, one smaller than the real length, and one
// that is no number. In each case the stored length must be the 4 bytes that follow the head.
TEST(F10Family, StoredLengthIsTheItemsOwnDataWhateverDataLenClaims) {
  for (const char* claimed : {"999999999999", "1           ", "abc         "}) {
    SCOPED_TRACE(claimed);
    TTestTree tree;
    CF10Product product;
    TItemFields f = SampleFields();
    f.data = "abcd";
    std::string item = MakeStandardItem(f);
    // DataLen is the last field of the standard head: bytes 113 to 124 of 125. Each claim is
    // padded to exactly 12 characters, because any other width would shift the start of the data.
    item.replace(113, 12, claimed);
    ASSERT_TRUE(RunProductPackage(tree, product, {item}));
    const std::string dir = tree.MainDir() + "sysdata/history/shase/base/kfinfo/";
    TIndexFileView v = ReadIndexFileView(dir + "600000.f10");
    ASSERT_EQ(3u, v.items.size());
    EXPECT_EQ(4, +v.items[2].DataLen);
    EXPECT_EQ("abcd", TTestTree::ReadFile(dir + "600000.txt"));
  }
}

// A full item needs at least one byte after its head, so an item that is only a head is dropped by
// ParseItemHead before DoF10 runs. That is no error, hence the empty log.
TEST(F10Family, ItemsNotLongerThanTheHeadAreIgnoredSilently) {
  TTestTree tree;
  COptionF10Product option;
  CF10Product standard;
  TItemFields f = SampleFields();
  f.data = "";
  // 125 bytes for the standard head, 149 for the long-code head; 21 bytes too.
  ASSERT_TRUE(RunProductPackage(tree, standard, {MakeStandardItem(f), std::string(21, '1'), ""}));
  // The option product runs in the same tree, so the two checks below cover both head forms.
  ASSERT_TRUE(RunProductPackage(tree, option, {MakeStandardItem(f, true)}));
  EXPECT_TRUE(ListRegularFiles(tree.MainDir()).empty());
  EXPECT_EQ("", ReadProductErrorLog(tree));
}

}  // namespace
