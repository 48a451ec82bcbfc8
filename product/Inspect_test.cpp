// Inspection on files the product processors really wrote: the sample feed
// run through every processor in a throw-away installation, then index,
// text, package and status reports checked field by field (GBK shown as
// UTF-8).
#include "product/Inspect.h"

#include <gtest/gtest.h>

#include <functional>

#include "download/SampleFeedTestSupport.h"
#include "utilib/IniFile.h"

namespace {

// UTF-8 text in a source whose plain literals are GBK at run time.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class InspectTest : public ::testing::Test {
 protected:
  InspectTest() : inst(TodayYmd()) { inst.Process(); }
  std::string Root(const std::string& rel) { return inst.Tree().Path(rel); }
  std::string Main(const std::string& rel) { return inst.Tree().MainDir() + rel; }
  TSampleInstallation inst;
  const std::string today = std::to_string(TodayYmd());
};

TEST_F(InspectTest, IndexListsHeaderAndEntriesAndTextFollowsTheEntry) {
  std::string out;
  ASSERT_EQ(0, InspectIndex(Root("sysdata/tnzx/tnzx32.idx"), &out)) << out;
  EXPECT_NE(std::string::npos, out.find("signature \"TESSARON\"  format 1.1  slot count 3")) << out;
  // Entry 2: the notice naming a stock; SerialId = title number 2, serial 8002.
  const std::string line2 = "2    5    8      " + today + " 090200 28002      40       44      tnzx32.txt     " +
                            U8(u8"示例控股：暂停买卖通知");
  EXPECT_NE(std::string::npos, out.find(line2 + "\n")) << out;

  ASSERT_EQ(0, InspectText(Root("sysdata/tnzx/tnzx32.idx"), 2, &out)) << out;
  EXPECT_EQ(U8(u8"应公司要求，股份于今日上午九时起暂停买卖。\n"), out);

  // A slot-mode F10 index: unused slots shown as empty, the class code of Info2 as Extra.
  ASSERT_EQ(0, InspectIndex(Main("sysdata/history/shase/base/kfinfo/600000.f10"), &out));
  EXPECT_NE(std::string::npos, out.find("slot count 10  file 4112 bytes (16 entries in the file)")) << out;
  EXPECT_NE(std::string::npos, out.find("3    (empty slot)\n")) << out;
  EXPECT_NE(std::string::npos, out.find(U8(u8"600000.txt     最新提示"))) << out;
  ASSERT_EQ(0, InspectIndex(Main("sysdata/kfinfo/shase/info2/600000.rid"), &out));
  EXPECT_NE(std::string::npos, out.find("7002       ")) << out;
  EXPECT_EQ(std::string::npos, out.find("7001       ")) << out;  // withdrawn
  EXPECT_NE(std::string::npos, out.find("[Extra 2000100]")) << out;
}

TEST_F(InspectTest, BadRequestsFailWithTheReason) {
  std::string out;
  const std::string idx = Root("sysdata/tnzx/tnzx32.idx");
  const struct {
    std::function<int()> call;
    std::string why;
  } cases[] = {
      {[&] { return InspectText(idx, 0, &out); }, "entry 0 does not exist (the index holds 3)"},
      {[&] { return InspectText(idx, 4, &out); }, "entry 4 does not exist"},
      {[&] { return InspectIndex(Root("nothing.idx"), &out); }, "cannot read"},
      {[&] { return InspectLog(Root("nothing.log"), &out); }, "cannot read"},
      {[&] { return InspectPackage(Root("nothing.dat"), EPackageHead::kAuto, &out); }, "cannot read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-1, c.call());
    EXPECT_NE(std::string::npos, out.find(c.why)) << out;
  }
  // A text file shorter than the entry says.
  TTestTree::WriteFile(Root("sysdata/tnzx/tnzx32.txt"), "short");
  EXPECT_EQ(-1, InspectText(idx, 2, &out));
  EXPECT_NE(std::string::npos, out.find("points beyond")) << out;
}

TEST_F(InspectTest, PackageItemsWithTheirHeadsChosenByTheFolder) {
  const std::string dir = inst.Tree().Path("pk/");
  auto put = [&](int p, int serial) {
    const std::string path = dir + "P" + std::to_string(p) + "/" + std::to_string(serial) + ".dat";
    TTestTree::Mkdirs(path.substr(0, path.rfind('/')));
    TTestTree::WriteFile(path, inst.Feed().records[p][size_t(serial) - 1]);
    return path;
  };
  std::string out;
  ASSERT_EQ(0, InspectPackage(put(7, 3), EPackageHead::kAuto, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("(product 7, Info2)  head extended\n3 items\n")) << out;
  EXPECT_NE(std::string::npos, out.find("SerialId 7007  Market '2'  StockCode \"00700\"  TitleId \"03\"")) << out;
  EXPECT_NE(std::string::npos, out.find("ClassCode 2000300")) << out;
  EXPECT_NE(std::string::npos, out.find(U8(u8"Title \"示例控股发布新产品\""))) << out;
  EXPECT_NE(std::string::npos, out.find("item 3: 21 bytes\n  delete item: SerialId 7001  Market '0'  StockCode \"600000\"")) << out;

  ASSERT_EQ(0, InspectPackage(put(13, 2), EPackageHead::kAuto, &out));
  EXPECT_NE(std::string::npos, out.find("file \"zxmenu.ini\"  directory \"\\syscfg\\zixun\\\"")) << out;
  ASSERT_EQ(0, InspectPackage(put(2, 3), EPackageHead::kAuto, &out));
  EXPECT_NE(std::string::npos, out.find("delete item: StockCode \"600519\"")) << out;
  // Read with the wrong head, an extended item's class code passes for its data length.
  ASSERT_EQ(0, InspectPackage(put(7, 3), EPackageHead::kStandard, &out));
  EXPECT_NE(std::string::npos, out.find("head standard")) << out;
  EXPECT_NE(std::string::npos, out.find("DataLen 2000300 declared, 43 bytes")) << out;
}

TEST_F(InspectTest, StatusShowsProgressWaitingPackagesAndTheDaysErrors) {
  TTestTree& tree = inst.Tree();
  // The downloader is one record ahead of product 9, whose package waits.
  WriteIniText(tree.ProductIni(), "PRODUCT9", "Index", "4");
  TTestTree::WriteFile(tree.TempDir() + "P9/4.dat", inst.Feed().records[9][0]);
  WriteIniText(tree.ProductIni(), "PRODUCT9", "Enable", "1");
  {  // A product 1 item of an unknown market: the processor logs it.
    CF10Product f10;
    f10.SetPacing(0, 0);
    TFeedItem item;
    item.serial = 77;
    item.market = '2';
    item.code = "600000";
    item.date = today;
    item.title = "x";
    item.data = "text";
    TTestTree::WriteFile(f10.PackageDir() + "9.dat", FeedPackage({FeedStandardItem(item)}));
    ASSERT_TRUE(f10.ProcessNextPackage());
  }
  std::string out;
  ASSERT_EQ(0, InspectStatus(tree.Root(), "", 5, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("working directory  " + inst.Work())) << out;
  EXPECT_NE(std::string::npos, out.find("P9   zixun         1      4        3        1     1 (4)        0\n")) << out;
  EXPECT_NE(std::string::npos, out.find("P1   F10           -      -        9        -9    0            1\n")) << out;
  EXPECT_NE(std::string::npos, out.find("[-104]DoF10, market(50) error! \n    package " + tree.TempDir() + "P1/9.dat")) << out;
  EXPECT_NE(std::string::npos, out.find("error log " + tree.LogDir())) << out;

  // The program directory works as well as the root; a directory without an installation does not.
  std::string fromBin;
  ASSERT_EQ(0, InspectStatus(tree.Root() + "/bin", inst.Work(), 5, &fromBin));
  EXPECT_NE(std::string::npos, fromBin.find("P9   zixun         1      4")) << fromBin;
  EXPECT_EQ(-1, InspectStatus(tree.Path("run/cwd/none"), "", 5, &out));
  EXPECT_NE(std::string::npos, out.find("no installation at")) << out;
}

TEST(InspectGbkTest, ConvertsAndShowsBadBytes) {
  EXPECT_EQ(U8(u8"系统 ok"), GbkToUtf8("系统 ok"));  // the literal is GBK at run time
  EXPECT_EQ(U8(u8"a\\xFFb系"), GbkToUtf8(std::string("a\xFF") + "b系"));
  EXPECT_EQ("", GbkToUtf8(""));
}

}  // namespace
