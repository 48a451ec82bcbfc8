// Tests of CProductDownloader: frame order, completeness, caught-up rules,
// request pacing, record checks and the package file.
#include "download/ProductDownloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "download/DownloadTestSupport.h"
#include "utilib/Clock.h"
#include "utilib/IniFile.h"

namespace {

const std::string kMarker("\x01\x02\x03\x04", 4);

class DownloaderTest : public ::testing::Test {
 protected:
  DownloaderTest() { clock->SetLocal(2024, 3, 1, 9, 0, 0); }

  // Rewrites the product settings file with the given text.
  void Settings(const std::string& text) { TTestTree::WriteFile(tree.ProductIni(), text); }
  std::string Package(int product, uint32_t serial) const {
    return tree.TempDir() + "P" + std::to_string(product) + "/" + std::to_string(serial) + ".dat";
  }
  std::string Index(int product) const {
    return ReadIniText(tree.ProductIni(), ("PRODUCT" + std::to_string(product)).c_str(), "Index",
                       "");
  }

  TTestTree tree;
  MScopedFakeClock clock;
  TDownloadShared shared;
  void SetUp() override { shared.SetTempRoot(tree.TempDir() + "."); }
};

TEST_F(DownloaderTest, FramesInAnyOrderCompleteOnceAndWriteOnePackage) {
  Settings("[PRODUCT2]\r\nEnable=1\r\nIndex=6\r\n");
  CProductDownloader d(2, shared);
  const std::string body = kMarker + "alpha|beta|gamma";
  const TDataFrame f1 = DataFrame(2, 7, 3, 1, RecordPrefix() + body.substr(0, 6));
  const TDataFrame f2 = DataFrame(2, 7, 3, 2, body.substr(6, 5));
  const TDataFrame f3 = DataFrame(2, 7, 3, 3, body.substr(11));

  ASSERT_TRUE(d.AddFrame(f3));
  EXPECT_FALSE(d.IsComplete());
  ASSERT_TRUE(d.AddFrame(f1));
  EXPECT_FALSE(d.IsComplete());
  EXPECT_FALSE(d.SaveRecord());
  ASSERT_TRUE(d.AddFrame(f2));
  ASSERT_TRUE(d.IsComplete());
  ASSERT_TRUE(d.SaveRecord());
  EXPECT_FALSE(d.SaveRecord()) << "a record is written once";

  EXPECT_EQ(TTestTree::ReadFile(Package(2, 7)), body);
  EXPECT_EQ(Index(2), "7");
  EXPECT_EQ(d.CurrentSerial(), 7u);
  EXPECT_FALSE(TTestTree::Exists(Package(2, 7) + ".part"));
}

TEST_F(DownloaderTest, OutOfRangeFrameNumbersAreRejectedWithoutDisturbingTheRecord) {
  Settings("[PRODUCT3]\r\nEnable=1\r\n");
  struct {
    uint16_t count, no;
  } bad[] = {{3, 0}, {3, 4}, {1300, 1201}, {0, 1}};
  CProductDownloader d(3, shared);
  const std::string body = kMarker + "abcdef";
  ASSERT_TRUE(d.AddFrame(DataFrame(3, 1, 2, 1, RecordPrefix() + body.substr(0, 3))));
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << "count " << b.count << " no " << b.no);
    EXPECT_FALSE(d.AddFrame(DataFrame(3, 1, b.count, b.no, "xx")));
    EXPECT_FALSE(d.IsComplete());
  }
  EXPECT_EQ(CountOf(AllLogs(tree), "产品[3]-记录号[1]帧序号错误"), 4u);
  ASSERT_TRUE(d.AddFrame(DataFrame(3, 1, 2, 2, body.substr(3))));
  ASSERT_TRUE(d.IsComplete());
  ASSERT_TRUE(d.SaveRecord());
  EXPECT_EQ(TTestTree::ReadFile(Package(3, 1)), body);
}

TEST_F(DownloaderTest, NewSerialWhileIncompleteLogsAndStartsTheNewRecord) {
  Settings("[PRODUCT2]\r\nEnable=1\r\nIndex=4\r\n");
  CProductDownloader d(2, shared);
  ASSERT_TRUE(d.AddFrame(DataFrame(2, 5, 2, 1, RecordPrefix() + kMarker)));
  ASSERT_TRUE(d.AddFrame(DataFrame(2, 6, 1, 1, RecordPrefix() + kMarker + "six")));
  EXPECT_EQ(CountOf(AllLogs(tree), "产品[2]-记录号[5]没有接收完整"), 1u);
  ASSERT_TRUE(d.IsComplete());
  ASSERT_TRUE(d.SaveRecord());
  EXPECT_EQ(TTestTree::ReadFile(Package(2, 6)), kMarker + "six");
  EXPECT_FALSE(TTestTree::Exists(Package(2, 5)));
  EXPECT_EQ(d.ServerSerial(), 6u) << "a received serial raises the server serial";
}

TEST_F(DownloaderTest, EmptyRecordAndEchoMarkCaughtUpWithoutAFile) {
  Settings("[PRODUCT5]\r\nEnable=1\r\nIndex=9\r\n");
  CProductDownloader d(5, shared);
  d.SetServerSerial(9);
  shared.queryAnswered = true;
  ASSERT_TRUE(d.NeedRequest());
  TDataFrame req;
  ASSERT_TRUE(d.BuildRequest(req));
  EXPECT_EQ(uint32_t(req.Head().serial), 9u);
  EXPECT_FALSE(shared.product5CaughtUp.load());

  ASSERT_TRUE(d.AddFrame(DataFrame(5, 9, 1, 1, RecordPrefix(0))));
  EXPECT_TRUE(d.CaughtUp());
  EXPECT_TRUE(shared.product5CaughtUp.load());
  ASSERT_TRUE(d.IsComplete());
  EXPECT_FALSE(d.SaveRecord());
  EXPECT_FALSE(TTestTree::Exists(Package(5, 9)));
  EXPECT_EQ(CountOf(AllLogs(tree), "产品[5]-记录号[9]接收到空包"), 1u);
}

TEST_F(DownloaderTest, ProductOneWaitsForProductFive) {
  Settings("[PRODUCT1]\r\nEnable=1\r\n[PRODUCT5]\r\nEnable=1\r\n");
  CProductDownloader d1(1, shared);
  d1.SetServerSerial(10);
  shared.queryAnswered = true;
  EXPECT_FALSE(d1.NeedRequest());
  shared.product5CaughtUp = true;
  EXPECT_TRUE(d1.NeedRequest());

  // A disabled product 5 counts as caught up.
  shared.product5CaughtUp = false;
  Settings("[PRODUCT1]\r\nEnable=1\r\n[PRODUCT5]\r\nEnable=0\r\n");
  CProductDownloader d5(5, shared);
  EXPECT_TRUE(shared.product5CaughtUp.load());
}

TEST_F(DownloaderTest, DisabledProductNeverRequests) {
  Settings("[PRODUCT2]\r\nEnable=0\r\n");
  CProductDownloader d(2, shared);
  d.SetServerSerial(50);
  shared.queryAnswered = true;
  EXPECT_FALSE(d.NeedRequest());
  EXPECT_TRUE(d.CaughtUp());
  TDataFrame req;
  EXPECT_FALSE(d.BuildRequest(req));
}

TEST_F(DownloaderTest, NoRequestBeforeTheQueryIsAnsweredOrWithoutServerSerial) {
  Settings("[PRODUCT2]\r\nEnable=1\r\n");
  CProductDownloader d(2, shared);
  d.SetServerSerial(3);
  EXPECT_FALSE(d.NeedRequest());
  shared.queryAnswered = true;
  EXPECT_TRUE(d.NeedRequest());
  d.SetServerSerial(0);
  TDataFrame req;
  EXPECT_FALSE(d.BuildRequest(req));
}

TEST_F(DownloaderTest, UnansweredRequestIsRepeatedAfterThirtyMinutes) {
  Settings("[PRODUCT2]\r\nEnable=1\r\nIndex=3\r\n");
  CProductDownloader d(2, shared);
  d.SetServerSerial(8);
  shared.queryAnswered = true;
  TDataFrame req;
  ASSERT_TRUE(d.NeedRequest());
  ASSERT_TRUE(d.BuildRequest(req));
  EXPECT_EQ(uint32_t(req.Head().type), kTypeDataRequest);
  EXPECT_EQ(uint32_t(req.Head().subtype), 2);
  EXPECT_EQ(uint32_t(req.Head().option1), 1);
  EXPECT_EQ(uint32_t(req.Head().option2), 2);
  EXPECT_EQ(req.frameLength, 24u);
  clock->Advance(1800);
  EXPECT_FALSE(d.NeedRequest());
  clock->Advance(1);
  ASSERT_TRUE(d.NeedRequest());
  ASSERT_TRUE(d.BuildRequest(req));
  EXPECT_EQ(uint32_t(req.Head().serial), 3u);
}

TEST_F(DownloaderTest, RequestIntervalDefaultsAndLimits) {
  struct {
    int product;
    const char* setting;  // nullptr: key absent
    int expected;
  } cases[] = {{2, nullptr, 300}, {7, nullptr, 30}, {8, nullptr, 30},
               {3, "45", 45},     {2, "0", 300},    {7, "-5", 300}};
  for (const auto& c : cases) {
    std::string text = "[PRODUCT" + std::to_string(c.product) + "]\r\nEnable=1\r\n";
    if (c.setting) text += std::string("RequestInterval=") + c.setting + "\r\n";
    Settings(text);
    CProductDownloader d(c.product, shared);
    EXPECT_EQ(d.RequestInterval(), c.expected) << c.product << " " << (c.setting ? c.setting : "-");
  }
}

TEST_F(DownloaderTest, CaughtUpProductAsksAgainOncePerInterval) {
  Settings("[PRODUCT3]\r\nEnable=1\r\nIndex=4\r\nRequestInterval=45\r\n");
  CProductDownloader d(3, shared);
  shared.queryAnswered = true;
  TDataFrame req;
  ASSERT_TRUE(d.NeedRequest()) << "the first caught-up cycle starts at once";
  ASSERT_TRUE(d.BuildRequest(req));
  ASSERT_TRUE(d.AddFrame(DataFrame(3, 4, 1, 1, RecordPrefix(0))));
  ASSERT_TRUE(d.IsComplete());
  d.SaveRecord();
  clock->Advance(44);
  EXPECT_FALSE(d.NeedRequest());
  clock->Advance(1);
  EXPECT_TRUE(d.NeedRequest());
  EXPECT_EQ(CountOf(AllLogs(tree), "产品[3]开始新一轮数据请求"), 2u);
}

TEST_F(DownloaderTest, LeadMarkerIsRequiredExceptForProductsFourAndTen) {
  struct {
    int product;
    bool written;
  } cases[] = {{4, true}, {10, true}, {2, false}, {11, false}};
  for (const auto& c : cases) {
    Settings("[PRODUCT" + std::to_string(c.product) + "]\r\nEnable=1\r\n");
    CProductDownloader d(c.product, shared);
    ASSERT_TRUE(d.AddFrame(DataFrame(uint8_t(c.product), 1, 1, 1, RecordPrefix() + "plain text")));
    ASSERT_TRUE(d.IsComplete());
    EXPECT_EQ(d.SaveRecord(), c.written) << c.product;
    EXPECT_EQ(TTestTree::Exists(Package(c.product, 1)), c.written) << c.product;
  }
  EXPECT_EQ(CountOf(AllLogs(tree), "数据格式不正确"), 2u);
}

TEST_F(DownloaderTest, CompressedRecordIsDecodedAndDamagedOneDropped) {
  Settings("[PRODUCT6]\r\nEnable=1\r\n");
  std::string body = kMarker;
  for (int i = 0; i < 400; ++i) body += "item " + std::to_string(i % 7) + ";";
  std::vector<uint8_t> packed(body.size());
  MLZW lzw;
  int n = lzw.CompressBuf(reinterpret_cast<const uint8_t*>(body.data()), int(body.size()),
                          packed.data(), int(packed.size()));
  ASSERT_GT(n, 0);
  std::string wire(reinterpret_cast<const char*>(packed.data()), size_t(n));

  CProductDownloader d(6, shared);
  // Subtype 26 is an alias of product 6; the downloader only sees the frame.
  ASSERT_TRUE(d.AddFrame(DataFrame(6, 1, 2, 1, RecordPrefix(1, 0) + wire.substr(0, 40))));
  ASSERT_TRUE(d.AddFrame(DataFrame(6, 1, 2, 2, wire.substr(40))));
  ASSERT_TRUE(d.IsComplete());
  ASSERT_TRUE(d.SaveRecord());
  EXPECT_EQ(TTestTree::ReadFile(Package(6, 1)), body);

  ASSERT_TRUE(d.AddFrame(DataFrame(6, 2, 1, 1, RecordPrefix(1, 0) + wire.substr(0, n / 2))));
  ASSERT_TRUE(d.IsComplete());
  EXPECT_FALSE(d.SaveRecord());
  EXPECT_FALSE(TTestTree::Exists(Package(6, 2)));
  EXPECT_EQ(CountOf(AllLogs(tree), "产品[6]-记录号[2]解压缩失败"), 1u);
  EXPECT_EQ(Index(6), "1") << "a dropped record's serial is not saved";
}

TEST_F(DownloaderTest, RecordLargerThanFourMebibytesIsDroppedNotOverflowed) {
  Settings("[PRODUCT2]\r\nEnable=1\r\n");
  CProductDownloader d(2, shared);
  const uint16_t frames = 1100;  // 1100 * 4076 bytes > 4 MiB
  const std::string chunk(kMaxQueuedPayload, 'x');
  ASSERT_TRUE(d.AddFrame(DataFrame(2, 1, frames, 1, RecordPrefix() + kMarker + chunk)));
  for (uint16_t no = 2; no <= frames; ++no) ASSERT_TRUE(d.AddFrame(DataFrame(2, 1, frames, no, chunk)));
  ASSERT_TRUE(d.IsComplete());
  EXPECT_FALSE(d.SaveRecord());
  EXPECT_FALSE(TTestTree::Exists(Package(2, 1)));
  EXPECT_EQ(CountOf(AllLogs(tree), "产品[2]-记录号[1]解压缩失败"), 1u);
}

TEST_F(DownloaderTest, PackageAppearsOnlyWhenWholeAndReplacesAnOlderFile) {
  Settings("[PRODUCT2]\r\nEnable=1\r\n");
  CProductDownloader d(2, shared);
  TTestTree::Mkdirs(tree.TempDir() + "P2");
  TTestTree::WriteFile(Package(2, 1), std::string(500, 'o'));
  ASSERT_TRUE(d.AddFrame(DataFrame(2, 1, 1, 1, RecordPrefix() + kMarker + "new")));
  ASSERT_TRUE(d.IsComplete());
  ASSERT_TRUE(d.SaveRecord());
  EXPECT_EQ(TTestTree::ReadFile(Package(2, 1)), kMarker + "new");

  // When the temporary file cannot be written, no package appears at all.
  ASSERT_EQ(mkdir((Package(2, 2) + ".part").c_str(), 0777), 0);
  ASSERT_TRUE(d.AddFrame(DataFrame(2, 2, 1, 1, RecordPrefix() + kMarker + "two")));
  ASSERT_TRUE(d.IsComplete());
  EXPECT_FALSE(d.SaveRecord());
  EXPECT_FALSE(TTestTree::Exists(Package(2, 2)));
  EXPECT_EQ(CountOf(AllLogs(tree), "写临时文件"), 1u);
  EXPECT_EQ(Index(2), "1");
}

TEST_F(DownloaderTest, ResetReloadsIndexAndKeepsSerialWhenIndexIsZero) {
  Settings("[PRODUCT2]\r\nEnable=1\r\nIndex=12\r\n");
  CProductDownloader d(2, shared);
  EXPECT_EQ(d.CurrentSerial(), 12u);
  EXPECT_EQ(d.ServerSerial(), 12u);
  shared.queryAnswered = true;
  Settings("[PRODUCT2]\r\nEnable=1\r\nIndex=0\r\n");
  d.ResetDownloader();
  EXPECT_EQ(d.CurrentSerial(), 12u);
  EXPECT_FALSE(shared.queryAnswered.load());
  Settings("[PRODUCT2]\r\nEnable=1\r\nIndex=3000000000\r\n");
  d.ResetDownloader();
  EXPECT_EQ(d.CurrentSerial(), 3000000000u);
  d.SetSerial(77);
  EXPECT_EQ(Index(2), "77");
}

}  // namespace
