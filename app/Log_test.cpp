// Tests of the logging: file names and record layouts byte for byte, the
// level routing, day change, a missing log directory, long texts and paths,
// GBK bytes, and concurrent writers.
#include "app/Log.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/Paths.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  // Month, day, hour, minute and second are all single digits, so the expected names and records
  // also prove the zero padding.
  LogTest() { clock_->SetLocal(2024, 3, 5, 9, 7, 3); }
  std::string Read(const std::string& name) const {
    return TTestTree::ReadFile(tree_.LogDir() + name);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(tree_.LogDir().c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
  TTestTree tree_;
  MScopedFakeClock clock_;
};

TEST_F(LogTest, LevelZeroGoesToDatedAndSysFile) {
  EXPECT_EQ(WriteLog(0, "abc"), 0);
  // The LF belongs to the record built by WriteTagged; the CR LF after it is added by
  // AppendToFile. The dated record has no LF of its own and ends in CR LF alone.
  EXPECT_EQ(Read("s240305.log"), "[SYS]09:07:03 abc\n\r\n");
  // A1 F3 is the GBK code of the ◇ that opens a dated record.
  EXPECT_EQ(Read("20240305.log"), "\xA1\xF3(2024-03-05 09:07:03)[0]abc\r\n");
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(LogTest, LevelsPickTheirFile) {
  struct {
    int level;
    const char* file;
  } cases[] = {{1, "e240305.log"}, {2, "e240305.log"}, {3, "e240305.log"}, {4, "t240305.log"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(WriteLog(c.level, "x"), 0);
  }
  EXPECT_EQ(Read("e240305.log"),
            "[SYS]09:07:03 x\n\r\n[SYS]09:07:03 x\n\r\n[SYS]09:07:03 x\n\r\n");
  EXPECT_EQ(Read("t240305.log"), "[SYS]09:07:03 x\n\r\n");
  // Two files for four calls: levels 1 to 3 share the e file, and no dated file appears because
  // only level 0 writes one.
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(LogTest, OtherLevelsWriteNothingAndReturnOne) {
  EXPECT_EQ(WriteLog(5, "x"), 1);
  EXPECT_EQ(WriteLog(-1, "x"), 1);
  EXPECT_EQ(WriteLogf(7, "%d", 1), 1);
  EXPECT_TRUE(Files().empty());
}

TEST_F(LogTest, MissingLogDirReturnsMinusOneAndCreatesNothing) {
  ASSERT_EQ(rmdir(tree_.LogDir().c_str()), 0);
  // At level 0 the result is that of the s file; the result of the dated write is dropped.
  EXPECT_EQ(WriteLog(0, "abc"), -1);
  EXPECT_EQ(WriteLog(3, "abc"), -1);
  EXPECT_FALSE(TTestTree::Exists(tree_.LogDir()));
}

TEST_F(LogTest, RecordsAroundMidnightGoToTheirOwnDay) {
  clock_->SetLocal(2024, 3, 5, 23, 59, 59);
  WriteLog(0, "before");
  // One second takes the clock from 23:59:59 to 00:00:00 of the next day, so both the file name
  // and the record must change.
  clock_->Advance(1);
  WriteLog(0, "after");
  EXPECT_EQ(Read("s240305.log"), "[SYS]23:59:59 before\n\r\n");
  EXPECT_EQ(Read("s240306.log"), "[SYS]00:00:00 after\n\r\n");
  EXPECT_EQ(Read("20240306.log"), "\xA1\xF3(2024-03-06 00:00:00)[0]after\r\n");
}

TEST_F(LogTest, SingleWritersUseTheirFileAndLevel) {
  EXPECT_EQ(WriteDailyLog("d", 2), 0);
  // The error and trace writers ignore their level argument: 0 neither changes the file nor adds a
  // dated copy.
  EXPECT_EQ(WriteErrLog(0, "e"), 0);
  EXPECT_EQ(WriteTraceLog(0, "t"), 0);
  EXPECT_EQ(Read("20240305.log"), "\xA1\xF3(2024-03-05 09:07:03)[2]d\r\n");
  EXPECT_EQ(Read("e240305.log"), "[SYS]09:07:03 e\n\r\n");
  EXPECT_EQ(Read("t240305.log"), "[SYS]09:07:03 t\n\r\n");
}

TEST_F(LogTest, LongRecordIsWrittenWhole) {
  // Far beyond the 512-byte stack buffer of StringPrintf, so the record has to come from its
  // second formatting pass.
  const std::string text(10000, 'q');
  EXPECT_EQ(WriteLog(0, text), 0);
  EXPECT_EQ(Read("s240305.log"), "[SYS]09:07:03 " + text + "\n\r\n");
  EXPECT_EQ(Read("20240305.log"), "\xA1\xF3(2024-03-05 09:07:03)[0]" + text + "\r\n");
  EXPECT_EQ(WriteLogf(4, "%s-%d", text.c_str(), 7), 0);
  EXPECT_EQ(Read("t240305.log"), "[SYS]09:07:03 " + text + "-7\n\r\n");
}

TEST_F(LogTest, LongLogDirPathIsUsedWhole) {
  // ProgramDir of about 400 characters; LogDir is ProgramDir + "../Log/SA018003/".
  std::string base = tree_.Root() + "/";
  // Four names of 95 characters plus a slash give 384; the 16 of "../Log/SA018003/" make 400, and
  // the root pushes the total above that.
  for (int i = 0; i < 4; ++i) base += std::string(95, char('a' + i)) + "/";
  // The base directory must exist although no log goes into it, because the system resolves the
  // ".." through it.
  TTestTree::Mkdirs(base);
  const std::string logDir = base + "../Log/SA018003/";
  TTestTree::Mkdirs(base + "../Log/SA018003");
  SetProgramPathForTest(base + "dovizovu");
  ASSERT_GT(LogDir().size(), 400u);
  EXPECT_EQ(WriteLog(2, "deep"), 0);
  EXPECT_EQ(TTestTree::ReadFile(logDir + "e240305.log"), "[SYS]09:07:03 deep\n\r\n");
}

TEST_F(LogTest, ChineseTextReachesTheFileAsGbk) {
  WriteLog(3, "连接失败");
  // Four characters, two bytes each, written as escapes so that the check does not depend on how
  // the literal above is encoded.
  EXPECT_EQ(Read("e240305.log"), "[SYS]09:07:03 \xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\n\r\n");
}

TEST_F(LogTest, LogDirFromConfigFileIsHonoured) {
  TTestTree::Mkdirs(tree_.Root() + "/bin/mylogs");
  TTestTree::WriteFile(tree_.Root() + "/bin/KFConfig.ini", "[APP_PATH]\r\nLogFilePath = mylogs/\r\n");
  EXPECT_EQ(WriteLog(4, "x"), 0);
  EXPECT_EQ(TTestTree::ReadFile(tree_.Root() + "/bin/mylogs/t240305.log"), "[SYS]09:07:03 x\n\r\n");
}

TEST_F(LogTest, ConcurrentWritersKeepRecordsWhole) {
  const int kThreads = 4, kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread repeats its own letter, so a record mixed from two threads would show.
      for (int i = 0; i < kRecords; ++i) WriteLog(2, std::string(100, char('A' + t)));
    });
  for (auto& th : threads) th.join();
  const std::string data = Read("e240305.log");
  size_t records = 0;
  for (size_t pos = 0; pos < data.size(); ++records) {
    size_t end = data.find("\n\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string rec = data.substr(pos, end - pos);
    // The prefix is 14 bytes: 5 for "[SYS]", 8 for the time and 1 for the space. The text
    // therefore starts at rec[14].
    ASSERT_EQ(rec.size(), 14u + 100u);
    EXPECT_EQ(rec.substr(14), std::string(100, rec[14]));
    pos = end + 3;
  }
  // 4 threads times 200 records: exactly 800 must be found, so a lost record fails here even if
  // the others are whole.
  EXPECT_EQ(records, size_t(kThreads * kRecords));
}

}  // namespace
