// The sample feed: every product gets a few records of well-formed items of
// the day, and the real processors accept all of them: no error-log entry,
// every "Findex" at the last serial, and the expected files in the tree.
#include "download/SampleFeed.h"

#include <gtest/gtest.h>

#include "download/SampleFeedTestSupport.h"
#include "product/IndexFormat.h"
#include "product/Package.h"
#include "utilib/IniFile.h"

namespace {

const int kYmd = 20250314;

EItemHead HeadOf(int product) {
  if (product == 6 || product == 7) return EItemHead::kExtended;
  if (product >= 15 && product <= 17) return EItemHead::kLongCode;
  return EItemHead::kStandard;
}

TEST(SampleFeedTest, EveryProductHasAFewRecordsOfDatedItems) {
  const TFeed feed = BuildSampleFeed(kYmd);
  for (int p = 1; p <= kProductCount; ++p) {
    SCOPED_TRACE("product " + std::to_string(p));
    ASSERT_GE(feed.records[p].size(), 2u);
    ASSERT_LE(feed.records[p].size(), 5u);
    int full = 0;
    for (const auto& record : feed.records[p]) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
      EXPECT_TRUE(HasLeadMarker(bytes, record.size()));
      const std::vector<std::string> items = FeedItems(p, record);
      EXPECT_GE(items.size(), 1u);
      EXPECT_LE(items.size(), 4u);
      for (const auto& item : items) {
        TItemHead h;
        if (p == 13 || !ParseItemHead(HeadOf(p), reinterpret_cast<const uint8_t*>(item.data()), item.size(), &h))
          continue;
        ++full;
        EXPECT_EQ(uint32_t(kYmd), h.Date1);
        EXPECT_EQ(uint32_t(kYmd), h.Date2);
        EXPECT_EQ(h.DataLen, int64_t(h.DataLength));
        EXPECT_NE(0, h.SerialId);
      }
    }
    if (p != 13) {
      EXPECT_GE(full, 2);
    }
  }
}

// Index header slot count, or -1 when the file is missing.
int Slots(const std::string& path) {
  if (!TTestTree::Exists(path)) return -1;
  const std::string bytes = TTestTree::ReadFile(path);
  TIndexHead head{};
  if (bytes.size() >= sizeof head) memcpy(&head, bytes.data(), sizeof head);
  return head.slotCount;
}

// Dated today: the stores' day-based retention runs on the real clock.
TEST(SampleFeedTest, TheProcessorsAcceptEveryRecord) {
  const int today = TodayYmd();
  TSampleInstallation inst(today);
  inst.Process();
  TTestTree& tree = inst.Tree();
  EXPECT_FALSE(TTestTree::Exists(inst.ErrorLog())) << TTestTree::ReadFile(inst.ErrorLog());
  for (int p = 1; p <= kProductCount; ++p) {
    EXPECT_EQ(int(inst.Feed().records[p].size()),
              ReadIniNumber(tree.ProductIni(), ("PRODUCT" + std::to_string(p)).c_str(), "Findex", -1))
        << "product " << p;
    EXPECT_FALSE(TTestTree::Exists(tree.TempDir() + "P" + std::to_string(p) + "/1.dat")) << p;
  }

  const std::string m = "main/", day = std::to_string(today);
  const struct {
    int product;
    std::string path;  // below the root
    int slots;         // header slot count; 0: a plain file that must exist; -1: must not exist
  } expected[] = {
      {1, m + "sysdata/history/shase/base/kfinfo/600000.f10", 10},  // slots 1, 2 and express 10
      {1, m + "sysdata/history/sznse/base/kfinfo/000001.f10", 10},
      {1, m + "sysdata/history/cnfol/base/kfinfo/000300.f10", 1},
      {2, m + "sysdata/history/shase/base/kfinfo/600036.F10", 3},
      {2, m + "sysdata/history/shase/base/kfinfo/600519.F10", -1},  // deleted by the 8-byte item
      {3, "sysdata/tnzx/tnzx40.idx", 4},
      {4, m + "sysdata/tnzx/shase/info3/600000/menu.ini", 0},
      {4, m + "sysdata/tnzx/sznse/info3/000001/menu.ini", 0},
      {5, m + "sysdata/history/shase/base/kfinfo/601318.f10", 10},
      {6, m + "sysdata/kfinfo/shase/info1/600000.hid", 2},
      {6, m + "sysdata/kfinfo/shase/info1/600000.rid", 1},  // 6102 removed from the terminal's list
      {6, m + "sysdata/kfinfo/sznse/info1/000002.hid", 2},
      {7, m + "sysdata/kfinfo/shase/info2/600000.rid", 1},  // the first news withdrawn
      {7, m + "sysdata/kfinfo/shase/info2/" + day + ".int", 0},
      {7, m + "sysdata/ggxx/shase/shmsg1.idx", 1},
      {7, m + "sysdata/ggxx/sznse/szmsg1.idx", 1},
      {7, m + "sysdata/tnzx/" + day + ".idx", 1},
      {7, m + "sysdata/tnzx/hkse/info2/00700.rid", 2},  // Hong Kong news and the notice of product 8
      {8, "sysdata/tnzx/tnzx32.idx", 3},
      {9, m + "sysdata/kfinfo/1.idx", 2},
      {9, m + "sysdata/kfinfo/2.idx", 2},
      {9, m + "sysdata/kfinfo/4.idx", 1},
      {9, m + "sysdata/news/qsxx.idx", 2},
      {9, m + "sysdata/news/" + day + ".idx", 3},
      {10, m + "sysdata/kfinfo/zxmenu.ini", 0},
      {11, m + "sysdata/tnzx/hdbb/report01.txt", 0},
      {11, m + "sysdata/tnzx/hdbb/hdbb_dzjy.txt", 0},
      {12, m + "sysdata/tnzx/bats/info6/batszx08.idx", 1},
      {13, "syscfg/cfg/holiday.ini", 0},
      {13, m + "syscfg/zixun/zxmenu.ini", 0},
      {13, m + "syscfg/block/blockname.ini", 0},
      {14, m + "sysdata/tnzx/hkse/info5/0001_2.idx", 1},
      {14, m + "sysdata/tnzx/hkse/info5/0003_2.idx", 1},
      {15, m + "sysdata/history/cffopt/base/kfinfo/IO2406-C-3600.f10", 1},
      {16, m + "sysdata/kfinfo/szopt/info2/90000512.rid", 1},
      {17, m + "sysdata/kfinfo/shopt/info1/10006217.hid", 1},
      {18, m + "sysdata/history/neeq/base/kfinfo/430047.f10", 2},
      {19, m + "sysdata/kfinfo/neeq/info2/831010.rid", 1},
      {20, m + "sysdata/kfinfo/neeq/info1/430047.hid", 2},
      {21, m + "sysdata/history/hkse/base/kfinfo/00700.f10", 2},
      {22, m + "sysdata/kfinfo/hkse/info2/00700.rid", 2},
      {23, m + "sysdata/kfinfo/hkse/info1/00700.hid", 2},
      {24, m + "sysdata/tnzx/hkse/info5/0005.idx", 1},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE("product " + std::to_string(e.product) + ": " + e.path);
    const int slots = Slots(tree.Path(e.path));
    if (e.slots == 0) {
      EXPECT_GE(slots, 0);
    } else {
      EXPECT_EQ(e.slots, slots);
    }
  }
  // The etc-file menu has its paths rewritten; the column menu names its columns.
  EXPECT_NE(std::string::npos, TTestTree::ReadFile(tree.Path(m + "syscfg/zixun/zxmenu.ini")).find(",../../sysdata/kfinfo/1.idx"));
  EXPECT_EQ("券商晨会," + tree.MainDir() + "sysdata/kfinfo/1.idx\r\n行业研究," + tree.MainDir() +
                "sysdata/kfinfo/2.idx\r\n综合资讯," + tree.MainDir() + "sysdata/kfinfo/4.idx\r\n",
            TTestTree::ReadFile(tree.Path(m + "sysdata/kfinfo/zxmenu.ini")));
}

}  // namespace
