// Menu product: building "zxmenu.ini" from column items, renames deleting a
// column's files, bad lines, and menus longer than one read buffer.
#include <gtest/gtest.h>

#include <memory>

#include "products/zixun/ZixunMenu.h"
#include "products/zixun/ZixunMenuProduct.h"
#include "tests/support/TestTree.h"
#include "tests/support/ZixunTestKit.h"
#include "utilib/Clock.h"

namespace {

// One 18-byte column item: two-digit number, name padded to 16 bytes.
std::string ColumnItem(const std::string& number, const std::string& name, char pad = ' ') {
  return PadField(number, 2) + PadField(name, 16, pad);
}

std::string MenuRecord(const std::string& columns) {
  TItemFields f;
  f.data = columns;
  return MakeStandardItem(f);
}

class ZixunMenuProductTest : public ::testing::Test {
 protected:
  void SetUp() override { clock->SetLocal(2024, 3, 1, 9, 0, 0); }
  // The product is built on first use, so a test can lay out its menu and files before the
  // constructor runs.
  CZixun_MenuProduct& Product() {
    if (!product) {
      product = std::make_unique<CZixun_MenuProduct>();
      product->SetPacing(0, 0);
    }
    return *product;
  }
  void Feed(const std::string& columns) {
    DropPackage(tree, 10, ++serial, MakePackage({MenuRecord(columns)}));
    ASSERT_TRUE(Product().ProcessNextPackage());
  }
  std::string Dir() const { return tree.MainDir() + "sysdata/kfinfo/"; }
  std::string Menu() const { return TTestTree::ReadFile(Dir() + "zxmenu.ini"); }
  std::string Line(const std::string& name, int column) const {
    return name + "," + Dir() + std::to_string(column) + ".idx\r\n";
  }
  void WriteMenu(const std::string& text) {
    // The directory may not exist yet, since the product is usually not built at this point.
    TTestTree::Mkdirs(Dir());
    TTestTree::WriteFile(Dir() + "zxmenu.ini", text);
  }
  void MakeColumnFiles(int column) {
    for (const char* ext : {".idx", ".txt", ".cnt"})
      TTestTree::WriteFile(Dir() + std::to_string(column) + ext, "data");
  }
  // True only when all three files exist. A false result would not show that all are gone, so the
  // rename test checks each extension by itself.
  bool HasColumnFiles(int column) const {
    return TTestTree::Exists(Dir() + std::to_string(column) + ".idx") &&
           TTestTree::Exists(Dir() + std::to_string(column) + ".txt") &&
           TTestTree::Exists(Dir() + std::to_string(column) + ".cnt");
  }

  MScopedFakeClock clock;
  TTestTree tree;
  std::unique_ptr<CZixun_MenuProduct> product;
  int serial = 0;
};

TEST_F(ZixunMenuProductTest, NewColumnsAreListedInItemOrder) {
  WriteMenu("");
  // The 10 bytes of "short rest" are too few for an 18-byte item and must be ignored. "News" is
  // padded with NULs instead of blanks and must still come out as the plain name.
  Feed(ColumnItem("04", "Stocks") + ColumnItem("01", "News", '\0') + "short rest");
  EXPECT_EQ(Line("Stocks", 4) + Line("News", 1), Menu());
  // Level-3 trace lines of the run.
  std::string trace = TTestTree::ReadFile(tree.LogDir() + "e240301.log");
  // The time comes from the clock set in SetUp, and the closing line feed makes sure that the
  // whole trace line matches, not just its beginning.
  for (std::string line : {std::string("写文件"), Dir() + "zxmenu.ini", std::string("一共有2条"),
                           std::string("写ZXMENU.INI"), "," + Dir() + "4.idx\r\n"})
    EXPECT_NE(std::string::npos, trace.find("]09:00:00 " + line + "\n")) << line;
}

TEST_F(ZixunMenuProductTest, MissingMenuFileIsCreated) {
  // No menu is written beforehand, so both the directory and the file have to come from the
  // product.
  Feed(ColumnItem("02", "Funds"));
  EXPECT_EQ(Line("Funds", 2), Menu());
}

TEST_F(ZixunMenuProductTest, SameNameApartFromTrailingBlanksChangesNothing) {
  // The stored name ends in blanks and a tab. The column files must stay, while the rewritten line
  // loses that tail.
  WriteMenu(Line("News  \t", 1) + Line("Stocks", 4));
  MakeColumnFiles(1);
  MakeColumnFiles(4);
  Feed(ColumnItem("01", "News"));
  EXPECT_TRUE(HasColumnFiles(1));
  EXPECT_TRUE(HasColumnFiles(4));
  EXPECT_EQ(Line("News", 1) + Line("Stocks", 4), Menu());
}

TEST_F(ZixunMenuProductTest, ChangedNameDeletesTheColumnFilesAndRewritesTheLine) {
  WriteMenu(Line("News", 1) + Line("Stocks", 4));
  MakeColumnFiles(1);
  MakeColumnFiles(4);
  Feed(ColumnItem("04", "Bonds"));
  // Column 1 is not in the record, so its files and its line must be left alone.
  EXPECT_TRUE(HasColumnFiles(1));
  for (const char* ext : {".idx", ".txt", ".cnt"})
    EXPECT_FALSE(TTestTree::Exists(Dir() + "4" + ext)) << ext;
  EXPECT_EQ(Line("News", 1) + Line("Bonds", 4), Menu());
}

TEST_F(ZixunMenuProductTest, SecondItemOfAColumnComparesWithTheFirstItemsName) {
  WriteMenu(Line("Old", 3));
  // Column 3 goes from "Old" to "First" to "Second". Column 5 is appended as "A" and then renamed
  // to "B" by the next item, so each column ends with one line.
  Feed(ColumnItem("03", "First") + ColumnItem("03", "Second") + ColumnItem("05", "A") +
       ColumnItem("05", "B"));
  EXPECT_EQ(Line("Second", 3) + Line("B", 5), Menu());
}

TEST_F(ZixunMenuProductTest, BadLinesAreReportedAndDropped) {
  // One character above kMenuNameLimit, which makes SplitLine return -2.
  const std::string longName(21, 'N');
  // The empty line between the two bad ones vanishes without a report, and the long line ends in a
  // bare LF, which must split just as well.
  WriteMenu(Line("News", 1) + "no comma here\r\n\r\n" + longName + ",x/9.idx\n" + Line("Stocks", 4));
  Feed(ColumnItem("06", "Funds"));
  // The good lines keep their order, and the new column follows them.
  EXPECT_EQ(Line("News", 1) + Line("Stocks", 4) + Line("Funds", 6), Menu());
  std::string log = ProductErrorLog(tree, "20240301");
  EXPECT_NE(std::string::npos, log.find("[-3]DoZixun_Menu, SplitLine(no comma here) error(-1) ! ")) << log;
  EXPECT_NE(std::string::npos, log.find("[-3]DoZixun_Menu, SplitLine(" + longName + ",x/9.idx) error(-2) ! "));
}

TEST_F(ZixunMenuProductTest, NamesAreWrittenTrimmedAndCutTo16) {
  // The name has exactly 20 characters, so it passes the reading limit and is cut only on writing.
  // Of the path only the 7 survives; the directory is replaced by the menu's own.
  WriteMenu("A twenty char name..,/any/where/7.idx\r\n");
  Feed(ColumnItem("08", "Eight"));
  EXPECT_EQ(Line("A twenty char na", 7) + Line("Eight", 8), Menu());
}

// A menu far beyond one 4096-byte buffer is read and written whole.
TEST_F(ZixunMenuProductTest, LongMenuIsKeptWhole) {
  std::string text, expected;
  // The names have 9 characters, below the cut at 16, so the 300 lines must come back unchanged.
  for (int column = 100; column < 400; ++column) {
    text += Line("Column" + std::to_string(column), column);
  }
  WriteMenu(text);
  // Guards the test itself: the text must span more than three read buffers, or the loop in
  // ReadAll would hardly be exercised.
  ASSERT_GT(text.size(), 4096u * 3);
  // Column 9 lies outside 100 to 399, so it is appended and renames nothing.
  Feed(ColumnItem("09", "Nine"));
  EXPECT_EQ(text + Line("Nine", 9), Menu());
}

TEST(ZixunMenuText, ColumnNumberIsTheFileNameOfThePath) {
  // The dot in the directory name must not be mistaken for the extension.
  EXPECT_EQ(12, ZixunMenuColumnOf("/a/b.c/12.idx"));
  EXPECT_EQ(3, ZixunMenuColumnOf("C:\\AB\\menu\\3.idx"));
  // A name that does not start with a digit reads as column 0.
  EXPECT_EQ(0, ZixunMenuColumnOf("x.idx"));
  // Too large for int16_t, so the value is held at the upper limit instead of wrapping.
  EXPECT_EQ(32767, ZixunMenuColumnOf("/d/99999999.idx"));
}

}  // namespace
