// Wildcard matching, directory search and the pruning of date-named files.
#include "utilib/FindFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "utilib/Clock.h"
#include "utilib/MFile.h"

namespace {

// The rows cover folding, '?' and the segment search. In "mississippi" against "m*iss*pi", "iss"
// is first found at index 1, which moves the position to 4; the last segment "pi" must then end
// the name, and does.
TEST(WildcardMatch, Table) {
  struct TCase {
    const char* name;
    const char* pattern;
    bool caseSensitive;
    bool match;
  } cases[] = {
      {"123.DAT", "*.dat", false, true},
      {"123.DAT", "*.dat", true, false},
      {"20240101.idx", "????????.idx", false, true},
      {"2024010.idx", "????????.idx", false, false},
      {"20240101.idx1", "????????.idx", false, false},
      {"", "*", false, true},
      {"", "a*", false, false},
      {"", "", false, true},
      {"a", "", false, false},
      {"abc", "a**c", false, true},
      {"abc", "***", false, true},
      {"abc", "a?c", false, true},
      {"ac", "a?c", false, false},
      {"abcbd", "a*b?", false, true},
      {"abcabd", "*ab?*d", false, true},
      {"xaby", "*ab*", false, true},
      {"xay", "*ab*", false, false},
      {"12.dat", "*.dat*", false, true},
      {"A.TXT", "a.txt", false, true},
      {"\xC4\xE3.dat", "\xE4\xE3.DAT", false, false},  // only A-Z are folded
      {"mississippi", "m*iss*pi", false, true},
      {"mississippi", "m*issx*pi", false, false},
      {"ab", "*abc", false, false},
  };
  // All rows share one check, so the name and pattern are printed to tell which row failed.
  for (const TCase& c : cases)
    EXPECT_EQ(WildcardMatch(c.name, c.pattern, c.caseSensitive), c.match)
        << c.name << " ~ " << c.pattern;
}

class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/findtest.XXXXXX";
    // mkdtemp fills in the name inside the string itself, so pattern holds the real directory
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Put(const std::string& name, const std::string& text = "x") {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }
  // Collects into a set because readdir promises no order. A directory that cannot be opened and a
  // pattern without matches both give an empty set.
  std::set<std::string> Find(const std::string& pattern) {
    std::set<std::string> names;
    MFindFile finder;
    MFindData data;
    for (int rc = finder.FindFirst((dir_ + pattern).c_str(), &data); rc == 1;
         rc = finder.FindNext(&data))
      names.insert(data.FullName);
    return names;
  }
  // MFile::Exists reports a present file with 0, hence the comparison.
  bool Exists(const std::string& name) { return MFile::Exists((dir_ + name).c_str()) == 0; }

  // Ends with '/', so names can be appended directly and DeleteDatedFiles accepts it.
  std::string dir_;
};

TEST_F(FindFileTest, FindsMatchingEntriesAndDescribesThem) {
  Put("1.dat", "hello");
  Put("2.DAT", "");
  Put("3.txt");
  mkdir((dir_ + "sub.dat").c_str(), 0755);
  // "2.DAT" is found because FindNext matches without regard to case, and directories are returned
  // like files.
  EXPECT_EQ(Find("*.dat"), (std::set<std::string>{"1.dat", "2.DAT", "sub.dat"}));
  // readdir also delivers "." and "..", and the matcher gives a leading dot no special treatment.
  EXPECT_EQ(Find("*"), (std::set<std::string>{".", "..", "1.dat", "2.DAT", "3.txt", "sub.dat"}));

  MFindFile finder;
  MFindData data;
  ASSERT_EQ(finder.FindFirst((dir_ + "1.*").c_str(), &data), 1);
  EXPECT_STREQ(data.Name, "1.dat");
  EXPECT_EQ(data.Attributes, 0u);
  EXPECT_EQ(data.Size, 5u);
  EXPECT_GT(data.ModifyTime, 0);
  EXPECT_GT(data.ChangeTime, 0);
  EXPECT_GT(data.AccessTime, 0);
  EXPECT_EQ(finder.FindNext(&data), -2);
  // The directory stays open at its end, so asking again just reads the end again.
  EXPECT_EQ(finder.FindNext(&data), -2);
  // Reuses the finder: FindFirst closes the previous search before starting its own.
  ASSERT_EQ(finder.FindFirst((dir_ + "sub*").c_str(), &data), 1);
  EXPECT_EQ(data.Attributes, uint32_t(MFindFile::kDirectory));
}

TEST_F(FindFileTest, LongNamesAreCutInNameButWholeInFullName) {
  std::string longName(60, 'n');
  Put(longName);
  MFindFile finder;
  MFindData data;
  ASSERT_EQ(finder.FindFirst((dir_ + "n*").c_str(), &data), 1);
  // Name has 32 bytes, one of them for the terminator, so 31 of the 60 characters fit.
  EXPECT_EQ(std::string(data.Name), std::string(31, 'n'));
  EXPECT_EQ(data.FullName, longName);
}

TEST_F(FindFileTest, FailuresAndMisses) {
  MFindFile finder;
  MFindData data;
  // opendir fails on the directory part, which gives -1 rather than the -2 of a search without
  // matches.
  EXPECT_EQ(finder.FindFirst((dir_ + "none/*").c_str(), &data), -1);
  EXPECT_EQ(finder.FindNext(&data), -2);
  EXPECT_EQ(finder.FindFirst((dir_ + "*.zzz").c_str(), &data), -2);
  EXPECT_EQ(finder.FindNext(&data), -2);  // closed after the miss
  // No separator: the whole pattern is the directory and the name pattern is
  // empty, so nothing matches.
  EXPECT_EQ(finder.FindFirst(".", &data), -2);
}

TEST_F(FindFileTest, UnopenableEntryHasZeroSizeAndTimes) {
  // The permission bits do not stop root, so the open would succeed and the zeros would not
  // appear.
  if (geteuid() == 0) GTEST_SKIP() << "root can open every file";
  Put("secret", "12345");
  chmod((dir_ + "secret").c_str(), 0);
  MFindFile finder;
  MFindData data;
  // stat needs no read permission on the file, but opening it does. Describe therefore stops with
  // the zeros it set beforehand, and FindNext still reports the entry.
  ASSERT_EQ(finder.FindFirst((dir_ + "secret").c_str(), &data), 1);
  EXPECT_EQ(data.Size, 0u);
  EXPECT_EQ(data.ModifyTime, 0);
}

TEST_F(FindFileTest, DeleteDatedFilesBeforeThreshold) {
  MScopedFakeClock clock;
  // 45 days before 1 March 2024 is 16 January, as February has 29 days that year. Noon keeps a
  // one-hour daylight saving shift from changing the date.
  clock->SetLocal(2024, 3, 1, 12, 0, 0);
  // "2024010x.cnt" and "abcdefgh.cnt" pass the wildcard and are kept only by the digit check;
  // "2024011.cnt" is one character too short for the pattern.
  for (const char* name : {"20240115.cnt", "20240116.cnt", "20231231.cnt", "20240301.cnt",
                           "abcdefgh.cnt", "2024011.cnt", "20240101.txt", "2024010x.cnt"})
    Put(name);
  // The extension is given without its dot, which the function adds.
  DeleteDatedFiles(dir_.c_str(), 45, "cnt");
  EXPECT_FALSE(Exists("20240115.cnt"));
  EXPECT_FALSE(Exists("20231231.cnt"));
  // The threshold day itself stays, because only dates strictly below 20240116 are deleted.
  EXPECT_TRUE(Exists("20240116.cnt"));
  EXPECT_TRUE(Exists("20240301.cnt"));
  EXPECT_TRUE(Exists("abcdefgh.cnt"));
  EXPECT_TRUE(Exists("2024011.cnt"));
  EXPECT_TRUE(Exists("20240101.txt"));
  EXPECT_TRUE(Exists("2024010x.cnt"));
  DeleteDatedFiles((dir_ + "missing/").c_str(), 45, "cnt");  // nothing to do, no crash
}

}  // namespace
