// Tests of CDataRecvModule passes without its threads: the unit is connected
// to a listening loopback socket, received frames are put into its receive
// queue and the frames the module queues are taken from its send queue.
#include "download/DataRecvModule.h"

#include <gtest/gtest.h>

#include "download/DownloadTestSupport.h"
#include "utilib/IniFile.h"

namespace {

// Runs single steps and whole passes of the module and checks the queued frames, the log text, the
// product settings and the module's state. Make does the needed parts of StartModule by hand, so
// neither the unit's threads nor the apply thread can take frames away from a test. Settings files
// have to be written before the module is constructed, because the constructor and LoadLoginConfig
// read them. Sent empties the send queue, so a second call shows just what was queued since the
// first. ReconnectTest adds a count of failed connection attempts, taken from the log.
class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest() {
    // 10:00:00 is second 36000 of the day, far from the module's initial 0 for lastStatus_, so the
    // first logged-in pass reports at once.
    clock->SetLocal(2024, 3, 1, 10, 0, 0);
    WriteServerList(tree, listener.Port());
  }
  void Dvf10(const std::string& info) {
    TTestTree::WriteFile(tree.Run("dvf10.ini"),
                         "[INFO]\r\n" + info + "[PRODUCTMAIN]\r\nTempPath=" + tree.TempDir() + "\r\n");
  }
  // A module with downloaders, connected (no threads), optionally logged in.
  std::unique_ptr<CDataRecvModule> Make(bool loggedIn) {
    // Constructed here and not in the fixture, so that a test can write its settings files first.
    auto m = std::make_unique<CDataRecvModule>();
    TRecvPacing fast;
    // Sleeps of 0 keep disconnected passes and login refusals from spending time.
    fast.disconnectedSleepMs = 0;
    fast.refusalSleepMs = 0;
    m->SetPacing(fast);
    EXPECT_TRUE(m->LoadLoginConfig());
    m->CreateDownloaders();
    // Connects without ApplyOnce, so lastConnect_ stays 0 and no login has been queued yet.
    EXPECT_TRUE(m->Unit().ConnectNext());
    // Stands in for the login exchange, so the next pass goes straight to the reports.
    if (loggedIn) m->Unit().MarkLoggedIn();
    return m;
  }
  static std::vector<TDataFrame> Sent(CDataRecvModule& m) {
    std::vector<TDataFrame> out;
    TDataFrame f;
    while (m.Unit().GetApply(f)) out.push_back(f);
    return out;
  }
  // Control frames give their subtype and other frames the negated one, so a data request with
  // subtype 2 shows as -2 and can't be mistaken for a control frame.
  static std::vector<int> Subtypes(const std::vector<TDataFrame>& frames) {
    std::vector<int> out;
    for (const auto& f : frames) out.push_back(f.Head().type == kTypeControl ? f.Head().subtype : -f.Head().subtype);
    return out;
  }
  // Reads the serial back from the settings file. A missing entry gives an empty text, which
  // differs from a stored 0.
  std::string Index(int p) const {
    return ReadIniText(tree.ProductIni(), ("PRODUCT" + std::to_string(p)).c_str(), "Index", "");
  }

  TTestTree tree;
  MScopedFakeClock clock;
  TListener listener;
};

TEST_F(ModuleTest, LoginSettingsFromTheTerminalNumberFile) {
  // The cases cover a usable number with the default and with a configured password, a number too
  // short to use, and a usable number that is ignored because USELDNO is not set.
  struct {
    const char* customer;  // 6 bytes at offset 50; nullptr: no file
    const char* info;
    uint32_t clientNo;
    const char* password;
  } cases[] = {
      {"A12345", "USELDNO=1\r\nCLIENT=7\r\nPASSWORD=pw\r\n", 32345, "2461"},
      {"A12345", "USELDNO=1\r\nLDNOPASSWORD=other\r\n", 32345, "other"},
      {"A123\0\0", "USELDNO=1\r\nCLIENT=7\r\nPASSWORD=pw\r\n", 7, "pw"},
      {"A12345", "CLIENT=8\r\nPASSWORD=pw8\r\n", 8, "pw8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    // PATH has no trailing slash here; the InstallPath check below shows that the module adds it.
    TTestTree::WriteFile(tree.Path("bin/dvpath.ini"), "[ZO45]\r\nPATH=" + tree.Path("inst") + "\r\n");
    TTestTree::Mkdirs(tree.Path("inst/right"));
    // The 50 spaces put the number at the offset the module reads. The explicit length 6 keeps the
    // zero bytes of "A123\0\0", and the "xx" behind the field must not become part of the number.
    TTestTree::WriteFile(tree.Path("inst/right/mldata.tn4"), std::string(50, ' ') + std::string(c.customer, 6) + "xx");
    Dvf10(c.info);
    auto m = Make(false);
    EXPECT_EQ(m->InstallPath(), tree.Path("inst") + "/");
    EXPECT_EQ(m->ClientNo(), c.clientNo);
    m->ApplyOnce();
    auto sent = Sent(*m);
    // The first pass finds the connection up but no login, so the login is the one frame queued.
    ASSERT_EQ(Subtypes(sent), std::vector<int>{kSubLogin});
    const auto* login = reinterpret_cast<const TLoginPayload*>(sent[0].Payload());
    EXPECT_EQ(uint32_t(login->clientNo), c.clientNo);
    EXPECT_STREQ(login->password, c.password);
    EXPECT_EQ(std::string(login->version), "L89");
  }
  EXPECT_EQ(AllLogs(tree).find("2461"), std::string::npos) << "the password is never logged";
}

TEST_F(ModuleTest, MissingTerminalNumberFileWithUseldnoEndsTheStart) {
  TTestTree::WriteFile(tree.Path("bin/dvpath.ini"), "[ZO45]\r\nPATH=" + tree.Path("nowhere/") + "\r\n");
  Dvf10("USELDNO=1\r\n");
  CDataRecvModule m;
  // Starts at -1 so that a 0 afterwards proves the handler was called.
  int status = -1;
  // Without this handler the default one would end the test process.
  m.SetExitHandler([&](int s) { status = s; });
  EXPECT_FALSE(m.StartModule());
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(m.Started());
}

TEST_F(ModuleTest, TemporaryRootLosesOneTrailingSlash) {
  struct {
    const char* value;
    const char* root;
  } cases[] = {{"/data/tmp/", "/data/tmp"}, {"", "/home/tessaron/temp"}, {"rel\\", "rel"}, {"/a//", "/a/"}};
  // A backslash is dropped like a slash, but just one character goes: "/a//" keeps its second
  // slash. The empty value takes the default root.
  for (const auto& c : cases) {
    TTestTree::WriteFile(tree.Run("dvf10.ini"), std::string("[PRODUCTMAIN]\r\nTempPath=") + c.value + "\r\n");
    CDataRecvModule m;
    ASSERT_TRUE(m.LoadLoginConfig());
    EXPECT_EQ(m.Shared().TempRoot(), c.root) << c.value;
  }
}

TEST_F(ModuleTest, LoginAcceptedTrailerSetsSerials) {
  uint32_t t[kLoginTrailerWords];
  // Word i holds 100 + i, so an expected serial names its source: 104 comes from word 4, and 115
  // from word 15.
  for (uint32_t i = 0; i < kLoginTrailerWords; ++i) t[i] = 100 + i;
  std::string trailer(reinterpret_cast<const char*>(t), sizeof t);
  struct {
    int f10ga;
    uint32_t p1, p5;
  } cases[] = {{1, 115, 116}, {0, 101, 102}};
  // f10ga 1 takes products 1 and 5 from words 15 and 16, and 0 takes them from words 1 and 2.
  for (const auto& c : cases) {
    Dvf10("F10GA=" + std::to_string(c.f10ga) + "\r\n");
    // Product 14 starts at 9 to show that the login sets it to 0, and product 13 at 5 to show that
    // it is left alone. The file is written anew for each case because the accepted login stores
    // its serials there.
    TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT14]\r\nIndex=9\r\n[PRODUCT13]\r\nIndex=5\r\n");
    auto m = Make(false);
    EXPECT_EQ(m->F10Selector(), c.f10ga);
    m->ApplyOnce();
    EXPECT_TRUE(m->LoginSent());
    // The bytes ahead of the trailer check that they do not shift the words that are read.
    EXPECT_EQ(m->OnControlFrame(ControlFrame(kSubLoginAccepted, "free part" + trailer, 1)), 0);
    EXPECT_TRUE(m->IsLoggedIn());
    EXPECT_FALSE(m->LoginSent());
    const std::pair<int, uint32_t> expect[] = {{1, c.p1}, {2, 104}, {3, 105}, {4, 106}, {5, c.p5},
                                               {6, 108},  {7, 109}, {8, 110}, {9, 111}, {10, 112},
                                               {11, 113}, {12, 120}, {13, 5},  {14, 0}};
    for (const auto& e : expect) {
      // The serial must be right both in the downloader and in the settings file.
      EXPECT_EQ(m->Downloader(e.first)->CurrentSerial(), e.second) << "product " << e.first;
      EXPECT_EQ(Index(e.first), std::to_string(e.second)) << "product " << e.first;
    }
  }
}

TEST_F(ModuleTest, LoginAcceptedWithoutUsableTrailerChangesNoSerial) {
  // The words are zero, so a trailer applied by mistake would turn the 33 of product 2 into 0.
  uint32_t t[kLoginTrailerWords] = {};
  std::string trailer(reinterpret_cast<const char*>(t), sizeof t);
  // A full trailer with 0 as the third argument, 50 bytes that are too few for the trailer, and an
  // empty payload.
  const TDataFrame cases[] = {ControlFrame(kSubLoginAccepted, trailer, 0),
                              ControlFrame(kSubLoginAccepted, std::string(50, '\1'), 1),
                              ControlFrame(kSubLoginAccepted, "", 1)};
  for (const TDataFrame& f : cases) {
    TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT2]\r\nIndex=33\r\n");
    auto m = Make(false);
    EXPECT_EQ(m->OnControlFrame(f), 0);
    EXPECT_TRUE(m->IsLoggedIn());
    EXPECT_EQ(m->Downloader(2)->CurrentSerial(), 33u);
  }
}

TEST_F(ModuleTest, RefusedLoginDisconnectsAndLogsTheBoundedReason) {
  // The reason starts after 10 bytes. A payload of 5 bytes therefore gives an empty reason, and
  // 400 characters are cut to 255.
  const struct {
    std::string payload;
    std::string logged;
  } cases[] = {{std::string(10, '\0') + "bad password", "bad password,登陆失败,断开连接"},
               {"short", ",登陆失败,断开连接"},
               {std::string(10, '\0') + std::string(400, 'r'), std::string(255, 'r') + ",登陆失败"}};
  for (const auto& c : cases) {
    auto m = Make(false);
    m->ApplyOnce();
    EXPECT_EQ(m->OnControlFrame(ControlFrame(kSubLoginRefused, c.payload)), 0);
    EXPECT_FALSE(m->IsConnected());
    EXPECT_FALSE(m->LoginSent());
    EXPECT_NE(AllLogs(tree).find(c.logged), std::string::npos) << c.logged.substr(0, 20);
  }
  // The longest case may leave 255 of these characters in a row in the log, but not 256.
  EXPECT_EQ(AllLogs(tree).find(std::string(256, 'r')), std::string::npos);
}

// The count is given apart from the items, so a test can announce more items than it sends, or a
// negative number.
std::string Reply(int16_t count, std::initializer_list<std::pair<uint8_t, uint32_t>> items) {
  std::string s(reinterpret_cast<const char*>(&count), 2);
  for (const auto& it : items) {
    TQueryItem q{1, it.first, it.second, 0};
    s.append(reinterpret_cast<const char*>(&q), sizeof q);
  }
  return s;
}

TEST_F(ModuleTest, QueryReplyMapsCodesAndReadsOnlyWhatThePayloadHolds) {
  auto m = Make(true);
  // Code 45 belongs to product 1 and 44 to product 5; code 25 must change no downloader, which the
  // loop below checks.
  m->OnControlFrame(ControlFrame(kSubQueryReply, Reply(3, {{45, 11}, {44, 12}, {25, 13}})));
  EXPECT_EQ(m->Downloader(1)->ServerSerial(), 11u);
  EXPECT_EQ(m->Downloader(5)->ServerSerial(), 12u);
  for (int p = 1; p <= kProductCount; ++p)
    if (p != 1 && p != 5) {
      EXPECT_EQ(m->Downloader(p)->ServerSerial(), 0u) << p;
    }
  EXPECT_TRUE(m->Shared().queryAnswered.load());

  // A count beyond the payload uses only the items present; a count <= 0 none.
  m->Shared().queryAnswered = false;
  // The count says 30 but two items follow; both must be used and nothing read beyond them.
  m->OnControlFrame(ControlFrame(kSubQueryReply, Reply(30, {{2, 21}, {159, 26}})));
  EXPECT_EQ(m->Downloader(2)->ServerSerial(), 21u);
  EXPECT_EQ(m->Downloader(6)->ServerSerial(), 26u);
  EXPECT_TRUE(m->Shared().queryAnswered.load());
  // With a count of -1 the item behind it is ignored, so product 2 keeps 21 and does not become
  // 99.
  m->OnControlFrame(ControlFrame(kSubQueryReply, Reply(-1, {{2, 99}})));
  // One byte can't hold the two-byte count.
  m->OnControlFrame(ControlFrame(kSubQueryReply, "\x05"));
  EXPECT_EQ(m->Downloader(2)->ServerSerial(), 21u);
}

TEST_F(ModuleTest, OtherFramesAreIncorrect) {
  auto m = Make(true);
  EXPECT_EQ(m->OnControlFrame(ControlFrame(kSubNoAction)), 0);
  // An unknown subtype within the control type; the frame after it has a type that is not control
  // at all.
  EXPECT_EQ(m->OnControlFrame(ControlFrame(0x7F)), -1);
  TDataFrame odd = ControlFrame(0x01);
  odd.Head().type = 0x44;
  EXPECT_EQ(m->OnControlFrame(odd), -1);
  const std::string logs = AllLogs(tree);
  EXPECT_NE(logs.find("不正确的帧类型[10:7F]"), std::string::npos);
  EXPECT_NE(logs.find("不正确的帧类型[44:01]"), std::string::npos);
}

TEST_F(ModuleTest, StatusEverySixtySecondsQueryEveryThirty) {
  auto m = Make(true);
  m->ApplyOnce();
  auto first = Sent(*m);
  // Status comes before query, in the order ApplyOnce calls them.
  ASSERT_EQ(Subtypes(first), (std::vector<int>{kSubStatus, kSubQuery}));
  EXPECT_EQ(first[0].frameLength, 20u + 108);
  EXPECT_EQ(first[1].frameLength, 20u + 302);
  EXPECT_EQ(uint32_t(first[1].Head().option2), 2);
  // Seconds since the first pass are 29, 30, 59, 60 and 119. The query goes at 30, 60 and 119, the
  // status at 60; at 119 the status is 59 seconds old and still waits.
  const struct {
    int advance;
    std::vector<int> sent;
  } steps[] = {{29, {}}, {1, {kSubQuery}}, {29, {}}, {1, {kSubStatus, kSubQuery}}, {59, {kSubQuery}}};
  for (const auto& s : steps) {
    clock->Advance(s.advance);
    m->ApplyOnce();
    EXPECT_EQ(Subtypes(Sent(*m)), s.sent) << "after " << s.advance;
  }
}

TEST_F(ModuleTest, ReportsResumeRightAfterMidnight) {
  // Second 86390 of the day; the next pass runs at second 5. Just 15 seconds have passed, but the
  // negative difference makes both reports due.
  clock->SetLocal(2024, 3, 1, 23, 59, 50);
  auto m = Make(true);
  m->ApplyOnce();
  EXPECT_EQ(Sent(*m).size(), 2u);
  clock->SetLocal(2024, 3, 2, 0, 0, 5);
  m->ApplyOnce();
  EXPECT_EQ(Subtypes(Sent(*m)), (std::vector<int>{kSubStatus, kSubQuery}));
}

TEST_F(ModuleTest, NothingButOneLoginWhileNotLoggedIn) {
  TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT2]\r\nEnable=1\r\n");
  auto m = Make(false);
  // An answered query and a server serial of 5 for an enabled product 2 set up a data request, so
  // its absence shows that the pass ends at the login check.
  m->Shared().queryAnswered = true;
  m->Downloader(2)->SetServerSerial(5);
  for (int i = 0; i < 3; ++i) {
    m->ApplyOnce();
    // 61 seconds is more than the status and query gaps, so time alone would allow more frames;
    // loginSent_ holds back a second login.
    clock->Advance(61);
  }
  EXPECT_EQ(Subtypes(Sent(*m)), std::vector<int>{kSubLogin});
}

TEST_F(ModuleTest, DataRequestsCarrySocketAndClientNumber) {
  // Too large for 16 bits on purpose: the request head must carry the cut number.
  Dvf10("CLIENT=70001\r\n");
  TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT2]\r\nEnable=1\r\nIndex=4\r\n[PRODUCT7]\r\nEnable=1\r\n");
  auto m = Make(true);
  m->ApplyOnce();
  // Drops the status and query of the first pass. The clock does not move before the second pass,
  // so they are not due again and the data requests stand alone.
  Sent(*m);
  // Codes 2 and 158 stand for products 2 and 7, whose server serials become 9 and 3; the requests
  // go out with the same codes as subtypes.
  m->OnControlFrame(ControlFrame(kSubQueryReply, Reply(2, {{2, 9}, {158, 3}})));
  m->ApplyOnce();
  auto sent = Sent(*m);
  ASSERT_EQ(Subtypes(sent), (std::vector<int>{-2, -158}));
  // The request carries the local serial 4, not the server's 9.
  EXPECT_EQ(uint32_t(sent[0].Head().serial), 4u);
  EXPECT_EQ(uint32_t(sent[0].Head().clientNo), uint16_t(70001));
  EXPECT_EQ(sent[0].socket, m->Unit().Socket());
  EXPECT_GE(sent[0].socket, 0);
}

TEST_F(ModuleTest, ProductFramesGoToTheirDownloaderAndAWrongProductStopsThePass) {
  TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT6]\r\nEnable=1\r\n[PRODUCT7]\r\nEnable=1\r\n");
  auto m = Make(true);
  // Make does not create the product folders, and the completed records need P6 and P7.
  m->MakeTempDirs();
  // The literal is split because "\x04data" would read the d and a as further hex digits. The
  // length 8 is four bytes plus "data".
  const std::string body("\x01\x02\x03\x04" "data", 8);
  m->Unit().PutRecv(DataFrame(26, 1, 1, 1, RecordPrefix() + body));  // product 6
  m->Unit().PutRecv(DataFrame(25, 1, 1, 1, RecordPrefix() + body));  // product 7
  // Subtype 27 belongs to no product. The pass takes this frame, logs it and stops, so the frame
  // behind it stays queued.
  m->Unit().PutRecv(DataFrame(27, 1, 1, 1, RecordPrefix() + body));
  // Subtype 7 leads to product 7 just as 25 does, this time with serial 2.
  m->Unit().PutRecv(DataFrame(7, 2, 1, 1, RecordPrefix() + body));
  m->ApplyOnce();
  EXPECT_TRUE(TTestTree::Exists(tree.TempDir() + "P6/1.dat"));
  EXPECT_TRUE(TTestTree::Exists(tree.TempDir() + "P7/1.dat"));
  EXPECT_FALSE(TTestTree::Exists(tree.TempDir() + "P7/2.dat"));
  EXPECT_EQ(m->Unit().RecvQueueSize(), 1u) << "the frame after the wrong one waits";
  EXPECT_NE(AllLogs(tree).find("接收到错误的产品数据包[1B],[31],[01],[01],[00]"), std::string::npos);
  // The wrong frame is already gone from the queue, so this pass starts with the one that waited.
  m->ApplyOnce();
  EXPECT_TRUE(TTestTree::Exists(tree.TempDir() + "P7/2.dat"));
}

TEST_F(ModuleTest, BusyFrameSleepsAndUploadRequestUploads) {
  // The constructor puts "../../" in front of the path for the uploader, so PATH is given relative
  // here, starting with the last part of the tree's root.
  TTestTree::WriteFile(tree.Path("bin/dvpath.ini"), "[ZO45]\r\nPATH=" +
                                                      tree.Root().substr(tree.Root().rfind('/') + 1) + "/inst\r\n");
  TTestTree::Mkdirs(tree.Path("inst/sysdata"));
  TTestTree::WriteFile(tree.Path("inst/sysdata/x.tn"), "abc");
  auto m = Make(true);
  // Gets the first status and query out of the way, so the upload is the one frame left to find
  // later.
  m->ApplyOnce();
  Sent(*m);
  m->Unit().PutRecv(ControlFrame(kSubServerBusy));
  m->Unit().PutRecv(ControlFrame(kSubUploadRequest));
  const int64_t before = Clock().MonotonicMs();
  m->ApplyOnce();
  // Make leaves busySleepMs at its default of 5000, and the pause shows on the module's clock.
  EXPECT_GE(Clock().MonotonicMs() - before, 5000);
  auto sent = Sent(*m);
  ASSERT_EQ(Subtypes(sent), std::vector<int>{kSubUpload});
  EXPECT_EQ(uint32_t(sent[0].Head().serial), 88u + 4 + 5 + 3);
  const std::string logs = AllLogs(tree);
  EXPECT_NE(logs.find("处理忙请等待..."), std::string::npos);
  EXPECT_NE(logs.find("不正确的帧类型[10:73]"), std::string::npos);
  EXPECT_NE(logs.find("不正确的帧类型[10:72]"), std::string::npos);
}

class ReconnectTest : public ModuleTest {
 protected:
  size_t Attempts() const { return CountOf(AllLogs(tree, 's'), "连接服务器127.0.0.1失败"); }
};

TEST_F(ReconnectTest, AtMostOneAttemptPerSixtyOneSecondsAndAtOnceAfterMidnight) {
  // Replaces the fixture's list so that connecting fails and the module stays in the reconnect
  // branch.
  WriteServerList(tree, 1);  // nobody listens on port 1
  TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT2]\r\nEnable=1\r\nIndex=3\r\n");
  // Make is not used because it expects ConnectNext to succeed.
  CDataRecvModule m;
  TRecvPacing fast;
  fast.disconnectedSleepMs = 0;
  m.SetPacing(fast);
  ASSERT_TRUE(m.LoadLoginConfig());
  m.CreateDownloaders();
  // Differs from the stored Index 3, so the reset that comes with an attempt can be seen below.
  m.Downloader(2)->SetServerSerial(40);
  clock->SetLocal(2024, 3, 1, 23, 50, 0);
  // The first attempt is at 23:50:00. At 30 and 60 seconds nothing happens, at 61 the second
  // attempt follows, and 60 seconds after that one it is still too early.
  const struct {
    int advance;
    size_t attempts;
  } steps[] = {{0, 1}, {30, 1}, {30, 1}, {1, 2}, {60, 2}};
  for (const auto& s : steps) {
    clock->Advance(s.advance);
    m.ApplyOnce();
    EXPECT_EQ(Attempts(), s.attempts) << "after " << s.advance;
  }
  EXPECT_EQ(m.Downloader(2)->ServerSerial(), 3u) << "an attempt resets the downloaders";
  // Second 2 of the day is smaller than lastConnect_, which holds 85861 for 23:51:01, so the
  // attempt comes from the midnight condition and not from the gap.
  clock->SetLocal(2024, 3, 2, 0, 0, 2);
  m.ApplyOnce();
  EXPECT_EQ(Attempts(), 3u);
}

}  // namespace
