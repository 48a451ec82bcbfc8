// Etc-file product: target directories, redirections, the menu path
// rewrite, whole-file replacement, and refusal of malformed or hostile items.
// The process runs three levels deep (<root>/a/b/run) so that the
// "../../" targets stay inside the test tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "products/etcfile/EtcFileItem.h"
#include "products/etcfile/EtcFileProduct.h"
#include "tests/support/TestTree.h"
#include "tests/support/ZixunTestKit.h"
#include "utilib/Clock.h"

namespace {

// Builds an item in wire order, with 12 blanks for the unread bytes. A nameLen or dirLen of 0 or
// more replaces the true length; a negative value means "use the real size", so a negative length
// field has to be patched in afterwards.
std::string FileItem(const std::string& name, const std::string& dir, const std::string& content,
                     int nameLen = -1, int dirLen = -1) {
  return PadField(std::to_string(nameLen < 0 ? name.size() : size_t(nameLen)), 6) +
         PadField(std::to_string(dirLen < 0 ? dir.size() : size_t(dirLen)), 6) + name + dir +
         std::string(12, ' ') + content;
}

class EtcFileProductTest : public ::testing::Test {
 protected:
  // The fixed date decides the log names the tests read, "e240301.log" and "20240301". The chdir
  // is needed because the product opens "././dvf10.ini" and its "../../" targets relative to the
  // working directory.
  void SetUp() override {
    clock->SetLocal(2024, 3, 1, 9, 0, 0);
    TTestTree::Mkdirs(Deep(""));
    TTestTree::WriteFile(Deep("dvf10.ini"), "[PRODUCTMAIN]\r\nmlpath = " + tree.MainDir() +
                                                "\r\ntemppath = " + tree.TempDir() + "\r\n");
    ASSERT_EQ(0, chdir(Deep("").c_str()));
  }
  std::string Deep(const std::string& name) const { return tree.Path("a/b/run/" + name); }
  // Where "../../x" lands from the working directory.
  std::string Up2(const std::string& rel) const { return tree.Path("a/" + rel); }
  // Must run before the first Product() or Feed() call of a test, since the product reads mlpath
  // only in its constructor.
  void SetBase(const std::string& mlpath) {
    TTestTree::WriteFile(Deep("dvf10.ini"), "[PRODUCTMAIN]\r\nmlpath =" + mlpath +
                                                "\r\ntemppath = " + tree.TempDir() + "\r\n");
  }
  // Creates the product on first use, which leaves a test time to change the ini file with
  // SetBase.
  CEtcFileProduct& Product() {
    if (!product) {
      product = std::make_unique<CEtcFileProduct>();
      product->SetPacing(0, 0);
    }
    return *product;
  }
  // Each package gets a new serial. ProcessNextPackage has to return true for refused items too,
  // as a refusal still consumes the package. A failed ASSERT here leaves only Feed, not the
  // calling test.
  void Feed(const std::string& item) {
    DropPackage(tree, 13, ++serial, MakePackage({item}));
    ASSERT_TRUE(Product().ProcessNextPackage());
  }
  std::string Log() const { return ProductErrorLog(tree, "20240301"); }

  MScopedFakeClock clock;
  TTestTree tree;
  // Declared after clock and tree, so it is destroyed before them.
  std::unique_ptr<CEtcFileProduct> product;
  int serial = 0;
};

// Covers both leading separators: "\Data\X\" and "/data/x/" must reach the same directory, and
// "A.ini" must be stored as "a.ini". The trace line carries the fake clock's time.
TEST_F(EtcFileProductTest, DirectoryIsNormalisedUnderTheBaseAndCreated) {
  Feed(FileItem("A.ini", "\\Data\\X\\", "one"));
  EXPECT_EQ("one", TTestTree::ReadFile(tree.MainDir() + "data/x/a.ini"));
  EXPECT_NE(std::string::npos, TTestTree::ReadFile(tree.LogDir() + "e240301.log")
                                   .find("]09:00:00 " + tree.MainDir() + "data/x/a.ini\n"));
  Feed(FileItem("b.ini", "/data/x/", "two"));
  EXPECT_EQ("two", TTestTree::ReadFile(tree.MainDir() + "data/x/b.ini"));
  EXPECT_EQ("", Log());
}

// The configured base is an installation path: its letter case is kept.
TEST_F(EtcFileProductTest, BaseKeepsItsLetterCase) {
  SetBase(tree.Path("Main/"));
  Feed(FileItem("a.ini", "\\Sub\\", "x"));
  EXPECT_EQ("x", TTestTree::ReadFile(tree.Path("Main/sub/a.ini")));
}

TEST_F(EtcFileProductTest, RedirectedNamesGoToTheirFixedDirectories) {
  struct {
    const char* name;
    const char* target;
  } cases[] = {{"Holiday.INI", "syscfg/cfg/holiday.ini"},
               {"level2.ini", "syscfg/cfg/level2.ini"},
               {"XSSTK.ini", "syscfg/cfg/xsstk.ini"},
               {"tnxxzx.ini", "sysdata/tnzx/tnxxzx.ini"},
               {"gggl.ini", "service/market/cfg/gggl.ini"}};
  for (const auto& c : cases) {
    std::string target = Up2(c.target);
    // The product does not create redirection directories, so the test makes them all before the
    // first item.
    TTestTree::Mkdirs(target.substr(0, target.rfind('/')));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All items name the same directory and carry their own name as content, so a file in the
    // wrong place or with the wrong content shows up.
    Feed(FileItem(c.name, "\\system\\cfg\\", c.name));
    EXPECT_EQ(c.name, TTestTree::ReadFile(Up2(c.target)));
  }
  EXPECT_EQ("", Log());
}

// Only an empty base lets this item's directory become exactly "../../system/cfg/", the text that
// is rewritten. The absence of "system" shows that the rewrite happens before directories are
// created.
TEST_F(EtcFileProductTest, SystemCfgBecomesSyscfgWithAnEmptyBase) {
  SetBase("");
  TTestTree::Mkdirs(Up2("syscfg/cfg"));
  Feed(FileItem("other.ini", "\\..\\..\\System\\Cfg\\", "moved"));
  EXPECT_EQ("moved", TTestTree::ReadFile(Up2("syscfg/cfg/other.ini")));
  EXPECT_FALSE(TTestTree::Exists(Up2("system")));
}

// The directory "\x\" from the item is created under the base, but the redirected one is not, so
// opening fails and "service" must still be missing afterwards.
TEST_F(EtcFileProductTest, MissingRedirectionTargetIsAnOpenError) {
  Feed(FileItem("gggl.ini", "\\x\\", "x"));
  EXPECT_NE(std::string::npos,
            Log().find("[-701]DoEtcFile, mFile(../../service/market/cfg/gggl.ini) Open error(-3)! "))
      << Log();
  EXPECT_FALSE(TTestTree::Exists(Up2("service")));
}

// The first two lines show that the five bytes after a comma are replaced whatever the drive
// letter. In the third only "ab" follows the comma, fewer than five bytes, so it stays. Capture
// has to start before Feed, which prints the path.
TEST_F(EtcFileProductTest, MenuPathsAreRewritten) {
  testing::internal::CaptureStdout();
  Feed(FileItem("ZXMENU.INI", "\\sysdata\\news\\",
                "1=News,C:\\AB\\menu\\a.txt\r\n2=Funds,D:\\XY\\b.txt\r\n3=Tail,ab"));
  EXPECT_EQ("1=News,../../menu/a.txt\r\n2=Funds,../../b.txt\r\n3=Tail,ab",
            TTestTree::ReadFile(tree.MainDir() + "sysdata/news/zxmenu.ini"));
  const std::string path = tree.MainDir() + "sysdata/news/zxmenu.ini";
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(path + "\r\n"));
  std::string trace = TTestTree::ReadFile(tree.LogDir() + "e240301.log");
  // The menu leaves two trace lines, first the bare name and then the full path; other files leave
  // only the path.
  EXPECT_NE(std::string::npos, trace.find("]09:00:00 zxmenu.ini\n"));
  EXPECT_NE(std::string::npos, trace.find("]09:00:00 " + path + "\n"));
}

TEST_F(EtcFileProductTest, LongMenuIsRewrittenWhole) {
  std::string menu, expected;
  for (int i = 0; i < 400; ++i) {
    menu += std::to_string(i) + "=Column,C:\\AB\\menu\\" + std::to_string(i) + ".txt\r\n";
    expected += std::to_string(i) + "=Column,../../menu/" + std::to_string(i) + ".txt\r\n";
  }
  // Guards the test itself: a line has at least 27 bytes, so 400 lines make more than 10,800, well
  // over the 8,192 required here.
  ASSERT_GT(menu.size(), 4096u * 2);
  Feed(FileItem("zxmenu.ini", "\\n\\", menu));
  EXPECT_EQ(expected, TTestTree::ReadFile(tree.MainDir() + "n/zxmenu.ini"));
}

TEST_F(EtcFileProductTest, ContentIsWrittenWholeAndReplacesTheOldFile) {
  // The explicit 12 counts "head", four control bytes and "tail". The second item is much shorter
  // than these 5,012 bytes, so any remainder of the old file would show.
  const std::string content = std::string("head\x01\x02\x03\x04tail", 12) + std::string(5000, 'z');
  Feed(FileItem("m.dat", "\\d\\", content));
  EXPECT_EQ(content, TTestTree::ReadFile(tree.MainDir() + "d/m.dat"));
  Feed(FileItem("m.dat", "\\d\\", "tiny"));
  EXPECT_EQ("tiny", TTestTree::ReadFile(tree.MainDir() + "d/m.dat"));
}

// Each row breaks one rule, and shown is the name expected in the log. Names and directories with
// a NUL are built with an explicit size, because a plain literal would end at the NUL. The name of
// 256 bytes is one over the limit and is logged cut to 255. The short item needs 12 + 5 + 3 + 12 =
// 32 bytes and is cut to 31.
TEST_F(EtcFileProductTest, MalformedAndHostileItemsAreRefused) {
  struct {
    const char* what;
    std::string item;
    std::string shown;  // the name in the error line
  } cases[] = {
      {"dot-dot name", FileItem("..", "\\d\\", "x"), ".."},
      {"name with slash", FileItem("../x.ini", "\\d\\", "x"), "../x.ini"},
      {"name with inner slash", FileItem("a/b", "\\d\\", "x"), "a/b"},
      {"name with NUL", FileItem(std::string("ok\0.ini", 7), "\\d\\", "x"), "ok"},
      {"directory with NUL", FileItem("n.ini", std::string("\\d\0\\", 4), "x"), "n.ini"},
      {"empty name", FileItem("", "\\d\\", "x"), ""},
      {"name too long", FileItem(std::string(256, 'n'), "\\d\\", "x"), std::string(255, 'n')},
      {"directory too long", FileItem("n.ini", "\\" + std::string(255, 'd'), "x"), "n.ini"},
      {"negative length", FileItem("n.ini", "\\d\\", "x"), ""},
      {"shorter than its fields", FileItem("n.ini", "\\d\\", "").substr(0, 31), "n.ini"},
      {"directory climbing out of the tree", FileItem("e.ini", "\\..\\..\\..\\esc\\", "x"),
       "e.ini"},
      {"climb hidden behind a step down", FileItem("e.ini", "\\a\\..\\..\\..\\..\\esc\\", "x"),
       "e.ini"},
  };
  // Index 8 is the "negative length" row and has to follow it if rows are added or moved. The
  // first six bytes are the name length; with -5 nothing of the name can be read, so the log shows
  // an empty one.
  cases[8].item.replace(0, 6, PadField("-5", 6));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Feed(c.item);
    EXPECT_NE(std::string::npos, Log().find("[-701]DoEtcFile, mFile(" + c.shown + ") Open error(-1)! "));
  }
  // Many rows name "\d\", so its absence shows that refusal comes before directory creation.
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "d"));
  EXPECT_FALSE(TTestTree::Exists(Up2("x.ini")));
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "x.ini"));
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "../../../esc"));
}

// A full path beyond 255 characters is refused, never cut to another name.
TEST_F(EtcFileProductTest, OverlongPathIsRefused) {
  // The directory part brings the path to 250 characters plus a separator, still under 255; the 12
  // characters of the file name take it to 263. The parser accepts the item, so the refusal comes
  // from delivery, and the log shows the full path instead of the bare name.
  const std::string dir = "\\" + std::string(250 - tree.MainDir().size(), 'd') + "\\";
  Feed(FileItem("abcdefgh.ini", dir, "x"));
  const std::string path = tree.MainDir() + dir.substr(1, dir.size() - 2) + "/abcdefgh.ini";
  ASSERT_GT(path.size(), 255u);
  EXPECT_NE(std::string::npos, Log().find("[-701]DoEtcFile, mFile(" + path + ") Open error(-1)! "));
  EXPECT_FALSE(TTestTree::Exists(path));
}

TEST_F(EtcFileProductTest, ShortItemIsIgnored) {
  // Twelve bytes are just the two length fields. The direct call makes the -1 visible, and nothing
  // is logged.
  EXPECT_EQ(-1, Product().DoEtcFile(reinterpret_cast<const uint8_t*>("000001000001"), 12));
  EXPECT_EQ("", Log());
}

// Checks the rule without touching the disk: the base keeps its capital letter, while the
// directory is lower-cased; an empty directory gives the base unchanged.
TEST(EtcFileRules, TargetDirectory) {
  EXPECT_EQ("/base/data/x/", EtcTargetDirectory("/base/", "\\DATA\\x\\"));
  EXPECT_EQ("/base/data/x/", EtcTargetDirectory("/base/", "/data/x/"));
  EXPECT_EQ("../../syscfg/cfg/", EtcTargetDirectory("", "\\..\\..\\SYSTEM\\cfg\\"));
  EXPECT_EQ("/Base/", EtcTargetDirectory("/Base/", ""));
}

}  // namespace
