// CIndex retention on real files: trimming ordered indexes by count and by
// age (with the market-index rule), compacting slot-mode text files, the
// purges of date-named files by kind, and the day arithmetic behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "product/Index.h"
#include "tests/support/IndexFiles.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

namespace {

// Each test builds an index and its text file with Build, sends one item through CIndex with
// Write, then reads both files back with Index, Text and Texts. The single CIndex lives for the
// whole test, so its purge stamps carry over from one Write to the next, which the two purge tests
// rely on.
class RetentionTest : public testing::Test {
 protected:
  // All ages in these tests count from 10:00 on 20 March 2024: 20240319 is 1 day old and 20240310
  // is 10.
  void SetUp() override { clock_->SetLocal(2024, 3, 20, 10, 0, 0); }

  std::string Dir() const { return tree_.MainDir(); }

  // An index "name.idx" with one 6-byte text per entry, laid out with a gap
  // of pad dead bytes after each text.
  void Build(const std::string& name, const std::vector<TIndexItem>& entries, size_t pad = 0) {
    // Works on a copy, because offset, length and file name are filled in here and the caller's
    // entries stay as given.
    std::vector<TIndexItem> e = entries;
    std::string text;
    for (size_t i = 0; i < e.size(); ++i) {
      char t[32];
      // The six digits are the entry's original position, so a surviving text shows which entry it
      // came from after trimming or compaction.
      snprintf(t, sizeof t, "%06zu", i);
      e[i].Offset = static_cast<int32_t>(text.size());
      e[i].DataLen = 6;
      snprintf(e[i].FileName, sizeof e[i].FileName, "%s.txt", name.c_str());
      text += t;
      text += std::string(pad, '.');
    }
    WriteIndexFile(Dir() + name + ".idx", e);
    TTestTree::WriteFile(Dir() + name + ".txt", text);
  }
  int Write(const std::string& name, TIndexItem item, int slot, const std::string& text, bool ordered,
            const char* code = "600000") {
    // Attach runs before every write because it takes today's date from the clock; without it an
    // advanced fake clock would not reach the purge stamps. The item comes by value, since
    // WriteFile fills in its name, offset and length.
    index_.Attach((Dir() + name + ".idx").c_str(), policy_, code);
    int r = index_.WriteFile((Dir() + name + ".txt").c_str(), (name + ".txt").c_str(), item, slot,
                             text.data(), static_cast<int>(text.size()), ordered);
    index_.Reset();
    return r;
  }
  TIndexFile Index(const std::string& name) const { return ReadIndexFile(Dir() + name + ".idx"); }
  std::string Text(const std::string& name) const { return TTestTree::ReadFile(Dir() + name + ".txt"); }
  // Every entry of the slot count must point at an intact text.
  std::vector<std::string> Texts(const std::string& name) const {
    TIndexFile f = Index(name);
    std::string text = Text(name);
    std::vector<std::string> out;
    // Stops at the smaller of the slot count and the entries actually read, so a short file cannot
    // cause a read past the vector.
    for (size_t i = 0; i < f.head.slotCount && i < f.entries.size(); ++i) out.push_back(EntryText(text, f.entries[i]));
    return out;
  }

  MScopedFakeClock clock_;
  TTestTree tree_;
  CIndex index_;
  TIndexPolicy policy_ = {};
};

// With keepCount 1000 the trim starts at 1100 entries and cuts back to 1000. The hundred spare
// entries mean that the text file is not rewritten for each new item.
TEST_F(RetentionTest, TrimByCountOnlyAtLimitPlusHundred) {
  policy_.keepCount = 1000;
  std::vector<TIndexItem> e;
  // The time rises with i, which gives the ascending order an ordered index needs; the oldest
  // entries are therefore at the front.
  for (uint32_t i = 0; i < 1099; ++i) e.push_back(MakeIndexItem(i, 20240101, i));
  Build("n", e);
  ASSERT_EQ(Write("n", MakeIndexItem(5000, 20240201), 0, "AAAAAA", true), 0);
  EXPECT_EQ(Index("n").head.slotCount, 1100);  // 1099 present: not trimmed
  EXPECT_EQ(Text("n").size(), 1100u * 6);

  // Now 1100 entries are present. Positions 0 to 99 go, leaving serials 100 to 1098 and 5000, and
  // the new item makes 1001.
  ASSERT_EQ(Write("n", MakeIndexItem(5001, 20240202), 0, "BBBBBB", true), 0);
  TIndexFile f = Index("n");
  ASSERT_EQ(f.head.slotCount, 1001);  // newest 1000 kept, then the new item
  EXPECT_EQ(f.size, 16u + 1001u * 256);
  // The unary plus makes a copy of the value. EXPECT_EQ takes its arguments by reference, and a
  // reference must not bind to a field of a packed record.
  EXPECT_EQ(+f.entries[0].SerialId, 100u);
  EXPECT_EQ(+f.entries[999].SerialId, 5000u);
  EXPECT_EQ(+f.entries[1000].SerialId, 5001u);
  EXPECT_EQ(Text("n").size(), 1001u * 6);  // compacted
  std::vector<std::string> t = Texts("n");
  EXPECT_EQ(t[0], "000100");
  EXPECT_EQ(t[998], "001098");
  EXPECT_EQ(t[999], "AAAAAA");
  EXPECT_EQ(t[1000], "BBBBBB");
}

TEST_F(RetentionTest, TrimByDays) {
  policy_.keepDays = 10;
  // All older than 10 days: emptied and the text cut before the insertion.
  Build("d", {MakeIndexItem(1, 20240301), MakeIndexItem(2, 20240305), MakeIndexItem(3, 20240310)});
  // 20240310 is exactly 10 days old and goes too, so the age limit is inclusive like that of the
  // purge.
  ASSERT_EQ(Write("d", MakeIndexItem(9, 20240320), 0, "new", true), 0);
  EXPECT_EQ(Index("d").head.slotCount, 1);
  EXPECT_EQ(Text("d"), "new");

  // Everything from the first young enough entry (age 9) stays.
  Build("e", {MakeIndexItem(1, 20240301), MakeIndexItem(2, 20240310), MakeIndexItem(3, 20240311),
              MakeIndexItem(4, 20240315)});
  ASSERT_EQ(Write("e", MakeIndexItem(9, 20240320), 0, "new", true), 0);
  EXPECT_EQ(Texts("e"), (std::vector<std::string>{"000002", "000003", "new"}));
  // The text of the two dropped entries is gone from the file: 12 surviving bytes, then the 3 new
  // ones.
  EXPECT_EQ(Text("e"), "000002000003new");
}

// Code 000001 in market 1 and code 399001 in market 2 follow the special limits; any other pairing
// tested here follows the keep limits. An index named "3" of such a code has a limit of one day
// even though specialDays is 5.
TEST_F(RetentionTest, MarketIndexRule) {
  struct Case {
    uint8_t market;
    const char* code;
    const char* name;
    uint16_t specialDays, keepDays;
    bool kept;  // the entry of yesterday
  };
  const Case cases[] = {
      {1, "000001", "3", 5, 0, false},  // market index named "3": one day
      {1, "000001", "4", 5, 0, true},
      {2, "399001", "3", 5, 0, false},
      {2, "000001", "3", 5, 0, true},   // not the index of that market
      {1, "600000", "3", 5, 0, true},
      {1, "000001", "3", 0, 1, true},   // special: keepDays does not apply
      {1, "600000", "5", 5, 1, false},  // ordinary index: keepDays 1
  };
  for (const Case& c : cases) {
    // The policy is cleared for each case so that a limit from the case before cannot decide this
    // one.
    policy_ = {};
    policy_.specialDays = c.specialDays;
    policy_.keepDays = c.keepDays;
    // The stored entry is one day old: a limit of 1 removes it, a limit of 5 keeps it, and 0 means
    // no limit.
    Build(c.name, {MakeIndexItem(1, 20240319, 100000, c.market)});
    ASSERT_EQ(Write(c.name, MakeIndexItem(2, 20240320, 100000, c.market), 0, "x", true, c.code), 0);
    // The new item is in the index in either case, so the count is 2 when yesterday's entry
    // survived and 1 when it did not.
    EXPECT_EQ(Index(c.name).head.slotCount, c.kept ? 2 : 1)
        << int(c.market) << " " << c.code << " " << c.name;
  }

  // The count rule of the market indexes.
  policy_ = {};
  policy_.specialCount = 1;
  policy_.keepCount = 5000;
  std::vector<TIndexItem> e;
  // 101 entries are exactly specialCount plus 100, the point where the count trim starts. It
  // leaves the newest one, "000100". Under keepCount 5000 nothing would have been cut, so the
  // result shows which limit was used.
  for (uint32_t i = 0; i < 101; ++i) e.push_back(MakeIndexItem(i, 20240301, 0, 1));
  Build("c", e);
  ASSERT_EQ(Write("c", MakeIndexItem(500, 20240320, 0, 1), 0, "x", true, "000001"), 0);
  EXPECT_EQ(Texts("c"), (std::vector<std::string>{"000100", "x"}));
}

// Every text has 6 live and 6 dead bytes, so 16 slots make a 192-byte file that is 50 % live.
// Compaction brings it down to 96 bytes; the other cases must leave the size alone.
TEST_F(RetentionTest, CompactionOfSixteenSlots) {
  struct Case {
    size_t slots;
    bool oneEmpty;
    uint16_t percent;
    bool compacted;
  };
  const Case cases[] = {
      {16, false, 70, true},   // 50 % live
      {16, false, 50, false},  // not below the threshold
      {15, false, 70, false},
      {16, true, 70, false},   // an empty slot: never compacted
      {16, false, 0, false},
  };
  for (const Case& c : cases) {
    policy_ = {};
    policy_.compactPercent = c.percent;
    std::vector<TIndexItem> e;
    for (uint32_t i = 0; i < c.slots; ++i) e.push_back(MakeIndexItem(i, 20240301));
    Build("f", e, 6);  // every text followed by as many dead bytes
    if (c.oneEmpty) {
      TIndexFile f = Index("f");
      // Only the length is cleared. The bytes of that text remain in the file, and the slot now
      // counts as empty.
      f.entries[7].DataLen = 0;
      WriteIndexFile(Dir() + "f.idx", f.entries);
    }
    // Slot 3 is entries[2]. The item is one day newer than the stored entry, so it is accepted,
    // and its 6 bytes fit the old block; any change in file size therefore comes from compaction.
    ASSERT_EQ(Write("f", MakeIndexItem(99, 20240302), 3, "NEW!!!", false), 0);
    std::vector<std::string> t = Texts("f");
    EXPECT_EQ(t[2], "NEW!!!");
    EXPECT_EQ(t[0], "000000");
    EXPECT_EQ(t[c.slots - 1], c.slots == 16 ? "000015" : "000014");
    size_t live = (c.oneEmpty ? c.slots - 1 : c.slots) * 6;
    // live matters only for the compacted case, where it is 16 * 6 = 96. Without compaction the
    // padded size stays: 192 bytes for 16 slots, 180 for 15.
    EXPECT_EQ(Text("f").size(), c.compacted ? live : c.slots * 12) << c.slots << " " << c.percent;
    // The temporary file must be gone afterwards, whether or not a compaction took place.
    EXPECT_FALSE(TTestTree::Exists(Dir() + "f.tx$"));
  }
}

// WriteFile gives up with -2 when CheckCompact fails, before it has written the item, so both
// files must remain byte for byte the same.
TEST_F(RetentionTest, FailedCompactionLeavesBothFiles) {
  policy_.compactPercent = 70;
  std::vector<TIndexItem> e;
  for (uint32_t i = 0; i < 16; ++i) e.push_back(MakeIndexItem(i, 20240301));
  Build("f", e, 6);
  // The temporary file cannot be made: its name is taken by a directory.
  TTestTree::Mkdirs(Dir() + "f.tx$");
  // A file inside keeps the directory from being empty, so it cannot be cleared away by a plain
  // remove of the name.
  TTestTree::WriteFile(Dir() + "f.tx$/keep", "x");
  std::string idx = TTestTree::ReadFile(Dir() + "f.idx"), txt = Text("f");
  EXPECT_EQ(Write("f", MakeIndexItem(99, 20240302), 3, "NEW!!!", false), -2);
  EXPECT_EQ(TTestTree::ReadFile(Dir() + "f.idx"), idx);
  EXPECT_EQ(Text("f"), txt);
}

// In this kind .int files follow specialDays and .cnt files follow keepDays for markets 1 and 2,
// while market 0 purges .idx and .txt files. The files lie on both sides of each limit: ages 1 and
// 0 against 1, ages 10 and 9 against 10.
TEST_F(RetentionTest, KindSixPurgesPerMarketOnceADay) {
  policy_.kind = 6;
  policy_.specialDays = 1;
  policy_.keepDays = 10;
  // WriteFile opens an existing index and does not create one, so an empty one is laid down first.
  // Its name is too short to match the dated patterns.
  Build("m", {});
  auto touch = [&](const char* name) { TTestTree::WriteFile(Dir() + name, "x"); };
  auto exists = [&](const char* name) { return TTestTree::Exists(Dir() + name); };
  for (const char* n : {"20240319.int", "20240320.int", "20240310.cnt", "20240311.cnt", "20240301.idx"}) touch(n);
  ASSERT_EQ(Write("m", MakeIndexItem(1, 20240320, 0, 1), 0, "x", true), 0);
  EXPECT_FALSE(exists("20240319.int"));
  EXPECT_TRUE(exists("20240320.int"));
  EXPECT_FALSE(exists("20240310.cnt"));
  EXPECT_TRUE(exists("20240311.cnt"));
  EXPECT_TRUE(exists("20240301.idx"));  // market 0's pattern only

  touch("20240319.int");
  ASSERT_EQ(Write("m", MakeIndexItem(2, 20240320, 0, 1), 0, "x", true), 0);
  EXPECT_TRUE(exists("20240319.int"));  // market 1 done for today
  ASSERT_EQ(Write("m", MakeIndexItem(3, 20240320, 0, 2), 0, "x", true), 0);
  EXPECT_FALSE(exists("20240319.int"));  // market 2 has its own stamp

  // The next Attach sees 21 March, which differs from the stamp of market 1. 20240320.int has
  // become one day old and is now removed as well.
  clock_->Advance(86400);
  touch("20240319.int");
  ASSERT_EQ(Write("m", MakeIndexItem(4, 20240321, 0, 1), 0, "x", true), 0);
  EXPECT_FALSE(exists("20240319.int"));
  EXPECT_FALSE(exists("20240320.int"));

  // Market 0 purges on every write.
  for (int round = 0; round < 2; ++round) {
    // The files are laid down again in each round; their removal in the second shows that no stamp
    // holds market 0 back. 20240320.txt is 1 day old against a limit of 10 and stays.
    touch("20240301.idx");
    touch("20240301.txt");
    touch("20240320.txt");
    ASSERT_EQ(Write("m", MakeIndexItem(10 + round, 20240321, 0, 0), 0, "x", true), 0);
    EXPECT_FALSE(exists("20240301.idx"));
    EXPECT_FALSE(exists("20240301.txt"));
    EXPECT_TRUE(exists("20240320.txt"));
  }
}

// The first directory written to has a stamp of its own and all later ones share another. B
// therefore uses up the day's purge for C, while A is unaffected.
TEST_F(RetentionTest, KindSevenPurgesPerDirectoryOnceADay) {
  policy_.kind = 7;
  policy_.specialDays = 1;
  for (const char* d : {"A", "B", "C"}) {
    TTestTree::Mkdirs(Dir() + d);
    Build(std::string(d) + "/i", {});
  }
  auto touch = [&](const std::string& d) {
    TTestTree::WriteFile(Dir() + d + "/sysblk.ini", "x");
    TTestTree::WriteFile(Dir() + d + "/20240318.cnt", "x");
  };
  auto purged = [&](const std::string& d) {
    // Both files must be gone. sysblk.ini is removed whatever its age, the .cnt file because it is
    // 2 days old against a limit of 1.
    return !TTestTree::Exists(Dir() + d + "/sysblk.ini") && !TTestTree::Exists(Dir() + d + "/20240318.cnt");
  };
  for (const char* d : {"A", "B", "C"}) touch(d);
  auto write = [&](const std::string& d) { return Write(d + "/i", MakeIndexItem(1, 20240320), 0, "x", true); };

  ASSERT_EQ(write("A"), 0);
  EXPECT_TRUE(purged("A"));
  touch("A");
  ASSERT_EQ(write("A"), 0);
  EXPECT_FALSE(purged("A"));  // the first directory's stamp is set
  ASSERT_EQ(write("B"), 0);
  EXPECT_TRUE(purged("B"));
  ASSERT_EQ(write("C"), 0);
  EXPECT_FALSE(purged("C"));  // all other directories share one stamp

  clock_->Advance(86400);
  // C still holds the files from the start of the test, as the earlier write skipped its purge. C
  // now takes the shared stamp for the new day.
  ASSERT_EQ(write("C"), 0);
  EXPECT_TRUE(purged("C"));
  ASSERT_EQ(write("A"), 0);
  EXPECT_TRUE(purged("A"));
}

TEST_F(RetentionTest, PurgeDatedFiles) {
  // One name for each reason to keep or delete: old, a letter among the digits, no digits at all,
  // today, yesterday, and an extension outside the pattern.
  const char* files[] = {"20240101.txt", "2024010x.txt", "abcdefgh.txt", "20240320.txt", "20240319.txt",
                         "20240101.idx"};
  for (const char* f : files) TTestTree::WriteFile(Dir() + f, "x");
  TTestTree::Mkdirs(Dir() + "20240102.txt");
  // The two parts are joined into one directory path. With a limit of 1, yesterday's file goes and
  // today's, with age 0, stays.
  PurgeDatedFiles(tree_.Root().c_str(), "/main/", "????????.txt", 1);
  EXPECT_FALSE(TTestTree::Exists(Dir() + "20240101.txt"));
  EXPECT_FALSE(TTestTree::Exists(Dir() + "20240319.txt"));
  EXPECT_TRUE(TTestTree::Exists(Dir() + "20240320.txt"));
  EXPECT_TRUE(TTestTree::Exists(Dir() + "2024010x.txt"));
  EXPECT_TRUE(TTestTree::Exists(Dir() + "abcdefgh.txt"));
  EXPECT_TRUE(TTestTree::Exists(Dir() + "20240101.idx"));
  EXPECT_TRUE(TTestTree::Exists(Dir() + "20240102.txt"));  // a directory
  PurgeDatedFiles(Dir().c_str(), "", "????????.txt", 0);  // days 0: every dated file
  EXPECT_FALSE(TTestTree::Exists(Dir() + "20240320.txt"));
}

TEST_F(RetentionTest, AgeInDays) {
  EXPECT_EQ(AgeInDays(20240320), 0);
  EXPECT_EQ(AgeInDays(20240319), 1);
  // February 2024 has 29 days, so the month from 20 February to 20 March counts 29.
  EXPECT_EQ(AgeInDays(20240220), 29);
  EXPECT_EQ(AgeInDays(20240321), 0);  // truncated toward zero
  // Midnight of 22 March is 38 hours ahead, which truncates to one day.
  EXPECT_EQ(AgeInDays(20240322), -1);
  EXPECT_EQ(AgeInDays(18999999), 36500);
  EXPECT_EQ(AgeInDays(0), 36500);
  // Holds whether mktime can represent 1900, giving about 45000 days, or fails, giving 73000.
  EXPECT_GT(AgeInDays(19000101), 40000);
}

}  // namespace
