// Tests of the start-up migration: the full split of an old "zixun.ini" into
// the new "zixun.ini" and the product file, the cases where nothing is done,
// and a run that stopped half way being resumed without losing settings.
#include "app/Migration.h"

#include <gtest/gtest.h>

#include <string>

#include "app/Paths.h"
#include "tests/support/TestTree.h"
#include "utilib/IniFile.h"

namespace {

class MigrationTest : public ::testing::Test {
 protected:
  MigrationTest() {
    TTestTree::Mkdirs(tree_.Root() + "/Upload/SA018003");
    unlink(tree_.ProductIni().c_str());
    z_ = ZixunIniFile();
    t_ = ZixunTmpIniFile();
    p_ = ProductIniFile();
  }
  std::string RunCapturing() {
    ::testing::internal::CaptureStdout();
    MigrateConfig();
    return ::testing::internal::GetCapturedStdout();
  }
  static std::string Text(const std::string& f, const char* s, const char* k) {
    return ReadIniText(f, s, k, "<missing>", 255);
  }

  TTestTree tree_;
  std::string z_, t_, p_;
};

const char kOldZixun[] =
    "[SERVERIP]\r\nCOUNT = 11\r\nIP00 = 10.0.0.0\r\nIP01 = 10.0.0.1\r\nIP010 = 10.0.0.10\r\n"
    "[INFO]\r\nCLIENT = 1234\r\nPASSWORD = pw\r\nExtra = dropped\r\n"
    "[Proxy]\r\nEnable = 1\r\n"
    "[RequestTime3]\r\nend2 = 1500\r\n"
    "[PRODUCT3]\r\nlastdate = 20240301\r\nindex = 12abc\r\nEnable = 1\r\nFindex = 7\r\n"
    "cfpath = dropped\r\n";

TEST_F(MigrationTest, SplitsOldFileIntoNewZixunAndProductFile) {
  TTestTree::WriteFile(z_, kOldZixun);
  EXPECT_EQ(RunCapturing(), "");
  EXPECT_FALSE(TTestTree::Exists(t_));

  // Product file: every PRODUCT1..11 section, values from the old file or the
  // defaults; integers rewritten in decimal.
  EXPECT_EQ(Text(p_, "PRODUCT3", "lastdate"), "20240301");
  EXPECT_EQ(Text(p_, "PRODUCT3", "index"), "12");
  EXPECT_EQ(Text(p_, "PRODUCT3", "Enable"), "1");
  EXPECT_EQ(Text(p_, "PRODUCT3", "Findex"), "7");
  EXPECT_EQ(Text(p_, "PRODUCT3", "lasttime"), "00000000");
  EXPECT_EQ(Text(p_, "PRODUCT3", "cfpath"), "<missing>");
  for (int i : {1, 2, 4, 11}) {
    const std::string s = "PRODUCT" + std::to_string(i);
    SCOPED_TRACE(s);
    EXPECT_EQ(Text(p_, s.c_str(), "lastdate"), "00000000");
    EXPECT_EQ(Text(p_, s.c_str(), "lasttime"), "00000000");
    EXPECT_EQ(Text(p_, s.c_str(), "index"), "0");
    EXPECT_EQ(Text(p_, s.c_str(), "shpath"), "00000000");
    EXPECT_EQ(Text(p_, s.c_str(), "szpath"), "00000000");
    EXPECT_EQ(Text(p_, s.c_str(), "Enable"), "0");
    EXPECT_EQ(Text(p_, s.c_str(), "Findex"), "0");
  }
  EXPECT_EQ(Text(p_, "PRODUCT12", "index"), "<missing>");

  // New zixun file: the named settings only, missing ones as "000000", the
  // server keys spelled "IP0%d".
  EXPECT_EQ(Text(z_, "SERVERIP", "COUNT"), "11");
  EXPECT_EQ(Text(z_, "SERVERIP", "IP00"), "10.0.0.0");
  EXPECT_EQ(Text(z_, "SERVERIP", "IP01"), "10.0.0.1");
  EXPECT_EQ(Text(z_, "SERVERIP", "IP02"), "000000");
  EXPECT_EQ(Text(z_, "SERVERIP", "IP010"), "10.0.0.10");
  EXPECT_EQ(Text(z_, "INFO", "CLIENT"), "1234");
  EXPECT_EQ(Text(z_, "INFO", "VIEWTIME"), "000000");
  EXPECT_EQ(Text(z_, "INFO", "Extra"), "<missing>");
  EXPECT_EQ(Text(z_, "Proxy", "Enable"), "1");
  EXPECT_EQ(Text(z_, "Proxy", "Psw"), "000000");
  EXPECT_EQ(Text(z_, "RequestTime3", "end2"), "1500");
  EXPECT_EQ(Text(z_, "INFO74", "Enable"), "000000");
  EXPECT_EQ(Text(z_, "N2PRODUCT1", "szpath"), "000000");
  EXPECT_EQ(Text(z_, "PRODUCT3", "lastdate"), "<missing>");
}

TEST_F(MigrationTest, ProductFilePresentLeavesZixunUntouched) {
  TTestTree::WriteFile(z_, kOldZixun);
  TTestTree::WriteFile(p_, "");
  EXPECT_EQ(RunCapturing(), "");
  EXPECT_EQ(TTestTree::ReadFile(z_), kOldZixun);
  EXPECT_EQ(TTestTree::ReadFile(p_), "");
  EXPECT_FALSE(TTestTree::Exists(t_));
}

TEST_F(MigrationTest, NeitherFilePresentPrintsAndCreatesNothing) {
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(RunCapturing(),
              "change config file failed\r\n[" + z_ + "] to [" + t_ + "] error.  \r\n");
    EXPECT_FALSE(TTestTree::Exists(z_));
    EXPECT_FALSE(TTestTree::Exists(t_));
    EXPECT_FALSE(TTestTree::Exists(p_));
  }
}

TEST_F(MigrationTest, RunStoppedHalfWayIsResumedFromTheSavedFile) {
  // First run: the product file's directory is missing, so creating P fails
  // after Z has been moved to T and an empty Z created.
  TTestTree::WriteFile(z_, kOldZixun);
  const std::string kfinfo = tree_.Root() + "/Share/ZA018001/sysdata/kfinfo";
  ASSERT_EQ(rmdir(kfinfo.c_str()), 0);
  EXPECT_EQ(RunCapturing(), "change config file failed\r\n");
  EXPECT_EQ(TTestTree::ReadFile(t_), kOldZixun);
  EXPECT_EQ(TTestTree::ReadFile(z_), "");

  // Next start: the old settings in T must not be replaced by the empty Z.
  TTestTree::Mkdirs(kfinfo);
  EXPECT_EQ(RunCapturing(), "");
  EXPECT_FALSE(TTestTree::Exists(t_));
  EXPECT_EQ(Text(z_, "INFO", "CLIENT"), "1234");
  EXPECT_EQ(Text(z_, "SERVERIP", "IP010"), "10.0.0.10");
  EXPECT_EQ(Text(p_, "PRODUCT3", "Findex"), "7");
}

TEST_F(MigrationTest, ResumeWorksWhenZixunIsMissingToo) {
  TTestTree::WriteFile(t_, kOldZixun);
  EXPECT_EQ(RunCapturing(), "");
  EXPECT_FALSE(TTestTree::Exists(t_));
  EXPECT_EQ(Text(z_, "INFO", "PASSWORD"), "pw");
  EXPECT_EQ(Text(p_, "PRODUCT3", "index"), "12");
}

TEST_F(MigrationTest, ConfigFileMovesAllThreePaths) {
  TTestTree::Mkdirs(tree_.Root() + "/bin/zx");
  TTestTree::Mkdirs(tree_.Root() + "/bin/pr");
  TTestTree::WriteFile(tree_.Root() + "/bin/KFConfig.ini",
                       "[APP_PATH]\r\nZixunIniPath = zx/\r\nProductIniPath = pr/\r\n");
  TTestTree::WriteFile(tree_.Root() + "/bin/zx/zixun.ini", kOldZixun);
  EXPECT_EQ(RunCapturing(), "");
  EXPECT_FALSE(TTestTree::Exists(tree_.Root() + "/bin/zx/zixunTmp.ini"));
  EXPECT_EQ(Text(tree_.Root() + "/bin/pr/dvparam.ini", "PRODUCT3", "index"), "12");
  EXPECT_EQ(Text(tree_.Root() + "/bin/zx/zixun.ini", "INFO", "CLIENT"), "1234");
}

}  // namespace
