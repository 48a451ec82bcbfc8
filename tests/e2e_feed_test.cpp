// Whole-program test of the download path: the real binary in console mode
// in a throw-away installation, fed by an in-test information server with a
// small feed for all 24 products. Every product family's files are checked
// entry by entry and byte by byte, together with the progress keys, the
// temporary folders and the log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "download/InfoServer.h"
#include "tests/support/E2eInstall.h"
#include "tests/support/ProductFileChecks.h"

namespace {

// Serves one fixed set of records to the built program, waits until it has processed them, stops
// it and compares the files it left. TFeed and the short builder functions turn field values into
// records, and a table of TEntryCheck rows says which index entry and which text must come of
// them. There is a single run, so server options, records, settings and the files to be deleted
// are prepared before the program starts. The results are read after it has ended, when it can no
// longer change them.
const std::string kMarker("\x01\x02\x03\x04", 4);

struct TFeed {
  // Fixed once when the feed is made, so the records and the expected file names use the same
  // date.
  std::string today = E2eToday();
  // The two dates are today (retention keeps them); the two times differ,
  // so a check tells which pair a product stores.
  TItemFields Fields(const std::string& serial, char market, const std::string& code,
                     const std::string& titleId, const std::string& title,
                     const std::string& data, const std::string& classCode = "0") const {
    TItemFields f;
    f.serial = serial;
    f.market = market;
    f.code = code;
    f.titleId = titleId;
    f.date1 = today;
    f.time1 = "091500";
    f.date2 = today;
    f.time2 = "101500";
    f.title = title;
    f.data = data;
    f.classCode = classCode;
    return f;
  }
};

std::string Std(const TItemFields& f) { return MakeStandardItem(f); }
// Used for the option products, whose codes are longer than the six characters of a stock code, up
// to eleven in IO2401C3000.
std::string Long(const TItemFields& f) { return MakeStandardItem(f, true); }
// The form used for products 6 and 7, where the class code matters: it is expected in the Extra
// field of the index entry.
std::string Ext(const TItemFields& f) { return MakeExtendedItem(f); }

std::string EtcItem(const std::string& name, const std::string& dir, const std::string& content) {
  // Two six-character lengths, the name, the directory and 12 blanks come before the content.
  // Holiday.INI takes 6 + 6 + 11 + 12 + 12 = 47 bytes of header. The content has no length of its
  // own and runs to the end of the record.
  return PadField(std::to_string(name.size()), 6) + PadField(std::to_string(dir.size()), 6) +
         name + dir + std::string(12, ' ') + content;
}

// One index entry the program must have written.
struct TEntryCheck {
  // Only labels a failure; it takes no part in the comparison.
  std::string what;
  std::string index;     // index file
  uint32_t serial;       // SerialId
  // The number stored in the entry, not the market character of the record: '0' in the F10 record
  // of product 1 becomes 1, and '1' becomes 2.
  int type, market;
  std::string time;      // the time stored ("091500" first pair, "101500" second pair)
  std::string title;
  std::string textName;  // FileName
  std::string text;      // the text bytes at Offset, DataLen long
  // Rows that leave this out demand that the field is 0.
  int64_t extra = 0;
};

// Follows one entry from the index to its text. An ASSERT here returns from this function only, so
// the remaining rows are still checked.
void CheckEntry(const TEntryCheck& c, const std::string& today) {
  SCOPED_TRACE(c.what + ": " + c.index);
  const TE2eIndex idx = ReadE2eIndex(c.index);
  ASSERT_TRUE(idx.present);
  EXPECT_EQ(std::string(idx.head.signature, 8), "TESSARON");
  // Looked up by SerialId, so the position in the index does not matter.
  const TIndexItem* e = idx.BySerial(c.serial);
  ASSERT_NE(e, nullptr) << "no entry with SerialId " << c.serial;
  EXPECT_EQ(int(e->Type), c.type);
  EXPECT_EQ(int(e->Market), c.market);
  EXPECT_EQ(uint32_t(e->Date), uint32_t(std::stoul(today)));
  // Read as decimal numbers, so "091500" must be stored as 91500.
  EXPECT_EQ(uint32_t(e->Time), uint32_t(std::stoul(c.time)));
  EXPECT_EQ(std::string(e->Title), c.title);
  EXPECT_EQ(std::string(e->FileName), c.textName);
  EXPECT_EQ(int32_t(e->DataLen), int32_t(c.text.size()));
  EXPECT_EQ(int64_t(e->Extra), c.extra);
  const std::string dir = c.index.substr(0, c.index.rfind('/') + 1);
  const std::string all = TTestTree::ReadFile(dir + c.textName);
  const int32_t offset = e->Offset;
  ASSERT_GE(offset, 0);
  // The range is checked first because substr throws when the offset lies behind the end of the
  // file.
  ASSERT_LE(size_t(offset) + c.text.size(), all.size());
  // Only the entry's own stretch is compared; the file may hold text of other entries around it.
  EXPECT_EQ(all.substr(size_t(offset), c.text.size()), c.text);
}

TEST(E2eFeed, EveryProductsRecordsEndInTheirFilesWithTheirBytes) {
  TE2eInstall inst;
  ASSERT_TRUE(inst.Ok());
  const TFeed feed;
  const std::string T = feed.today;
  const std::string M = inst.Main();
  const std::string second = inst.Path("second/");

  // Feed: product -> records (package contents).
  std::map<int, std::vector<std::string>> records;
  // Two packages, where the other products except 13 have one. The second goes to Shenzhen and has
  // a line break in its text, which must be kept.
  records[1] = {MakePackage({Std(feed.Fields("1101", '0', "600000", "01", "F10 company profile",
                                             "profile text of 600000"))}),
                MakePackage({Std(feed.Fields("1102", '1', "000001", "02", "F10 holders",
                                             "holders of 000001\r\nline two"))})};
  // The second item is just a stock code padded to eight characters. It asks for the removal of
  // that stock's F10 pair, which is planted further down.
  records[2] = {MakePackage({Std(feed.Fields("201", '0', "600005", "03", "Stock F10", "stock f10 text")),
                             std::string("600006  ")})};
  // The title prefix "03" is cut off and put before the serial, so the entry is expected as 31234
  // with the title "Market wide news".
  records[3] = {MakePackage({Std(feed.Fields("1234", '0', "600000", "01", "03Market wide news",
                                             "market wide news text"))})};
  // Two menu entries of 18 characters: market, padded code, a two-digit number and the date. Each
  // must become a line such as "<date>,12.idx" in the stock's menu.ini.
  records[4] = {MakePackage({Std(feed.Fields("401", '0', "600000", "01", "menu",
                                             "0600000 12" + T + "0600000 13" + T))})};
  records[5] = {MakePackage({Std(feed.Fields("5101", '0', "600001", "03", "Express news",
                                             "express text of 600001"))})};
  // The blanks around the title must be gone in the index. The class code 123456789012 does not
  // fit into 32 bits, so a narrower Extra field would show. The delete item in the same package
  // aims at record 6006 of the planted list.
  records[6] = {MakePackage({Ext(feed.Fields("6101", '1', "000002", "01", "  Info1 title  ",
                                             "info1 text of 000002", "123456789012")),
                             MakeDeleteItem("6006", '1', "000002")})};
  // One package whose three items go to three places: class code 200 to the stock's news list,
  // 1001 to the announcements, and the item without a stock code to the special news of the day.
  records[7] = {MakePackage({Ext(feed.Fields("7101", '0', "600000", "02", "Stock news",
                                             "stock news text", "200")),
                             Ext(feed.Fields("7102", '0', "600004", "01", "Announcement",
                                             "announcement text", "1001")),
                             Ext(feed.Fields("7103", '0', "", "09", "Special news", "special text"))})};
  // Expected twice: in the market-wide index as 5801, column "05" before serial 801, with the
  // second time, and in the stock's own list as plain 801 with the first time.
  records[8] = {MakePackage({Std(feed.Fields("801", '0', "00700", "05", "Notice title", "notice text"))})};
  // Column 01 feeds the column index, the broker feed and the general news, in each as 7901 from
  // title prefix "07" and serial 901.
  records[9] = {MakePackage({Std(feed.Fields("901", '0', "", "01", "07Broker column news", "zixun text"))})};
  // Each entry is a two-digit column and a name padded to 16 characters; the blanks must not reach
  // the menu file.
  records[10] = {MakePackage({Std(feed.Fields("1001", '0', "", "01", "menu",
                                              "01" + PadField("Broker news", 16) + "04" +
                                                  PadField("General", 16)))})};
  // The title is the file name here, expected in lower case and without its trailing blanks as
  // report01.txt.
  records[11] = {MakePackage({Std(feed.Fields("1111", '0', "", "01", "Report01.TXT   ",
                                              "report form content\r\nline2"))})};
  records[12] = {MakePackage({Std(feed.Fields("1201", '5', "000000", "08", "Bats news", "bats text"))})};
  // The holiday text contains the item marker itself. It must reach the file whole, so a product
  // 13 record may not be split at markers as a package of several items is.
  records[13] = {kMarker + EtcItem("Holiday.INI", "\\system\\cfg\\",
                                   "[holiday]\r\n" + T + "=1\r\n" + kMarker + "tail"),
                 kMarker + EtcItem("zxmenu.ini", "\\data\\x\\", "1=News,C:\\AB\\menu\\a.txt\r\n")};
  records[14] = {MakePackage({Std(feed.Fields("1401", '3', "00700", "13", "HK column", "hk column text"))})};
  records[15] = {MakePackage({Long(feed.Fields("1501", '0', "10002345", "01", "Option F10", "option f10 text"))})};
  records[16] = {MakePackage({Long(feed.Fields("1601", '1', "SZ90000123", "02", "Option news", "option news text"))})};
  records[17] = {MakePackage({Long(feed.Fields("1701", '6', "IO2401C3000", "02", "Option info1", "option info1 text"))})};
  // The three NEEQ products expect different stored markets: '7' gives 2, '0' gives 0 and '9'
  // gives 1.
  records[18] = {MakePackage({Std(feed.Fields("1801", '7', "430001", "01", "Neeq F10", "neeq f10 text"))})};
  records[19] = {MakePackage({Std(feed.Fields("1901", '0', "430003", "02", "Neeq news", "neeq news text"))})};
  records[20] = {MakePackage({Std(feed.Fields("2001", '9', "430002", "02", "Neeq info1", "neeq info1 text"))})};
  // The blank behind the code must not get into the file name, which is 00700.f10.
  records[21] = {MakePackage({Std(feed.Fields("2101", '0', "00700 ", "01", "HK F10", "hk f10 text"))})};
  records[22] = {MakePackage({Std(feed.Fields("2201", '0', "00006", "02", "HK news", "hk news text"))})};
  records[23] = {MakePackage({Std(feed.Fields("2301", '0', "00005 ", "02", "HK info1", "hk info1 text"))})};
  records[24] = {MakePackage({Std(feed.Fields("2401", '3', "00700", "02", "HK link column", "hk4 text"))})};
  // Guards the table above: a product left out or a number used twice would leave fewer than 24
  // keys.
  ASSERT_EQ(records.size(), 24u);

  TInfoServerOptions o;
  o.acceptClientNo = 12345;
  o.acceptPassword = "secret";
  o.framePayload = 100;  // several frames per record
  o.compressRecords = true;
  o.compressFrames = true;
  CInfoServer server(o);
  std::vector<int> all;
  for (const auto& [p, r] : records) {
    server.SetRecords(p, r);
    // Taken from the table, so the products enabled below are exactly those that have records.
    all.push_back(p);
  }
  ASSERT_GT(server.Start(), 0);
  inst.WriteServerList(server.Port());
  inst.EnableProducts(all);
  // Second installation of the F10 family: only the express product writes there.
  TTestTree::WriteFile(inst.Work() + "dvparam.ini", "[N2PRODUCT1]\r\nshpath=" + second +
                                                        "sh/\r\nszpath=" + second + "sz/\r\nenable=1\r\n");
  // What the delete items remove: a ".rid" list of three, and a stock's F10 pair.
  const std::string info1Sz = M + "sysdata/kfinfo/sznse/info1/";
  // The planted files have to sit in the directories where the program keeps the lists and pairs
  // it is told to delete from.
  const std::string f10Sh = M + "sysdata/history/shase/base/kfinfo/";
  TTestTree::Mkdirs(info1Sz);
  TTestTree::Mkdirs(f10Sh);
  // The record to delete is the middle one, so the test sees both that the one before it stays and
  // that the one after it moves up.
  TTestTree::WriteFile(info1Sz + "000002.rid", MakeRidList({6005, 6006, 6007}));
  // The suffix is the upper-case .F10 used by product 2; the files of product 1 end in .f10, which
  // is a different name on Linux.
  TTestTree::WriteFile(f10Sh + "600006.F10", "old index");
  TTestTree::WriteFile(f10Sh + "600006.txt", "old text");

  TE2eRun run(inst);
  ASSERT_TRUE(run.StartConsole());
  ASSERT_TRUE(run.WaitReady()) << run.Output();
  // Waits for Findex, as Index shows only that packages were downloaded, while the checks below
  // need them processed. A missing key also counts as unfinished.
  auto finished = [&] {
    for (const auto& [p, r] : records)
      if (inst.ProductKey(p, "Findex") != std::to_string(r.size())) return false;
    return true;
  };
  // The outcome is kept and asserted after Stop, so the program is ended in order and its exit
  // status checked even when the wait ran out.
  const bool done = E2eWaitUntil(finished, kE2eFeedMs);
  EXPECT_EQ(run.Stop(), 0) << run.Output();
  ASSERT_TRUE(done) << TTestTree::ReadFile(inst.ProductIni());
  EXPECT_NE(run.Output().find("系统已经结束\n"), std::string::npos);

  for (const auto& [p, r] : records) {
    EXPECT_EQ(inst.ProductKey(p, "Index"), std::to_string(r.size())) << p;
    EXPECT_EQ(inst.ProductKey(p, "Findex"), std::to_string(r.size())) << p;
  }
  const TInfoServerStats st = server.Stats();
  EXPECT_EQ(st.connections, 1);
  EXPECT_EQ(st.logins, 1);
  EXPECT_EQ(st.logouts, 1);
  // 24 products with one package each, plus the second packages of products 1 and 13: 26. A
  // package sent again would raise the number.
  EXPECT_EQ(st.recordsSent, 26);
  // The client number the server was set to accept, so the program took it from its own settings
  // and sent it in the login.
  EXPECT_EQ(uint32_t(server.LastLogin().clientNo), 12345u);
  // Nothing left behind in the temporary folders, and no item failed.
  EXPECT_EQ(inst.TempFiles(), std::vector<std::string>());
  EXPECT_FALSE(TTestTree::Exists(inst.LogDir() + T + ".cnt"))
      << TTestTree::ReadFile(inst.LogDir() + T + ".cnt");

  const std::string tnzx = inst.Path("sysdata/tnzx/");  // "../../sysdata/tnzx/"
  // Each row reads: label, index file, SerialId, type, market, time, title, text file, text and,
  // where it is not 0, Extra. The F10 family stores the second time, 101500; the Info1 and Info2
  // lists store the first, 091500.
  const std::vector<TEntryCheck> entries = {
      {"F10 sh", f10Sh + "600000.f10", 1101, 4, 1, "101500", "F10 company profile", "600000.txt",
       "profile text of 600000"},
      {"F10 sz, second record", M + "sysdata/history/sznse/base/kfinfo/000001.f10", 1102, 4, 2,
       "101500", "F10 holders", "000001.txt", "holders of 000001\r\nline two"},
      {"express", f10Sh + "600001.f10", 5101, 4, 1, "101500", "Express news", "600001.txt",
       "express text of 600001"},
      {"express, second installation", second + "sh/600001.f10", 5101, 4, 1, "101500",
       "Express news", "600001.txt", "express text of 600001"},
      {"option F10", M + "sysdata/history/shopt/base/kfinfo/10002345.f10", 1501, 4, 1, "101500",
       "Option F10", "10002345.txt", "option f10 text"},
      {"NEEQ F10", M + "sysdata/history/neeq/base/kfinfo/430001.f10", 1801, 4, 2, "101500",
       "Neeq F10", "430001.txt", "neeq f10 text"},
      {"HK F10", M + "sysdata/history/hkse/base/base/00700.f10", 2101, 4, 8, "101500", "HK F10",
       "00700.txt", "hk f10 text"},
      {"Info3 stock", f10Sh + "600005.F10", 201, 4, 1, "091500", "Stock F10", "600005.txt",
       "stock f10 text"},
      {"Info1", info1Sz + "000002.hid", 6101, 2, 2, "091500", "Info1 title", "000002.cnt",
       "info1 text of 000002", 123456789012LL},
      {"NEEQ Info1", M + "sysdata/kfinfo/neeq/info1/430002.hid", 2001, 2, 1, "091500",
       "Neeq info1", "430002.cnt", "neeq info1 text"},
      {"HK Info1", M + "sysdata/kfinfo/hkse/info1/00005.hid", 2301, 2, 8, "091500", "HK info1",
       "00005.cnt", "hk info1 text"},
      {"option Info1", M + "sysdata/kfinfo/cffopt/info1/IO2401C3000.hid", 1701, 2, 1, "091500",
       "Option info1", "IO2401C3000.cnt", "option info1 text"},
      {"Info2 stock news", M + "sysdata/kfinfo/shase/info2/600000.rid", 7101, 3, 1, "091500",
       "Stock news", "600000.txt", "stock news text", 200},
      {"announcement", M + "sysdata/ggxx/shase/shmsg1.idx", 7102, 3, 1, "091500", "Announcement",
       "600004.txt", "announcement text", 1001},
      {"special news", M + "sysdata/tnzx/" + T + ".idx", 7103, 5, 0, "091500", "Special news",
       T + ".txt", "special text"},
      {"option Info2", M + "sysdata/kfinfo/szopt/info2/SZ90000123.rid", 1601, 3, 2, "091500",
       "Option news", "SZ90000123.txt", "option news text"},
      {"NEEQ Info2", M + "sysdata/kfinfo/neeq/info2/430003.rid", 1901, 3, 0, "091500",
       "Neeq news", "430003.txt", "neeq news text"},
      {"HK Info2", M + "sysdata/kfinfo/hkse/info2/00006.rid", 2201, 3, 0, "091500", "HK news",
       "00006.txt", "hk news text"},
      {"Info3 index", tnzx + "tnzx40.idx", 31234, 5, 0, "101500", "Market wide news",
       "tnzx40.txt", "market wide news text"},
      {"market notice", tnzx + "tnzx32.idx", 5801, 5, 8, "101500", "Notice title", "tnzx32.txt",
       "notice text"},
      {"stock notice", M + "sysdata/tnzx/hkse/info2/00700.rid", 801, 3, 8, "091500",
       "Notice title", "00700.txt", "notice text"},
      {"zixun column", M + "sysdata/kfinfo/1.idx", 7901, 15, 1, "091500", "Broker column news",
       "1.cnt", "zixun text"},
      {"zixun broker feed", M + "sysdata/news/qsxx.idx", 7901, 15, 1, "091500",
       "Broker column news", "qsxx.txt", "zixun text"},
      {"zixun general news", M + "sysdata/news/" + T + ".idx", 7901, 15, 1, "091500",
       "Broker column news", T + ".txt", "zixun text"},
      {"Info5", M + "sysdata/tnzx/bats/info6/batszx08.idx", 1201, 5, 4, "091500", "Bats news",
       "batszx08.txt", "bats text"},
      {"Info4", M + "sysdata/tnzx/hkse/info5/0003_2.idx", 1401, 5, 4, "091500", "HK column",
       "0003_2.txt", "hk column text"},
      {"HK Info4", M + "sysdata/tnzx/hkse/info5/0002.idx", 2401, 5, 4, "091500",
       "HK link column", "0002.txt", "hk4 text"},
  };
  for (const TEntryCheck& c : entries) CheckEntry(c, T);

  // The announcement carries its processing time (today) behind the class code area.
  const TE2eIndex ann = ReadE2eIndex(M + "sysdata/ggxx/shase/shmsg1.idx");
  // Exactly one entry, since the line below reads the first without searching.
  ASSERT_EQ(ann.items.size(), 1u);
  // 15 bytes from offset 199: date, time of day and a closing zero byte. The time depends on when
  // the test runs, so just the date and the zero are compared.
  const std::string stamp(reinterpret_cast<const char*>(&ann.items[0]) + 199, 15);
  EXPECT_EQ(stamp.substr(0, 8), T);
  EXPECT_EQ(stamp[14], '\0');
  // The F10 family writes nothing into the second installation.
  EXPECT_EQ(TE2eInstall::ListRegularFiles(second), (std::vector<std::string>{"sh/600001.f10", "sh/600001.txt"}));

  // Delete items: the middle record of the ".rid" list is gone, the F10 pair removed.
  const std::string rid = TTestTree::ReadFile(info1Sz + "000002.rid");
  // The planted list is built once more, and its first and third record serve as the expected
  // bytes.
  const std::string was = MakeRidList({6005, 6006, 6007});
  // A 16-byte header and two records of 256 bytes: 528 in place of the former 784.
  ASSERT_EQ(rid.size(), 16u + 2 * 256);
  // The low byte of the record count at offset 10, which must have gone down from 3 to 2.
  EXPECT_EQ(uint8_t(rid[10]), 2);
  EXPECT_EQ(rid.substr(16), RidRecord(was, 0) + RidRecord(was, 2));
  // Both files of the pair must go; the index alone would leave its text behind.
  EXPECT_FALSE(TTestTree::Exists(f10Sh + "600006.F10"));
  EXPECT_FALSE(TTestTree::Exists(f10Sh + "600006.txt"));

  // Whole files: menus, report form, etc-files.
  EXPECT_EQ(TTestTree::ReadFile(M + "sysdata/tnzx/shase/info3/600000/menu.ini"),
            T + ",12.idx\r\n" + T + ",13.idx\r\n");
  // Columns "01" and "04" lose their leading zero in the path, in line with the name 1.idx of the
  // column index checked above.
  EXPECT_EQ(TTestTree::ReadFile(M + "sysdata/kfinfo/zxmenu.ini"),
            "Broker news," + M + "sysdata/kfinfo/1.idx\r\nGeneral," + M + "sysdata/kfinfo/4.idx\r\n");
  EXPECT_EQ(TTestTree::ReadFile(M + "sysdata/tnzx/hdbb/report01.txt"), "report form content\r\nline2");
  EXPECT_EQ(TTestTree::ReadFile(inst.Path("syscfg/cfg/holiday.ini")),
            "[holiday]\r\n" + T + "=1\r\n" + kMarker + "tail");
  // The start of the path, C:\AB, is replaced by ../.. and the backslashes are turned, so the
  // entry points to a place relative to the program.
  EXPECT_EQ(TTestTree::ReadFile(M + "data/x/zxmenu.ini"), "1=News,../../menu/a.txt\r\n");

  // Log lines (GBK): the login in the dated and the s file, the module start.
  const std::string dated = inst.DatedLog(), sys = inst.SysLog();
  EXPECT_NE(dated.find("登陆成功"), std::string::npos) << dated;
  EXPECT_NE(sys.find("登陆成功\n\r\n"), std::string::npos) << sys;
  EXPECT_NE(sys.find("[SYS]"), std::string::npos);
  EXPECT_NE(dated.find("开启数据接收模块成功"), std::string::npos);
  EXPECT_NE(sys.find("开启数据接收模块成功"), std::string::npos);
  // The stop message is there only because the program was ended in order before the log was read.
  EXPECT_NE(sys.find("已经停止数据接收模块"), std::string::npos);
  // The log checks compare raw bytes. With another literal encoding they would fail for no visible
  // reason, and this line names the cause.
  EXPECT_EQ(std::string("\xB5\xC7\xC2\xBD"), std::string("登陆"));  // literals are GBK
}

}  // namespace
