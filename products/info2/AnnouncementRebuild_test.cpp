// The daily announcement rebuild: today's entries kept with their texts in
// arrival order, old ones and their files gone, unreadable texts left out,
// interrupted rebuilds finished without loss, and the once-per-run trigger.
#include <gtest/gtest.h>

#include <cstring>

#include "products/info2/AnnouncementRebuild.h"
#include "products/info2/Info2Products.h"
#include "tests/support/NewsIndexFiles.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

namespace {

// Exercises the rebuild on real files: an index image and its text files are laid out in a scratch
// directory, RebuildAnnouncementIndex runs on them, and index and texts are read back. Entry and
// IndexBytes build the image, the fixture supplies one standard set with its expected outcome, and
// the interruption tests add leftover files to that set before rebuilding. The last test goes
// through a whole product instead, with packages as the trigger.
constexpr uint32_t kToday = 20240301;

// Offset and len select a slice of the named text file; nothing here checks that the slice exists,
// so tests can describe broken entries too.
TIndexItem Entry(uint32_t serial, uint32_t date, const char* file, int32_t offset, int32_t len,
                 uint8_t type = 3) {
  TIndexItem e;
  // The struct is later written out byte for byte, so fields not set below must be zero rather
  // than stack contents.
  memset(&e, 0, sizeof e);
  e.Type = type;
  e.Market = 1;
  e.Date = date;
  e.SerialId = serial;
  snprintf(e.FileName, sizeof e.FileName, "%s", file);
  e.Offset = offset;
  e.DataLen = len;
  return e;
}

// The image is a 16-byte head followed by 256 bytes per entry. The head's count is 16 bits wide,
// so the list must stay below 65536 items.
std::string IndexBytes(const std::vector<TIndexItem>& items) {
  TIndexHead h;
  memset(&h, 0, sizeof h);
  memcpy(h.signature, "TESSARON", 8);
  h.formatA = h.formatB = 1;
  h.slotCount = static_cast<uint16_t>(items.size());
  std::string s(reinterpret_cast<const char*>(&h), sizeof h);
  s.append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(TIndexItem));
  return s;
}

class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must agree with kToday, because the product test takes its date from this clock.
    clock->SetLocal(2024, 3, 1, 9, 0, 0);
    dir = tree.Path("ann/");
    TTestTree::Mkdirs(dir);
  }
  // A: old "aaaa" then today's "BB"; B: only old; C: today's "cc" then "D".
  void WriteStandardSet() {
    TTestTree::WriteFile(dir + "A.txt", "aaaaBB");
    TTestTree::WriteFile(dir + "B.txt", "bbb");
    TTestTree::WriteFile(dir + "C.txt", "ccD");
    // In A.txt, serial 1 owns bytes 0 to 3 ("aaaa") and serial 4 owns bytes 4 and 5 ("BB"). Serial
    // 5 is dated one day ahead and is expected to stay, so the cut is "older than today", not
    // "different from today".
    index = {Entry(1, 20240229, "A.txt", 0, 4), Entry(2, kToday, "C.txt", 0, 2),
             Entry(3, 20240228, "B.txt", 0, 3), Entry(4, kToday, "A.txt", 4, 2),
             Entry(5, kToday + 1, "C.txt", 2, 1)};
    TTestTree::WriteFile(dir + "shmsg1.idx", IndexBytes(index));
  }
  void ExpectStandardResult() {
    TReadIndex r = ReadNewsIndex(dir + "shmsg1.idx");
    ASSERT_EQ(r.items.size(), 3u);
    // Five entries took 16 + 5 * 256 = 1296 bytes; three must leave 784, so the old tail may not
    // remain in the file.
    EXPECT_EQ(TTestTree::ReadFile(dir + "shmsg1.idx").size(), 16u + 3 * 256);
    // Unary plus yields a plain value, so the macro does not bind a reference to the record's own
    // field.
    EXPECT_EQ(+r.items[0].SerialId, 2u);
    EXPECT_EQ(+r.items[1].SerialId, 4u);
    EXPECT_EQ(+r.items[2].SerialId, 5u);
    EXPECT_EQ(NewsEntryText(dir, r.items[0]), "cc");
    EXPECT_EQ(NewsEntryText(dir, r.items[1]), "BB");
    EXPECT_EQ(NewsEntryText(dir, r.items[2]), "D");
    // A.txt lost its first four bytes, so serial 4 reads "BB" above only if its offset went from 4
    // to 0.
    EXPECT_EQ(TTestTree::ReadFile(dir + "A.txt"), "BB");
    EXPECT_EQ(TTestTree::ReadFile(dir + "C.txt"), "ccD");
    EXPECT_FALSE(TTestTree::Exists(dir + "B.txt"));
    for (const char* left : {"A.txttmp", "B.txttmp", "C.txttmp", "shmsg1.idxtmp"})
      EXPECT_FALSE(TTestTree::Exists(dir + left)) << left;
  }

  MScopedFakeClock clock;
  TTestTree tree;
  std::string dir;
  std::vector<TIndexItem> index;
};

TEST_F(RebuildTest, KeepsOnlyTodaysAnnouncementsInArrivalOrder) {
  WriteStandardSet();
  EXPECT_EQ(RebuildAnnouncementIndex(dir, "shmsg1.idx", kToday), 3);
  ExpectStandardResult();
}

TEST_F(RebuildTest, EntriesOfOtherTypesOrUnreadableTextsAreLeftOut) {
  // With three bytes in A.txt, serial 4 (offset 1, length 2) fits and gives "bc", while serial 2
  // (offset 2, length 9) runs past the end. Serial 1 has type 5, serial 3 names an absent file and
  // serial 5 a path outside the directory.
  TTestTree::WriteFile(dir + "A.txt", "abc");
  TTestTree::WriteFile(dir + "shmsg1.idx",
                       IndexBytes({Entry(1, kToday, "A.txt", 0, 1, 5), Entry(2, kToday, "A.txt", 2, 9),
                                   Entry(3, kToday, "gone.txt", 0, 1), Entry(4, kToday, "A.txt", 1, 2),
                                   Entry(5, kToday, "../A.txt", 0, 1)}));
  EXPECT_EQ(RebuildAnnouncementIndex(dir, "shmsg1.idx", kToday), 1);
  TReadIndex r = ReadNewsIndex(dir + "shmsg1.idx");
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(+r.items[0].SerialId, 4u);
  EXPECT_EQ(NewsEntryText(dir, r.items[0]), "bc");
}

TEST_F(RebuildTest, EmptyOrMissingIndex) {
  // A missing index gives -1 and is not created; an empty one gives 0 and becomes a bare 16-byte
  // head of zeros.
  EXPECT_EQ(RebuildAnnouncementIndex(dir, "shmsg1.idx", kToday), -1);
  EXPECT_FALSE(TTestTree::Exists(dir + "shmsg1.idx"));
  TTestTree::WriteFile(dir + "shmsg1.idx", "");
  EXPECT_EQ(RebuildAnnouncementIndex(dir, "shmsg1.idx", kToday), 0);
  EXPECT_EQ(TTestTree::ReadFile(dir + "shmsg1.idx"), std::string(16, '\0'));
}

TEST_F(RebuildTest, InterruptedBeforeTheIndexWasReplacedStartsOverFromTheMovedTexts) {
  WriteStandardSet();
  // State of a run that saved its journal, moved A and C aside, copied part
  // of A's text back, and stopped; B was not moved yet.
  TTestTree::WriteFile(dir + "shmsg1.idxtmp", IndexBytes(index));
  // The moved copy holds the full text and A.txt just a part, so the rebuild has to read from the
  // copy; offset 4 of serial 4 lies beyond the two bytes in A.txt.
  TTestTree::WriteFile(dir + "A.txttmp", "aaaaBB");
  TTestTree::WriteFile(dir + "A.txt", "BB");
  TTestTree::WriteFile(dir + "C.txttmp", "ccD");
  MFile::Remove((dir + "C.txt").c_str());
  EXPECT_EQ(RebuildAnnouncementIndex(dir, "shmsg1.idx", kToday), 3);
  ExpectStandardResult();
}

TEST_F(RebuildTest, InterruptedAfterTheIndexWasReplacedOnlyCleansUp) {
  WriteStandardSet();
  ASSERT_EQ(RebuildAnnouncementIndex(dir, "shmsg1.idx", kToday), 3);
  // The cleanup of that run did not happen: journal and a moved text remain.
  TTestTree::WriteFile(dir + "shmsg1.idxtmp", IndexBytes(index));
  TTestTree::WriteFile(dir + "C.txttmp", "ccD");
  EXPECT_EQ(RebuildAnnouncementIndex(dir, "shmsg1.idx", kToday), 3);
  ExpectStandardResult();
}

TEST_F(RebuildTest, FirstPackageOfEachRunRebuilds) {
  auto oldAnnouncement = [](const std::string& serial) {
    TItemFields f;
    f.serial = serial;
    f.market = '0';
    f.code = "600000";
    f.titleId = "03";
    f.date1 = "20240229";
    f.classCode = "1";
    return MakeExtendedItem(f);
  };
  const std::string idx = tree.MainDir() + "sysdata/ggxx/shase/shmsg1.idx";
  {
    CInfo2Product p;
    ASSERT_TRUE(RunNewsPackage(tree, p, 1, MakePackage({oldAnnouncement("1")})));
    ASSERT_TRUE(RunNewsPackage(tree, p, 2, MakePackage({oldAnnouncement("2")})));
    // Both entries are dated yesterday. Two remain only if the rebuild ran before the first
    // package's record was stored and did not run again for the second.
    EXPECT_EQ(ReadNewsIndex(idx).items.size(), 2u);  // same day: no second rebuild
    EXPECT_EQ(p.LastRebuildDate(), kToday);
  }
  // A new object starts from its initial rebuild date, so it rebuilds although the clock has not
  // moved. The empty record lets a package load without adding news.
  CInfo2Product again;
  ASSERT_TRUE(RunNewsPackage(tree, again, 3, MakePackage({""})));
  EXPECT_EQ(ReadNewsIndex(idx).items.size(), 0u);
  EXPECT_FALSE(TTestTree::Exists(tree.MainDir() + "sysdata/ggxx/shase/600000.txt"));
}

}  // namespace
